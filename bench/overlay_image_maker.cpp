// Writes a disc image and a RAM dump for timing image resident and whence:
// an ISO 9660 volume (ECMA-119 8.4 and 9.1, CD-XA records as psx-spx
// describes them) of SYSTEM.CNF, a 64 KiB boot PS-X EXE and FILES files of
// SIZE bytes of generated data, each sector Mode 2 Form 1 with its codes;
// and a 2 MiB dump of random bytes with the boot program at 0x80010000 and
// the bytes of three of the files at 0x80080000, 0x80100000 and 0x80180000.
//
//     tollivan_overlay_image_maker IMAGE.bin DUMP FILES SIZE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/disc/sector_codes.h"

namespace {

std::uint8_t bcd(std::uint32_t v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

void both32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + i] = static_cast<char>(v >> (8 * i));
        s[at + 7 - i] = static_cast<char>(v >> (8 * i));
    }
}

std::string record(const std::string& name, std::uint32_t lba, std::uint32_t size, bool dir) {
    std::string out(33, '\0');
    both32(out, 2, lba);
    both32(out, 10, size);
    out[25] = dir ? 2 : 0;
    out[28] = 1, out[31] = 1;
    out[32] = static_cast<char>(name.size());
    out += name;
    if (name.size() % 2 == 0) out += '\0';
    out += std::string("\0\0\0\0", 4);
    out += dir ? "\x8d\x55" : "\x0d\x55";
    out += "XA";
    out += std::string(6, '\0');
    out[0] = static_cast<char>(out.size());
    return out;
}

// The data of file `n`: a xorshift stream for each 2048 bytes, seeded from
// the file and the place (splitmix64), so that any sector is made alone.
void fileData(std::uint32_t n, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    for (std::size_t done = 0; done < size; done += 2048) {
        std::uint64_t state = (std::uint64_t{n} << 32 | ((offset + done) / 2048)) + 0x9E3779B97F4A7C15u;
        state = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9u;
        state = (state ^ (state >> 27)) * 0x94D049BB133111EBu;
        state ^= state >> 31;
        const std::size_t chunk = std::min<std::size_t>(2048, size - done);
        for (std::size_t i = 0; i < chunk; i += 8) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            std::memcpy(out + done + i, &state, std::min<std::size_t>(8, chunk - i));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s IMAGE.bin DUMP FILES SIZE\n", argv[0]);
        return 2;
    }
    const std::uint32_t files = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const std::uint32_t size = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    const std::uint32_t fileSectors = (size + 2047) / 2048;
    constexpr std::uint32_t exeSize = 0x10000 + 0x800;
    // Layout: 16 system sectors, the descriptor and its terminator, the root.
    std::vector<std::string> names{"SYSTEM.CNF;1", "BOOT.EXE;1"};
    for (std::uint32_t n = 0; n < files; ++n) names.push_back("F" + std::to_string(n) + ".BIN;1");
    std::vector<std::uint32_t> lbas, sizes{28, exeSize};
    for (std::uint32_t n = 0; n < files; ++n) sizes.push_back(size);
    std::uint32_t rootSectors = 1;
    {
        std::size_t used = 2 * 48;
        for (const std::string& name : names) {
            const std::size_t length = 33 + name.size() + 1 + 14;
            if (used + length > 2048) ++rootSectors, used = 0;
            used += length;
        }
    }
    std::uint32_t next = 18 + rootSectors;
    for (std::uint32_t s : sizes) lbas.push_back(next), next += (s + 2047) / 2048;
    std::vector<std::string> root(rootSectors, std::string());
    std::size_t block = 0;
    auto add = [&](const std::string& r) {
        if (root[block].size() + r.size() > 2048) ++block;
        root[block] += r;
    };
    add(record(std::string(1, '\0'), 18, rootSectors * 2048, true));
    add(record(std::string(1, '\1'), 18, rootSectors * 2048, true));
    for (std::size_t i = 0; i < names.size(); ++i) add(record(names[i], lbas[i], sizes[i], false));

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    std::vector<std::uint8_t> buffer;
    auto sector = [&](std::uint32_t lba, const std::uint8_t* data) {
        std::uint8_t s[tollivan::cdSectorSize] = {};
        std::memset(s + 1, 0xFF, 10);
        const std::uint32_t frames = lba + 150;
        s[12] = bcd(frames / 4500), s[13] = bcd(frames / 75 % 60), s[14] = bcd(frames % 75), s[15] = 2;
        s[18] = s[22] = 0x08;
        std::memcpy(s + 24, data, 2048);
        tollivan::writeSectorCodes(s, tollivan::SectorForm::form1);
        buffer.insert(buffer.end(), s, s + sizeof s);
        if (buffer.size() >= (std::size_t{1} << 20)) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            buffer.clear();
        }
    };
    std::uint8_t data[2048] = {};
    for (std::uint32_t lba = 0; lba < 16; ++lba) sector(lba, data);
    std::string pvd(2048, '\0');
    pvd[0] = 1, pvd.replace(1, 5, "CD001"), pvd[6] = 1;
    both32(pvd, 80, next);
    pvd[120] = 1, pvd[123] = 1, pvd[124] = 1, pvd[127] = 1, pvd[129] = 8, pvd[130] = 8;
    pvd.replace(156, 34, record(std::string(1, '\0'), 18, rootSectors * 2048, true).substr(0, 34));
    pvd.replace(0x400, 8, "CD-XA001");
    sector(16, reinterpret_cast<const std::uint8_t*>(pvd.data()));
    std::string end(2048, '\0');
    end[0] = static_cast<char>(0xFF), end.replace(1, 5, "CD001"), end[6] = 1;
    sector(17, reinterpret_cast<const std::uint8_t*>(end.data()));
    for (std::uint32_t k = 0; k < rootSectors; ++k) {
        std::string r = root[k];
        r.resize(2048, '\0');
        sector(18 + k, reinterpret_cast<const std::uint8_t*>(r.data()));
    }
    std::string cnf = "BOOT = cdrom:\\BOOT.EXE;1\r\n";
    cnf.resize(2048, '\0');
    sector(lbas[0], reinterpret_cast<const std::uint8_t*>(cnf.data()));
    std::vector<std::uint8_t> exe(exeSize + 2048, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    const std::uint32_t words[] = {0x80010000, 0, 0x80010000, 0x10000};
    std::memcpy(&exe[0x10], &words[0], 4);
    std::memcpy(&exe[0x18], &words[2], 8);
    fileData(0xFFFF, 0, &exe[0x800], 0x10000);
    for (std::uint32_t k = 0; k < (exeSize + 2047) / 2048; ++k) sector(lbas[1] + k, &exe[k * 2048]);
    for (std::uint32_t n = 0; n < files; ++n)
        for (std::uint32_t k = 0; k < fileSectors; ++k) {
            std::memset(data, 0, sizeof data);
            fileData(n, std::uint64_t{k} * 2048, data, std::min<std::uint32_t>(2048, size - k * 2048));
            sector(lbas[2 + n] + k, data);
        }
    if (!buffer.empty()) std::fwrite(buffer.data(), 1, buffer.size(), out);
    if (std::fclose(out) != 0) return 1;

    std::vector<std::uint8_t> ram(0x200000);
    fileData(0xABCDEF, 0, ram.data(), ram.size());
    std::memcpy(&ram[0x10000], &exe[0x800], 0x10000);
    const std::uint32_t placed[] = {7 % files, files / 2, files - 1};
    const std::uint32_t at[] = {0x80000, 0x100000, 0x180000};
    for (int i = 0; i < 3; ++i) fileData(placed[i], 0, &ram[at[i]], std::min<std::uint32_t>(size, 0x70000));
    std::FILE* dump = std::fopen(argv[2], "wb");
    if (dump == nullptr || std::fwrite(ram.data(), 1, ram.size(), dump) != ram.size()) return 1;
    return std::fclose(dump) == 0 ? 0 : 1;
}
