// Writes a disc image for timing tollivan-cli on a CHD (scripts/bench.sh chd):
// a small ISO 9660 volume (SYSTEM.CNF, a PS-X EXE, a directory, made by the
// tests' builder) in its first sectors, then Mode 2 Form 1 sectors up to
// COUNT with their codes, whose data compresses about as a game's does
// (bytes of a small alphabet in runs). chdman makes the CHD of it.
//
//     tollivan_chd_image_maker FILE COUNT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/disc/sector_codes.h"
#include "tests/support/disc_image_builder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE COUNT\n", argv[0]);
        return 2;
    }
    const long count = std::strtol(argv[2], nullptr, 10);
    tollivan::testing::IsoBuilder disc;
    disc.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n");
    disc.file("SLUS_123.45", tollivan::testing::psxExe(0x80010000, 0x40000, 0x1000));
    disc.dir("DATA");
    disc.file("DATA/LEVEL1.DAT", std::string(300000, 'L'));
    const std::string head = disc.image(2352, 2);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || count <= static_cast<long>(head.size() / 2352)) return 1;
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size()) return 1;
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    std::vector<std::uint8_t> block;
    for (long lba = static_cast<long>(head.size() / 2352); lba < count; ++lba) {
        std::uint8_t sector[tollivan::cdSectorSize] = {};
        tollivan::writeSyncAndHeader(sector, lba, 2);
        sector[18] = sector[22] = 0x08;
        for (int i = 0; i < 2048;) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            const int run = 1 + static_cast<int>(state >> 60);
            for (int k = 0; k < run && i < 2048; ++k) sector[24 + i++] = static_cast<std::uint8_t>(state >> (8 * (k % 6)) & 0x3F);
        }
        tollivan::writeSectorCodes(sector, tollivan::SectorForm::form1);
        block.insert(block.end(), sector, sector + sizeof sector);
        if (block.size() >= (std::size_t{1} << 20) || lba + 1 == count) {
            if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return 1;
            block.clear();
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
