// Small disc images made for the tests from the documents: an ISO 9660
// volume (ECMA-119 8.4 and 9.1) with CD-XA records (psx-spx "CDROM ISO File
// and Directory Descriptors"), written as 2352-byte Mode 2 (or Mode 1)
// sectors with their EDC and parity, as 2336-byte or as 2048-byte sectors.
#ifndef TOLLIVAN_TESTS_DISC_IMAGE_BUILDER_H
#define TOLLIVAN_TESTS_DISC_IMAGE_BUILDER_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/disc/sector_codes.h"

namespace tollivan::testing {

class IsoBuilder {
public:
    void dir(const std::string& path) { dirs_.push_back(path); }
    // A second record of directory `target` at `path`: the same directory
    // reached by another path (not a loop unless `target` is above it).
    void link(const std::string& path, const std::string& target) { links_[path] = target; }
    // `extents` > 1 splits the file into that many directory records.
    void file(const std::string& path, std::string data, bool form2 = false, int extents = 1) {
        files_.push_back(Item{path, std::move(data), form2, extents});
    }

    // The LBA of a file or directory, after layOut.
    std::uint32_t lbaOf(const std::string& path) const { return lbas_.at(path); }
    std::uint32_t sectorCount() const { return static_cast<std::uint32_t>(sectors_.size()); }

    // mode 1 or 2; sectorSize 2352, 2336 or 2048.
    std::string image(unsigned sectorSize = 2352, int mode = 2) {
        layOut();
        std::string out;
        for (std::size_t lba = 0; lba < sectors_.size(); ++lba) {
            const Sector& s = sectors_[lba];
            if (sectorSize == 2048) {
                out += s.data.substr(0, 2048);
                continue;
            }
            std::uint8_t raw[cdSectorSize] = {};
            std::memset(raw + 1, 0xFF, 10);
            const std::uint32_t frames = static_cast<std::uint32_t>(lba) + 150;
            raw[12] = bcd(frames / 4500);
            raw[13] = bcd(frames / 75 % 60);
            raw[14] = bcd(frames % 75);
            raw[15] = static_cast<std::uint8_t>(mode);
            if (mode == 1) {
                std::memcpy(raw + 16, s.data.data(), 2048);
                writeSectorCodes(raw, SectorForm::mode1);
            } else {
                const std::uint8_t submode = s.form2 ? 0x24 : 0x08;
                raw[18] = raw[22] = submode;
                std::memcpy(raw + 24, s.data.data(), s.form2 ? 2324 : 2048);
                if (s.form2) raw[0x92C] = 1;  // an EDC, not "none"
                writeSectorCodes(raw, s.form2 ? SectorForm::form2 : SectorForm::form1);
            }
            out.append(reinterpret_cast<const char*>(raw) + (sectorSize == 2336 ? 16 : 0), sectorSize);
        }
        return out;
    }

private:
    struct Item {
        std::string path;
        std::string data;
        bool form2 = false;
        int extents = 1;
    };
    struct Sector {
        std::string data = std::string(2324, '\0');
        bool form2 = false;
    };
    struct Record {
        std::string name;  // as recorded
        std::uint32_t lba, size;
        std::uint8_t flags;
        std::uint16_t xa;
    };

    static std::uint8_t bcd(std::uint32_t v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }
    static void both32(std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            s[at + i] = static_cast<char>(v >> (8 * i));
            s[at + 7 - i] = static_cast<char>(v >> (8 * i));
        }
    }
    static void both16(std::string& s, std::size_t at, std::uint16_t v) {
        s[at] = static_cast<char>(v), s[at + 1] = static_cast<char>(v >> 8);
        s[at + 2] = static_cast<char>(v >> 8), s[at + 3] = static_cast<char>(v);
    }
    static std::string parentOf(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    static std::string baseOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

    // ECMA-119 9.1, with the 14 CD-XA bytes after the (even-padded) name.
    static std::string record(const Record& r) {
        std::string id = r.name;
        std::string out(33, '\0');
        both32(out, 2, r.lba);
        both32(out, 10, r.size);
        out[25] = static_cast<char>(r.flags);
        both16(out, 28, 1);
        out[32] = static_cast<char>(id.size());
        out += id;
        if (id.size() % 2 == 0) out += '\0';
        out += std::string(4, '\0');
        out += static_cast<char>(r.xa >> 8);
        out += static_cast<char>(r.xa);
        out += "XA";
        out += std::string(6, '\0');
        out[0] = static_cast<char>(out.size());
        return out;
    }

    void layOut() {
        if (!sectors_.empty()) return;
        std::vector<std::string> allDirs = {""};
        allDirs.insert(allDirs.end(), dirs_.begin(), dirs_.end());
        // Children of each directory, by name.
        std::map<std::string, std::vector<std::string>> children;
        for (const std::string& d : dirs_) children[parentOf(d)].push_back(d);
        for (const Item& f : files_) children[parentOf(f.path)].push_back(f.path);
        for (const auto& [link, target] : links_) children[parentOf(link)].push_back(link);
        for (auto& [d, list] : children) std::sort(list.begin(), list.end());
        // Directory sizes: records never cross a sector.
        std::map<std::string, std::uint32_t> dirSectors;
        for (const std::string& d : allDirs) {
            std::size_t used = 2 * 48, count = 1;
            for (const std::string& c : children[d]) {
                const std::size_t length = 33 + baseOf(c).size() + 3 + 15;
                if (used + length > 2048) ++count, used = 0;
                used += length;
            }
            dirSectors[d] = static_cast<std::uint32_t>(count);
        }
        std::uint32_t next = 18;
        for (const std::string& d : allDirs) lbas_[d] = next, next += dirSectors[d];
        std::map<std::string, std::vector<Record>> fileRecords;
        for (const Item& f : files_) {
            lbas_[f.path] = next;
            const std::size_t unit = f.form2 ? 2324 : 2048;
            const std::size_t sectors = (f.data.size() + unit - 1) / unit;
            const std::size_t perExtent = f.extents > 1 ? (sectors + f.extents - 1) / f.extents : sectors;
            for (std::size_t first = 0; first < std::max<std::size_t>(sectors, 1); first += std::max<std::size_t>(perExtent, 1)) {
                const std::size_t count = std::min(perExtent, sectors - first);
                const bool last = first + count >= sectors;
                const std::uint32_t size = f.form2 ? static_cast<std::uint32_t>(count * 2048)
                                           : last   ? static_cast<std::uint32_t>(f.data.size() - first * 2048)
                                                    : static_cast<std::uint32_t>(count * 2048);
                fileRecords[f.path].push_back(Record{baseOf(f.path) + ";1", next + static_cast<std::uint32_t>(first),
                                                     size, static_cast<std::uint8_t>(last ? 0 : 0x80),
                                                     static_cast<std::uint16_t>(f.form2 ? 0x1555 : 0x0d55)});
                if (sectors == 0) break;
            }
            next += static_cast<std::uint32_t>(sectors);
        }
        sectors_.assign(next, Sector{});
        for (const Item& f : files_) {
            const std::size_t unit = f.form2 ? 2324 : 2048;
            for (std::size_t k = 0; k * unit < f.data.size(); ++k) {
                Sector& s = sectors_[lbas_[f.path] + k];
                s.form2 = f.form2;
                s.data.replace(0, std::min(unit, f.data.size() - k * unit), f.data.substr(k * unit, unit));
            }
        }
        for (const std::string& d : allDirs) {
            std::vector<std::string> blocks(1);
            auto add = [&](const std::string& r) {
                if (blocks.back().size() + r.size() > 2048) blocks.emplace_back();
                blocks.back() += r;
            };
            const std::uint32_t size = dirSectors[d] * 2048;
            add(record(Record{std::string(1, '\0'), lbas_[d], size, 2, 0x8d55}));
            const std::string up = d.empty() ? d : parentOf(d);
            add(record(Record{std::string(1, '\1'), lbas_[up], dirSectors[up] * 2048, 2, 0x8d55}));
            for (const std::string& c : children[d]) {
                if (links_.count(c) != 0)
                    add(record(Record{baseOf(c), lbas_[links_[c]], dirSectors[links_[c]] * 2048, 2, 0x8d55}));
                else if (lbas_.count(c) != 0 && fileRecords.count(c) == 0)
                    add(record(Record{baseOf(c), lbas_[c], dirSectors[c] * 2048, 2, 0x8d55}));
                else
                    for (const Record& r : fileRecords[c]) add(record(r));
            }
            for (std::size_t k = 0; k < blocks.size(); ++k) sectors_[lbas_[d] + k].data.replace(0, blocks[k].size(), blocks[k]);
        }
        std::string pvd(2048, '\0');
        pvd[0] = 1;
        pvd.replace(1, 5, "CD001");
        pvd[6] = 1;
        pvd.replace(8, 64, std::string(64, ' '));
        pvd.replace(40, 8, "TESTDISC");
        both32(pvd, 80, next);
        both16(pvd, 120, 1);
        both16(pvd, 124, 1);
        both16(pvd, 128, 2048);
        const std::string root = record(Record{std::string(1, '\0'), 18, dirSectors[""] * 2048, 2, 0x8d55});
        pvd.replace(156, 34, root.substr(0, 34));
        pvd[156] = 34;
        pvd[881] = 1;
        pvd.replace(0x400, 8, "CD-XA001");
        sectors_[16].data.replace(0, 2048, pvd);
        std::string end(2048, '\0');
        end[0] = static_cast<char>(0xFF);
        end.replace(1, 5, "CD001");
        end[6] = 1;
        sectors_[17].data.replace(0, 2048, end);
    }

    std::vector<std::string> dirs_;
    std::map<std::string, std::string> links_;
    std::vector<Item> files_;
    std::vector<Sector> sectors_;
    std::map<std::string, std::uint32_t> lbas_;
};

// A PS-X EXE of `size` loaded bytes at `load`, with a BSS behind them; the
// loaded bytes count up.
inline std::string psxExe(std::uint32_t load, std::uint32_t size, std::uint32_t bssSize) {
    std::string exe(0x800 + size, '\0');
    exe.replace(0, 8, "PS-X EXE");
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(0x10, load);
    put(0x18, load);
    put(0x1C, size);
    put(0x28, load + size);
    put(0x2C, bssSize);
    put(0x30, 0x801FFFF0);
    for (std::uint32_t i = 0; i < size; ++i) exe[0x800 + i] = static_cast<char>(i * 7 + (i >> 8));
    return exe;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tollivan::testing

#endif
