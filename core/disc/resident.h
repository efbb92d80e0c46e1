// Which file of the disc each part of a RAM dump came from: overlays and
// data files that a game's own loader reads to addresses no header records.
// The disc is read once: every 64 bytes at a 512-byte step of every file's
// sectors is looked up among the 64-byte windows of the RAM at every 4-byte
// step (a hash and a compare), and each file and load address with such hits
// is then compared byte for byte, in 64-byte blocks that agree when at least
// 3 in 4 of their bytes do: the program's variables, self-patched code and
// a few stray bytes leave a run whole; BSS, heap and buffers end it.
#ifndef TOLLIVAN_CORE_DISC_RESIDENT_H
#define TOLLIVAN_CORE_DISC_RESIDENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/codec/decoders.h"
#include "core/disc/disc_image.h"
#include "core/disc/iso9660.h"
#include "core/psx/ram_dump.h"

namespace tollivan {

// What a run of RAM is compared with: an ISO 9660 file, or a range of data
// sectors that no file or directory of the volume holds (`unreferenced`,
// read as 2048 bytes a sector, its path empty).
struct ResidentSource {
    IsoEntry entry;
    bool unreferenced = false;
};

struct ResidentRun {
    std::size_t source = 0;
    std::uint32_t start = 0;  // offsets in the dump's RAM; the bytes before start and at end differ
    std::uint32_t end = 0;    // (or the file or the RAM ends there)
    std::int64_t load = 0;    // the RAM offset where the source's offset 0 would be
    std::vector<std::uint32_t> differ;  // RAM offsets inside the run whose bytes differ
    bool ambiguous = false;             // another run covers some of its bytes
    std::uint64_t offsetAt(std::uint32_t ram) const { return static_cast<std::uint64_t>(ram - load); }
};

struct UnreferencedRange {
    std::int64_t lba = 0;
    std::int64_t sectors = 0;
};

struct ResidentMap {
    std::vector<ResidentSource> sources;
    std::vector<ResidentRun> runs;  // by start, then source
    std::vector<UnreferencedRange> unreferenced;
    std::size_t ramSize = 0;
};

ResidentMap residentMap(DiscImage& image, IsoVolume& volume, const std::vector<std::uint8_t>& ram);

// The boot executable's loaded bytes and load address: where a state's RAM is.
RamAnchor bootAnchor(IsoVolume& volume);

// A dump or state file read (at most largestDumpFile bytes); throws DiscError
// naming the file.
RamDump loadRamDump(DiscFiles& files, const std::string& path, IsoVolume& volume, const Decoders& decoders);

// The file behind one RAM address.
struct AddressSource {
    IsoEntry entry;
    bool unreferenced = false;
    std::uint64_t offset = 0;   // in the file
    std::uint32_t load = 0;     // KSEG0 address of the file's offset 0, as the match explains it
    std::uint32_t match = 0;    // bytes around the address that agree, both ways, to the first difference
    bool ambiguous = false;     // several candidates
};

// Every run that covers `address`, the longest match first; empty when none.
std::vector<AddressSource> sourcesOf(const ResidentMap& map, std::uint32_t address);

// The one call for the file behind a RAM address, given a dump: the dump
// read (loadRamDump), the disc matched, the candidates of `address`. Throws
// DiscError when the dump cannot be read or no file's bytes are there.
std::vector<AddressSource> sourcesInDump(DiscImage& image, IsoVolume& volume, DiscFiles& files,
                                         const std::string& dumpPath, const Decoders& decoders,
                                         std::uint32_t address);

// The refusal of an address that no run covers.
std::string unplacedAddress(std::uint32_t address, const ResidentMap& map);

}  // namespace tollivan

#endif
