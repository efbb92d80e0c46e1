#include "core/disc/iso9660.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tollivan {

namespace {

constexpr std::size_t blockSize = 2048;
constexpr std::int64_t firstDescriptorLba = 16;  // ECMA-119, 6.2.1: after the 16 sectors of the system area
constexpr std::int64_t descriptorsRead = 16;     // primary, supplementary, boot... before the terminator
// A PSX directory holds one sector; CD-ROMs of PCs hold a few. More than this
// is a damaged record, not a directory.
constexpr std::uint64_t largestDirectory = 1024 * blockSize;
constexpr std::size_t deepest = 32;  // ECMA-119, 6.8.2.1 allows 8 levels
constexpr std::size_t mostEntries = 200000;

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}


EntryKind kindOf(bool directory, std::optional<std::uint16_t> xa) {
    if (directory) return EntryKind::dir;
    if (xa) {
        if (*xa & 0x8000) return EntryKind::dir;
        if (*xa & 0x4000) return EntryKind::cdda;
        if (*xa & 0x1000) return EntryKind::form2;
    }
    return EntryKind::form1;
}

// The directory record at `bytes` (a whole record), or throw.
struct Record {
    IsoExtent extent;
    std::uint8_t flags = 0;
    std::string identifier;
    std::optional<std::uint16_t> xa;
    std::uint8_t fileNumber = 0;
};

Record readRecord(const std::uint8_t* bytes, std::size_t length, std::size_t where) {
    if (length < 34) throw DiscError("directory record at byte " + std::to_string(where) + " is too short");
    Record record;
    record.extent.lba = le32(bytes + 2);
    record.extent.size = le32(bytes + 10);
    record.flags = bytes[25];
    const std::size_t idLength = bytes[32];
    if (33 + idLength > length)
        throw DiscError("directory record at byte " + std::to_string(where) + ": its name runs past the record");
    record.identifier.assign(reinterpret_cast<const char*>(bytes + 33), idLength);
    const std::size_t systemUse = 33 + idLength + (idLength % 2 == 0 ? 1 : 0);
    if (systemUse + 14 <= length && bytes[systemUse + 6] == 'X' && bytes[systemUse + 7] == 'A') {
        record.xa = static_cast<std::uint16_t>(bytes[systemUse + 4] << 8 | bytes[systemUse + 5]);
        record.fileNumber = bytes[systemUse + 8];
    }
    return record;
}

std::string joined(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "/" + name;
}

}  // namespace

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "LEVEL1.DAT;1" -> "LEVEL1.DAT", "README.;1" -> "README".
std::string bareName(std::string name) {
    const std::size_t version = name.find(';');
    if (version != std::string::npos) name.erase(version);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

const char* entryKindName(EntryKind kind) {
    switch (kind) {
    case EntryKind::dir:
        return "dir";
    case EntryKind::form1:
        return "form1";
    case EntryKind::form2:
        return "form2";
    case EntryKind::cdda:
        return "cdda";
    }
    return "";
}

std::uint64_t IsoEntry::sectors() const {
    std::uint64_t total = 0;
    for (const IsoExtent& extent : extents) total += (std::uint64_t{extent.size} + blockSize - 1) / blockSize;
    return total;
}

std::vector<IsoEntry> parseDirectory(const std::string& sectors, const std::string& parent) {
    std::vector<IsoEntry> entries;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(sectors.data());
    bool continuing = false;  // the last record said "more extents follow"
    std::size_t at = 0;
    while (at < sectors.size()) {
        const std::size_t sectorEnd = std::min(sectors.size(), (at / blockSize + 1) * blockSize);
        const std::size_t length = bytes[at];
        if (length == 0) {  // the rest of this sector is padding
            at = sectorEnd;
            continue;
        }
        if (at + length > sectorEnd)
            throw DiscError("directory record at byte " + std::to_string(at) + " crosses the end of its sector");
        const Record record = readRecord(bytes + at, length, at);
        at += length;
        if (record.identifier == std::string(1, '\0') || record.identifier == std::string(1, '\1')) continue;
        const std::string name = bareName(record.identifier);
        if (continuing && !entries.empty() && upper(bareName(entries.back().path.substr(
                                                  entries.back().path.find_last_of('/') + 1))) == upper(name)) {
            IsoEntry& file = entries.back();
            file.extents.push_back(record.extent);
            file.size += record.extent.size;
        } else {
            if (entries.size() >= mostEntries) throw DiscError("directory with more than 200000 entries");
            IsoEntry entry;
            entry.path = joined(parent, name);
            entry.xa = record.xa;
            entry.fileNumber = record.fileNumber;
            entry.kind = kindOf((record.flags & 0x02) != 0, record.xa);
            entry.extents.push_back(record.extent);
            entry.size = record.extent.size;
            entries.push_back(std::move(entry));
        }
        continuing = (record.flags & 0x80) != 0;
    }
    return entries;
}

std::optional<FilePlace> placeInFile(const IsoEntry& entry, std::uint64_t offset) {
    if (offset >= entry.dataSize()) return std::nullopt;
    const std::uint32_t unit = entry.sectorData();
    std::uint64_t sector = offset / unit;
    for (const IsoExtent& extent : entry.extents) {
        const std::uint64_t sectors = (std::uint64_t{extent.size} + blockSize - 1) / blockSize;
        if (sector < sectors)
            return FilePlace{static_cast<std::int64_t>(extent.lba + sector), static_cast<std::uint32_t>(offset % unit)};
        sector -= sectors;
    }
    return std::nullopt;
}

std::optional<std::string> bootPath(const std::string& systemCnf) {
    std::size_t start = 0;
    while (start < systemCnf.size()) {
        std::size_t end = systemCnf.find_first_of("\r\n", start);
        if (end == std::string::npos) end = systemCnf.size();
        const std::string line = systemCnf.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        key.erase(0, key.find_first_not_of(" \t"));
        key.erase(key.find_last_not_of(" \t") + 1);
        if (upper(key) != "BOOT") continue;
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        // Arguments follow the name; NUL bytes pad some files after it.
        value = value.substr(0, value.find_first_of(std::string(" \t\0", 3)));
        if (upper(value).compare(0, 5, "CDROM") == 0) {
            const std::size_t colon = value.find(':');
            if (colon != std::string::npos) value.erase(0, colon + 1);
        }
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

IsoVolume::IsoVolume(DiscImage& image) : image_(image) {
    SectorRead sector;
    for (std::int64_t lba = firstDescriptorLba; lba < firstDescriptorLba + descriptorsRead; ++lba) {
        if (image.extentOf(lba) == nullptr) break;
        image.readSector(lba, sector);
        const std::uint8_t* d = sector.bytes + sector.dataStart;
        if (sector.dataSize == 0 || std::memcmp(d + 1, "CD001", 5) != 0) break;
        if (d[0] == 255) break;  // the set's terminator
        if (d[0] != 1) continue;
        volumeSectors_ = le32(d + 80);
        const Record record = readRecord(d + 156, d[156], 156);
        root_.kind = EntryKind::dir;
        root_.extents.push_back(record.extent);
        root_.size = record.extent.size;
        root_.xa = record.xa;
        return;
    }
    throw DiscError("no ISO 9660 primary volume descriptor (CD001) at sector 16");
}

std::vector<IsoEntry> IsoVolume::list(const IsoEntry& directory) {
    if (directory.size > largestDirectory)
        throw DiscError("directory " + (directory.path.empty() ? std::string("/") : directory.path) + " claims " +
                        std::to_string(directory.size) + " bytes, more than a directory can be");
    std::string bytes;
    SectorRead sector;
    for (const IsoExtent& extent : directory.extents) {
        const std::uint64_t sectors = (std::uint64_t{extent.size} + blockSize - 1) / blockSize;
        for (std::uint64_t k = 0; k < sectors; ++k) {
            const std::int64_t lba = static_cast<std::int64_t>(extent.lba + k);
            if (image_.extentOf(lba) == nullptr)
                throw DiscError("directory " + (directory.path.empty() ? std::string("/") : directory.path) +
                                " at sector " + std::to_string(lba) + " points outside the image");
            image_.readSector(lba, sector);
            if (sector.dataSize < blockSize)
                throw DiscError("directory sector " + std::to_string(lba) + " holds no data");
            bytes.append(reinterpret_cast<const char*>(sector.bytes + sector.dataStart), blockSize);
        }
    }
    return parseDirectory(bytes, directory.path);
}

std::optional<IsoEntry> IsoVolume::find(const std::string& path) {
    std::string rest = path;
    if (upper(rest).compare(0, 5, "CDROM") == 0 && rest.find(':') != std::string::npos) rest.erase(0, rest.find(':') + 1);
    std::vector<std::string> parts;
    std::string part;
    for (char c : rest + "/") {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(upper(bareName(part)));
            part.clear();
        } else {
            part += c;
        }
    }
    IsoEntry current = root_;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (current.kind != EntryKind::dir) return std::nullopt;
        const std::vector<IsoEntry> entries = list(current);
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const IsoEntry& e) {
            return upper(e.path.substr(e.path.find_last_of('/') + 1)) == parts[i];
        });
        if (found == entries.end()) return std::nullopt;
        current = *found;
    }
    return current;
}

void IsoVolume::walk(const IsoEntry& directory, std::vector<IsoEntry>& out, std::vector<std::uint32_t>& above,
                     std::set<std::uint32_t>& listed) {
    if (above.size() > deepest) throw DiscError("directories nested deeper than " + std::to_string(deepest) + " levels");
    above.push_back(directory.lba());
    listed.insert(directory.lba());
    for (IsoEntry& entry : list(directory)) {
        const bool isDirectory = entry.kind == EntryKind::dir;
        if (isDirectory && std::find(above.begin(), above.end(), entry.lba()) != above.end())
            throw DiscError("directory " + entry.path + " leads back to a directory above it");
        // A directory met again by another path: its entries are listed already.
        const bool descend = isDirectory && listed.count(entry.lba()) == 0;
        out.push_back(entry);
        if (out.size() > mostEntries) throw DiscError("more than 200000 files");
        if (descend) walk(entry, out, above, listed);
    }
    above.pop_back();
}

std::vector<IsoEntry> IsoVolume::tree() {
    std::vector<IsoEntry> out;
    std::vector<std::uint32_t> above;
    std::set<std::uint32_t> listed;
    walk(root_, out, above, listed);
    return out;
}

std::string IsoVolume::readFile(const IsoEntry& entry, std::uint64_t offset, std::size_t count) {
    std::string bytes;
    SectorRead sector;
    while (bytes.size() < count) {
        const std::optional<FilePlace> place = placeInFile(entry, offset + bytes.size());
        if (!place) break;
        image_.readSector(place->lba, sector);
        const std::uint32_t unit = entry.sectorData();
        if (sector.dataSize < unit) throw DiscError("sector " + std::to_string(place->lba) + " of " + entry.path +
                                                    " does not hold " + std::to_string(unit) + " bytes of data");
        const std::uint64_t left = entry.dataSize() - (offset + bytes.size());
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>({unit - place->byte, count - bytes.size(), left}));
        bytes.append(reinterpret_cast<const char*>(sector.bytes + sector.dataStart + place->byte), take);
    }
    return bytes;
}

IsoEntry IsoVolume::bootFile() {
    const std::optional<IsoEntry> cnf = find("SYSTEM.CNF");
    std::string name = "PSX.EXE";
    if (cnf && cnf->kind != EntryKind::dir) {
        const std::optional<std::string> boot = bootPath(readFile(*cnf, 0, 4096));
        if (!boot) throw DiscError("SYSTEM.CNF has no BOOT line");
        name = *boot;
    }
    const std::optional<IsoEntry> exe = find(name);
    if (!exe || exe->kind == EntryKind::dir)
        throw DiscError("no boot executable: " + name + (cnf ? " (from SYSTEM.CNF)" : " (no SYSTEM.CNF)") +
                        " is not on the disc");
    return *exe;
}

std::optional<IsoEntry> IsoVolume::fileAtLba(std::int64_t lba) {
    for (const IsoEntry& entry : tree()) {
        if (entry.kind == EntryKind::dir) continue;
        for (const IsoExtent& extent : entry.extents) {
            const std::uint64_t sectors = (std::uint64_t{extent.size} + blockSize - 1) / blockSize;
            if (lba >= extent.lba && static_cast<std::uint64_t>(lba - extent.lba) < sectors) return entry;
        }
    }
    return std::nullopt;
}

}  // namespace tollivan
