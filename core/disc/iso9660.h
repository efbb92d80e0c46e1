// The ISO 9660 file system of a disc with its CD-XA extension, read a
// directory at a time: only the volume descriptor and the directories on a
// path are read to find a file.
//
// ECMA-119: the primary volume descriptor at sector 16 (8.4; the root's
// directory record at byte 156), directory records (9.1: 0 length, 2 extent
// LBA and 10 data length both-endian, 25 flags, 32 identifier length, 33
// identifier, padded to even; a record never crosses a sector, a length of 0
// fills the sector's rest); flags bit 1 directory, bit 7 "not the final
// record of a multi-extent file" (9.1.6). CD-XA (psx-spx "CDROM ISO File and
// Directory Descriptors"): 14 system-use bytes after the identifier, 04h the
// attributes big-endian (bit 11 Form 1, 12 Form 2, 13 interleaved, 14 CD-DA,
// 15 directory), 06h "XA", 08h the file number.
#ifndef TOLLIVAN_CORE_DISC_ISO9660_H
#define TOLLIVAN_CORE_DISC_ISO9660_H

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/disc/disc_image.h"

namespace tollivan {

// A name as ISO 9660 compares it: in capitals.
std::string upper(std::string text);
// A record's name without its version and a bare trailing dot:
// "LEVEL1.DAT;1" -> "LEVEL1.DAT", "README.;1" -> "README".
std::string bareName(std::string name);

enum class EntryKind { dir, form1, form2, cdda };
// "dir", "form1", "form2", "cdda".
const char* entryKindName(EntryKind kind);

struct IsoExtent {
    std::uint32_t lba = 0;
    std::uint32_t size = 0;
};

struct IsoEntry {
    std::string path;  // "DATA/LEVEL1.DAT": full, without ";1", "" for the root
    EntryKind kind = EntryKind::form1;
    std::vector<IsoExtent> extents;  // several for a multi-extent file
    std::uint64_t size = 0;          // as the directory records it, all extents
    std::optional<std::uint16_t> xa;
    std::uint8_t fileNumber = 0;

    std::uint32_t lba() const { return extents.empty() ? 0 : extents.front().lba; }
    std::uint64_t sectors() const;
    // Bytes of user data a sector: 2324 for Form 2 files, else 2048.
    std::uint32_t sectorData() const { return kind == EntryKind::form2 ? 2324 : 2048; }
    // The file's bytes as read: size, or sectors * 2324 for Form 2.
    std::uint64_t dataSize() const { return kind == EntryKind::form2 ? sectors() * 2324 : size; }
};

// The records of one directory's sectors (2048 bytes each), with the paths
// of its entries under `parent`; "." and ".." left out, multi-extent records
// joined. Throws DiscError on a record that does not fit its sector.
std::vector<IsoEntry> parseDirectory(const std::string& sectors, const std::string& parent);

// Where byte `offset` of a file lies: its sector and the byte in that
// sector's user data. Empty when the file is shorter.
struct FilePlace {
    std::int64_t lba = 0;
    std::uint32_t byte = 0;
};
std::optional<FilePlace> placeInFile(const IsoEntry& entry, std::uint64_t offset);

// The executable BOOT names in SYSTEM.CNF's text ("cdrom:\SLUS_000.01;1"
// with the prefix taken off); empty when there is no BOOT line.
std::optional<std::string> bootPath(const std::string& systemCnf);

class IsoVolume {
public:
    // Reads the primary volume descriptor; throws DiscError when there is none.
    explicit IsoVolume(DiscImage& image);

    const IsoEntry& root() const { return root_; }
    std::uint32_t volumeSectors() const { return volumeSectors_; }
    // The entries of a directory.
    std::vector<IsoEntry> list(const IsoEntry& directory);
    // A file or directory by path ("DATA/LEVEL1.DAT", "\\DATA\\level1.dat;1",
    // "cdrom:\\SLUS_000.01"); case does not matter.
    std::optional<IsoEntry> find(const std::string& path);
    // Every file and directory, depth first; a directory that leads back to
    // one above it is refused, and one reached by several paths is listed
    // once, under the first (its other records are entries, not walked).
    std::vector<IsoEntry> tree();
    // The executable that the BIOS starts: SYSTEM.CNF's BOOT, else PSX.EXE.
    IsoEntry bootFile();
    // Bytes of a file from `offset`, at most `count`.
    std::string readFile(const IsoEntry& entry, std::uint64_t offset, std::size_t count);
    // The file holding sector `lba`, when one does (the whole tree is walked).
    std::optional<IsoEntry> fileAtLba(std::int64_t lba);

private:
    void walk(const IsoEntry& directory, std::vector<IsoEntry>& out, std::vector<std::uint32_t>& above,
              std::set<std::uint32_t>& listed);

    DiscImage& image_;
    IsoEntry root_;
    std::uint32_t volumeSectors_ = 0;
};

}  // namespace tollivan

#endif
