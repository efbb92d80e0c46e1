/*
 * Finds the words in an executable's bytes that equal a disc file's LBA in one of several
 * encodings, and rewrites such a word when its file moves. findLbaCandidates builds a multimap
 * from each encoded value of each non-directory file with extents. It then scans aligned words and
 * looks each one up, first whole and then, when the top byte is set, by its low 24 bits.
 * rewriteReference is the write side: for one known change it tries the encodings in a fixed order
 * and also updates the neighbouring size word.
 */
#include "core/disc/lba_refs.h"

#include <map>

namespace tollivan {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Packs a two-digit value as BCD: 42 becomes 0x42; msfBcd reduces each field below 100 first.
std::uint8_t bcd(std::uint32_t v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

// The three BCD bytes of the sector's minute, second and frame (LBA + 150).
std::uint32_t msfBcd(std::uint32_t lba) {
    // Worked example: LBA 16 is frame 166, which is minute 0 (4500 frames a minute), second 2,
    // frame 16, packed as 0x160200.
    const std::uint32_t frames = lba + 150;
    return std::uint32_t{bcd(frames / 4500 % 100)} | std::uint32_t{bcd(frames / 75 % 60)} << 8 |
           std::uint32_t{bcd(frames % 75)} << 16;
}

constexpr std::uint32_t smallest = 16;

}  // namespace

const char* lbaEncodingName(LbaEncoding encoding) {
    switch (encoding) {
    case LbaEncoding::lba:
        return "lba";
    case LbaEncoding::lba150:
        return "lba+150";
    case LbaEncoding::msfBcd:
        return "msf_bcd";
    case LbaEncoding::sectors:
        return "sectors";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::vector<LbaCandidate> findLbaCandidates(const std::string& bytes, const std::vector<IsoEntry>& files) {
    struct Meaning {
        LbaEncoding encoding;
        const IsoEntry* file;
    };
    // A multimap, because one value can be several files' LBA, or one file's LBA and another's
    // sector count; each meaning becomes its own candidate, pointing into `files`.
    std::multimap<std::uint32_t, Meaning> values;
    for (const IsoEntry& file : files) {
        if (file.kind == EntryKind::dir || file.extents.empty()) continue;
        values.emplace(file.lba(), Meaning{LbaEncoding::lba, &file});
        values.emplace(file.lba() + 150, Meaning{LbaEncoding::lba150, &file});
        values.emplace(msfBcd(file.lba()), Meaning{LbaEncoding::msfBcd, &file});
        values.emplace(static_cast<std::uint32_t>(file.sectors()), Meaning{LbaEncoding::sectors, &file});
    }
    std::vector<LbaCandidate> out;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Only offsets that are multiples of 4 are scanned, and a trailing partial word is ignored.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const std::uint32_t word = le32(b + at);
        for (const int bits : {32, 24}) {
            const std::uint32_t value = bits == 32 ? word : word & 0xFFFFFF;
            // The low three bytes of a word whose fourth is something else:
            // MSF in BCD with CdlLOC's track byte, or an LBA beside a flag.
            if (bits == 24 && (word >> 24) == 0) continue;  // the 32-bit word says it already
            // Applies to the 24-bit value too: the word 0xFF00000A is dropped in its 24-bit form.
            if (value < smallest) continue;
            const auto range = values.equal_range(value);
            for (auto it = range.first; it != range.second; ++it) {
                const Meaning& meaning = it->second;
                LbaCandidate candidate;
                candidate.offset = at;
                candidate.bits = bits;
                candidate.encoding = meaning.encoding;
                candidate.value = value;
                candidate.file = meaning.file->path;
                // A sector count is itself a size, so only the position encodings look for a size
                // beside them.
                if (meaning.encoding != LbaEncoding::sectors) {
                    const std::uint32_t size = static_cast<std::uint32_t>(meaning.file->size);
                    const std::uint32_t sectors = static_cast<std::uint32_t>(meaning.file->sectors());
                    // The following word is tried first, and it wins when both neighbours match.
                    for (const int step : {4, -4}) {
                        if ((step > 0 && at + 8 > bytes.size()) || (step < 0 && at < 4)) continue;
                        const std::size_t other = step > 0 ? at + 4 : at - 4;
                        const std::uint32_t neighbour = le32(b + other);
                        // The file's size and sector count are compared as 32-bit truncations.
                        if (neighbour == size || neighbour == sectors) {
                            candidate.pair = neighbour == size ? "bytes" : "sectors";
                            candidate.pairOffset = other;
                            break;
                        }
                    }
                }
                out.push_back(candidate);
            }
        }
    }
    return out;
}

bool rewriteReference(std::uint8_t* word, std::uint8_t* next, const FilePlaceChange& change, std::string& encoding) {
    const std::uint32_t now = le32(word);
    std::uint32_t rewritten = now;
    // Order matters: exact 32-bit matches come before the 24-bit ones, so a word whose top byte is
    // zero reports "lba" and not "lba24".
    if (now == change.oldLba) {
        encoding = "lba", rewritten = change.newLba;
    } else if (now == change.oldLba + 150) {
        encoding = "lba+150", rewritten = change.newLba + 150;
    } else if ((now & 0xFFFFFF) == msfBcd(change.oldLba)) {
        // The top byte, such as a track byte or a flag, is kept, and only the low three bytes
        // change.
        encoding = "msf_bcd", rewritten = (now & 0xFF000000u) | msfBcd(change.newLba);
    } else if ((now & 0xFFFFFF) == change.oldLba) {
        // A newLba above 24 bits is cut to its low three bytes.
        encoding = "lba24", rewritten = (now & 0xFF000000u) | (change.newLba & 0xFFFFFF);
    } else if ((now & 0xFFFFFF) == change.oldLba + 150) {
        encoding = "lba+150_24", rewritten = (now & 0xFF000000u) | ((change.newLba + 150) & 0xFFFFFF);
    } else {
        return false;
    }
    put32(word, rewritten);
    // next may be null when no word follows. The pair word is rewritten only when it held the old
    // byte count or sector count, and byte counts are tried first.
    if (next != nullptr) {
        const std::uint32_t pair = le32(next);
        if (pair == change.oldSize) put32(next, static_cast<std::uint32_t>(change.newSize));
        else if (pair == change.oldSectors) put32(next, static_cast<std::uint32_t>(change.newSectors));
    }
    return true;
}

}  // namespace tollivan
