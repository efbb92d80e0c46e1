// The words of a file (a game's executable) that may be the LBA tables games
// keep of their files: each 32-bit word (and the low 24 bits of one whose
// top byte is not zero) equal to some file's LBA, LBA+150 (its sector's
// absolute frame number) or sector count, and the minute, second and frame of
// its first sector in BCD as CdlLOC holds them (psx-spx "CDROM Controller
// Command Summary": Setloc amm,ass,asect), and the pairs whose neighbouring
// word is also the file's size in bytes or sectors. Values below 16 (inside
// the system area, where no file starts) are left out: every small number
// would match.
#ifndef TOLLIVAN_CORE_DISC_LBA_REFS_H
#define TOLLIVAN_CORE_DISC_LBA_REFS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/disc/iso9660.h"

namespace tollivan {

enum class LbaEncoding { lba, lba150, msfBcd, sectors };
// "lba", "lba+150", "msf_bcd", "sectors".
const char* lbaEncodingName(LbaEncoding encoding);

struct LbaCandidate {
    std::uint64_t offset = 0;  // in the file searched
    int bits = 32;             // 32, or 24 (the low three bytes)
    LbaEncoding encoding = LbaEncoding::lba;
    std::uint32_t value = 0;
    std::string file;  // the disc's file it names
    // The neighbouring word is the file's size: "bytes" or "sectors", and where.
    std::string pair;
    std::uint64_t pairOffset = 0;
};

// In the order of the offsets; a word that names several files, once each.
std::vector<LbaCandidate> findLbaCandidates(const std::string& bytes, const std::vector<IsoEntry>& files);

// The words at the places of a reference after its file moved or changed
// size: `word` (4 bytes at the reference, read) holding one of the old
// encodings, rewritten in the same encoding for the new place; `next` the
// word after it, rewritten when it held the old size in bytes or sectors.
// False when `word` holds none of the old encodings.
struct FilePlaceChange {
    std::uint32_t oldLba = 0, newLba = 0;
    std::uint64_t oldSize = 0, newSize = 0;
    std::uint64_t oldSectors = 0, newSectors = 0;
};
bool rewriteReference(std::uint8_t* word, std::uint8_t* next, const FilePlaceChange& change, std::string& encoding);

}  // namespace tollivan

#endif
