// Writes a disc image for timing image verify and repair: COUNT Mode 2 Form 1
// sectors of 2352 bytes with their headers, EDC and parity (the core's own
// writeSectorCodes), user data from a fixed generator. No file system: the
// cue beside it names it as one MODE2/2352 track. DAMAGE, for image repair's
// memory: "flip" changes a byte of every sector's data after its codes are
// made (each one the ECC corrects), "zero" leaves every sector's EDC and
// parity zero (each one filled in).
//
//     tollivan_disc_image_maker FILE COUNT [flip|zero]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/disc/sector_codes.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s FILE COUNT [flip|zero]\n", argv[0]);
        return 2;
    }
    const char* damage = argc == 4 ? argv[3] : "";
    const bool flip = std::strcmp(damage, "flip") == 0, zero = std::strcmp(damage, "zero") == 0;
    if (argc == 4 && !flip && !zero) return 2;
    const long count = std::strtol(argv[2], nullptr, 10);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || count <= 0) return 1;
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    std::vector<std::uint8_t> block;
    for (long lba = 0; lba < count; ++lba) {
        std::uint8_t sector[tollivan::cdSectorSize] = {};
        tollivan::writeSyncAndHeader(sector, lba, 2);
        sector[18] = sector[22] = 0x08;  // Form 1 data
        for (int i = 0; i < 2048; i += 8) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            std::memcpy(sector + 24 + i, &state, 8);
        }
        tollivan::writeSectorCodes(sector, tollivan::SectorForm::form1);
        if (flip) sector[24 + lba % 2048] ^= 0x5A;
        if (zero) std::memset(sector + 0x818, 0, tollivan::cdSectorSize - 0x818);
        block.insert(block.end(), sector, sector + sizeof sector);
        if (block.size() >= (std::size_t{1} << 20) || lba + 1 == count) {
            if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return 1;
            block.clear();
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
