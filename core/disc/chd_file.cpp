/*
 * Reads hunks of version 3, 4 and 5 CHD files. open parses the header, checks any parent, then
 * builds map_, which gives each hunk a kind (codec-compressed, stored, copied, zeros, repeated
 * bytes, or taken from a parent CHD) with its place and check value. hunk decodes one hunk through
 * a small cache, read copies any byte range across hunks, and metadata walks the header's chain of
 * tagged entries. Between startHashing and finishHashing each hunk is fed once, in order, into a
 * SHA-1 that is compared with the header's. Where TOLLIVAN_CHD_AHEAD is defined, a worker thread
 * decodes hunks in order for that pass and hands them over through takeAhead.
 */
#include "core/disc/chd_file.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>

// A second thread decodes the hunks ahead of a pass over all of them (verify,
// convert) where the system has threads that need no library of their own.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define TOLLIVAN_CHD_AHEAD 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include "core/disc/sector_codes.h"

namespace tollivan {

namespace {

// chd.h: the header's size a version, and the codecs' tags (four characters).
constexpr std::uint32_t v3HeaderSize = 120, v4HeaderSize = 108, v5HeaderSize = 124;
// Packs four characters into one value, the first in the top byte, so it equals the tag as a v5
// header stores it big-endian; codecs_ are compared with these values directly.
constexpr std::uint32_t tag(const char (&t)[5]) {
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint8_t(t[3]);
}
// Codec 0 in a header slot means no codec; these seven are the only others readV5Map accepts.
constexpr std::uint32_t codecZlib = tag("zlib"), codecLzma = tag("lzma"), codecZstd = tag("zstd"),
                        codecCdZlib = tag("cdzl"), codecCdLzma = tag("cdlz"), codecCdFlac = tag("cdfl"),
                        codecCdZstd = tag("cdzs");
// A CD frame in a CHD: 2352 bytes of sector, 96 of subcode (cdrom.h).
constexpr std::uint32_t frameBytes = 2448, sectorBytes = 2352, subcodeBytes = 96;
// Bounds that no real file reaches, so that a damaged header cannot ask for
// gigabytes: hunks of at most 16 MiB, at most 2^22 of them.
constexpr std::uint32_t largestHunk = 1u << 24;
// With largestHunk this keeps hunkCount_ within 32 bits and a map of raw entries (12 or 16 bytes a
// hunk) to at most 64 MiB.
constexpr std::uint64_t mostHunks = 1u << 22;

// Reads `count` bytes, at most 8, most significant first, as every number in the header and map is
// stored: bytes 01 02 03 read with count 3 give 0x010203.
std::uint64_t bigEndian(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// Spells a codec tag for messages, byte by byte, with '?' for anything outside printable ASCII so
// a damaged header cannot put control characters into an error.
std::string tagText(std::uint32_t value) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(value >> shift);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// Bits most significant first (chd.cpp's bitstream_in); reading past the
// end gives zeros and is remembered.
class BitReader {
public:
    BitReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    // Takes `count` bits, at most 32, the first taken ending most significant: bits 1, 0, 1 give
    // 5.
    std::uint32_t read(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) value = value << 1 | bit();
        return value;
    }
    // Reads from a copy that is then dropped, so nothing moves, and bits past the end give zeros
    // without counting as overflow; MapHuffman::decode peeks 8 bits and then skips only its code's
    // own length.
    std::uint32_t peek(unsigned count) const {
        BitReader copy = *this;
        return copy.read(count);
    }
    void skip(unsigned count) { read(count); }
    // True only once a bit beyond the last has been taken; reading exactly to the end is not
    // overflow, so callers check this after a whole step rather than after each read.
    bool overflow() const { return position_ > size_ * 8; }

private:
    // Bit `at` is bit 7 - at % 8 of its byte, so the stream starts at the top bit of the first
    // byte.
    std::uint32_t bit() {
        const std::uint64_t at = position_++;
        if (at >= size_ * 8) return 0;
        return (bytes_[at / 8] >> (7 - at % 8)) & 1;
    }
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::uint64_t position_ = 0;
};

// The Huffman code of the map's kinds: 16 symbols, codes of at most 8 bits,
// the lengths written run-length coded and the codes canonical, the longest
// ones numbered first (huffman.cpp: import_tree_rle, assign_canonical_codes).
class MapHuffman {
public:
    // Reads the 16 symbols' lengths (0 for a symbol with no code) and builds an 8-bit lookup
    // table. Returns false for a run past 16 symbols, a length above 8, a table cut short, or
    // lengths that do not make a complete code. Example: the nibbles 1 4 2 stand for five symbols
    // of length 4.
    bool import(BitReader& bits) {
        std::uint8_t lengths[16] = {};
        int node = 0;
        while (node < 16) {
            unsigned length = bits.read(4);
            if (length != 1) {
                lengths[node++] = static_cast<std::uint8_t>(length);
                continue;
            }
            length = bits.read(4);  // 1 escapes: 1 1 is a 1, 1 L N is N + 3 times L
            if (length == 1) {
                lengths[node++] = 1;
                continue;
            }
            const unsigned repeat = bits.read(4) + 3;
            // A run may not carry past the sixteenth symbol, or it would write beyond `lengths`.
            if (node + repeat > 16) return false;
            for (unsigned k = 0; k < repeat; ++k) lengths[node++] = static_cast<std::uint8_t>(length);
        }
        // Lengths read as zeros past the end would look valid, so a table that took bits beyond
        // the map is refused here.
        if (bits.overflow()) return false;
        for (std::uint8_t length : lengths)
            if (length > 8) return false;
        // Index 0 counts the symbols with no code; the loop below never reaches it.
        std::uint32_t perLength[33] = {};
        for (std::uint8_t length : lengths) ++perLength[length];
        std::uint32_t start = 0;
        // From the longest length down, each length's first code is what the longer lengths leave,
        // halved; an odd count means the code has a gap. Example: all 16 symbols of length 4 get
        // the first code 0, so their codes are 0 to 15.
        for (int length = 32; length > 0; --length) {
            const std::uint32_t next = (start + perLength[length]) >> 1;
            if (length != 1 && next * 2 != start + perLength[length]) return false;
            perLength[length] = start;
            start = next;
        }
        // Indexed by the next 8 bits; each entry holds symbol << 4 | length, and 0 marks prefixes
        // that start no code.
        std::fill(std::begin(table_), std::end(table_), std::uint16_t{0});
        for (int symbol = 0; symbol < 16; ++symbol) {
            const unsigned length = lengths[symbol];
            if (length == 0) continue;
            // Symbols of one length take consecutive codes in symbol order.
            const std::uint32_t code = perLength[length]++;
            // A code of `length` bits fills every 8-bit prefix that starts with it: 2^(8 - length)
            // entries, 16 for a length of 4.
            const unsigned shift = 8 - length;
            for (std::uint32_t k = code << shift; k < ((code + 1) << shift) && k < 256; ++k)
                table_[k] = static_cast<std::uint16_t>(symbol << 4 | length);
        }
        return true;
    }
    // -1 for a code that no symbol has.
    int decode(BitReader& bits) const {
        // Near the end the peek sees zeros, so a final short code still decodes, and only its own
        // length is taken.
        const std::uint16_t entry = table_[bits.peek(8)];
        if ((entry & 15) == 0) return -1;
        bits.skip(entry & 15);
        return entry >> 4;
    }

private:
    std::uint16_t table_[256] = {};
};

// chd.cpp: the v5 map's kinds of hunk, and the pseudo-kinds of its coding.
enum V5Kind : int {
    // Kinds 0 to 3 name a codecs_ slot; 4 to 6 are the kinds of a stored, copied or parent hunk.
    typeCodec0 = 0, typeCodec3 = 3, typeNone = 4, typeSelf = 5, typeParent = 6,
    // These appear only in the coded map: 7 and 8 repeat the previous kind, and the rest are
    // references relative to the last self or parent reference, which readV5Map turns into kind 5
    // or 6.
    rleSmall = 7, rleLarge = 8, self0 = 9, self1 = 10, parentSelf = 11, parent0 = 12, parent1 = 13,
};

// The dictionary MAME's LZMA encoder used (LzmaEnc.c, LzmaEncProps_Normalize
// at level 8 for `bytes`): the smallest 2^n or 3 * 2^n from 2^12 up holding them.
std::uint32_t lzmaDictionary(std::uint32_t bytes) {
    // Starts at 2 << 11, so the smallest answer is 4096. Example: a hunk of 8 frames, 19584 bytes,
    // passes 16384 and gets 3 << 13 = 24576.
    for (int i = 11; i <= 30; ++i) {
        if (bytes <= (2u << i)) return 2u << i;
        if (bytes <= (3u << i)) return 3u << i;
    }
    return 1u << 26;
}

}  // namespace

// Lower-case hex, two digits a byte, high nibble first: 40 characters for a 20-byte digest.
std::string sha1Text(const Sha1Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : digest) text += digits[b >> 4], text += digits[b & 15];
    return text;
}

// v3 and v4 keep only a compression number, which readHeader turned into zlib or 0; v5 lists its
// non-zero codec tags in slot order, joined by ", ".
std::string ChdFile::codecNames() const {
    if (version_ < 5) return codecs_[0] == 0 ? "none" : "zlib";
    std::string names;
    for (std::uint32_t codec : codecs_)
        if (codec != 0) names += (names.empty() ? "" : ", ") + tagText(codec);
    return names.empty() ? "none" : names;
}

// Throws ChdHunkError carrying the index, so feedHash can tell a hunk that fails to decode from
// other errors and go on.
void ChdFile::damaged(std::uint32_t index, const std::string& why) const {
    throw ChdHunkError(name_ + ": hunk " + std::to_string(index) + " " + why, index);
}

std::shared_ptr<ChdFile> ChdFile::open(std::shared_ptr<DiscFile> file, const std::string& name,
                                       const Decoders* decoders, std::shared_ptr<ChdFile> parent) {
    std::shared_ptr<ChdFile> chd(new ChdFile);
    chd->file_ = std::move(file);
    chd->name_ = name;
    chd->decoders_ = decoders;
    // The header comes first because it says whether a parent is needed, and the map read below
    // uses parent_ to tell parent hunks from zeros and to bound references by the parent's size.
    chd->readHeader();
    if (chd->needsParent_) {
        if (!parent)
            throw DiscError(name + " is a child CHD: its parent, the CHD whose SHA-1 is " + sha1Text(chd->parentSha1_) +
                            ", holds hunks of it (give it with --parent FILE)");
        // A parent is accepted only if its SHA-1 is the one this header records and its units are
        // the same size, since parent references count units.
        if (parent->sha1() != chd->parentSha1_)
            throw DiscError(parent->name() + " is not the parent of " + name + ": its SHA-1 is " +
                            sha1Text(parent->sha1()) + ", the parent's is " + sha1Text(chd->parentSha1_));
        if (parent->unitBytes() != chd->unitBytes_)
            throw DiscError(parent->name() + " has units of " + std::to_string(parent->unitBytes()) + " bytes, " + name +
                            " of " + std::to_string(chd->unitBytes_));
        chd->parent_ = std::move(parent);
    }
    if (chd->version_ == 5) chd->readV5Map();
    else chd->readV34Map();
    return chd;
}

// Reads the header alone, with no map, decoders or parent, so the CHD's SHA-1 and its parent's are
// known without opening it; the ChdFile lives only on the stack.
ChdFile::Identity ChdFile::identify(std::shared_ptr<DiscFile> file, const std::string& name) {
    ChdFile chd;
    chd.file_ = std::move(file);
    chd.name_ = name;
    chd.readHeader();
    return Identity{chd.sha1_, chd.needsParent_, chd.parentSha1_};
}

// Fills version, codecs, offsets, sizes and digests from the header and sets hunkCount_, refusing
// sizes no real file has before any buffer is sized from them.
void ChdFile::readHeader() {
    const std::uint64_t size = file_->size();
    // Zeroed first, so a file shorter than 124 bytes leaves the rest zero; the size checks below
    // then refuse it.
    std::uint8_t header[v5HeaderSize] = {};
    if (size < 16) throw DiscError(name_ + ": " + std::to_string(size) + " bytes, too short for a CHD header");
    readExactly(*file_, 0, header, static_cast<std::size_t>(std::min<std::uint64_t>(size, v5HeaderSize)), name_);
    if (std::memcmp(header, "MComprHD", 8) != 0) throw DiscError(name_ + ": not a CHD (no \"MComprHD\" at its start)");
    const std::uint32_t length = static_cast<std::uint32_t>(bigEndian(header + 8, 4));
    version_ = static_cast<unsigned>(bigEndian(header + 12, 4));
    // Worked out before the version is checked; for a version outside 3 to 5 it is never used.
    const std::uint32_t expected = version_ == 3 ? v3HeaderSize : version_ == 4 ? v4HeaderSize : v5HeaderSize;
    if (version_ < 3 || version_ > 5)
        throw DiscError(name_ + ": CHD version " + std::to_string(version_) + "; versions 3, 4 and 5 are read");
    // The header must be exactly the size its version gives, and the file at least that long.
    if (length != expected || size < expected)
        throw DiscError(name_ + ": the header of a version " + std::to_string(version_) + " CHD is " +
                        std::to_string(expected) + " bytes, this one says " + std::to_string(length) +
                        (size < expected ? " and the file is shorter" : ""));
    const Sha1Digest none{};
    if (version_ == 5) {
        // chd.h, "V5 header": codecs at 16, logical bytes 32, map 40, metadata
        // 48, hunk bytes 56, unit bytes 60, raw SHA-1 64, SHA-1 84, parent's 104.
        for (int i = 0; i < 4; ++i) codecs_[i] = static_cast<std::uint32_t>(bigEndian(header + 16 + 4 * i, 4));
        logicalBytes_ = bigEndian(header + 32, 8);
        mapOffset_ = bigEndian(header + 40, 8);
        metaOffset_ = bigEndian(header + 48, 8);
        hunkBytes_ = static_cast<std::uint32_t>(bigEndian(header + 56, 4));
        unitBytes_ = static_cast<std::uint32_t>(bigEndian(header + 60, 4));
        std::memcpy(dataSha1_.data(), header + 64, 20);
        std::memcpy(sha1_.data(), header + 84, 20);
        std::memcpy(parentSha1_.data(), header + 104, 20);
        // v5 has no parent flag: a parent SHA-1 other than all zeros marks a child.
        needsParent_ = parentSha1_ != none;
    } else {
        // chd.h, "V3 header" and "V4 header": flags 16 (1: has a parent),
        // compression 20, hunks 24, logical bytes 28, metadata 36; v4: hunk
        // bytes 44, SHA-1 48, parent's 68, raw SHA-1 88; v3: hunk bytes 76,
        // SHA-1 80, parent's 100.
        const std::uint32_t flags = static_cast<std::uint32_t>(bigEndian(header + 16, 4));
        const std::uint32_t compression = static_cast<std::uint32_t>(bigEndian(header + 20, 4));
        if (compression > 2)
            throw DiscError(name_ + ": CHD compression " + std::to_string(compression) +
                            " is not read (0, none, and 1 or 2, zlib, are)");
        // Compression 1 and 2 both read as zlib; 0 leaves the CHD uncompressed.
        codecs_[0] = compression == 0 ? 0 : codecZlib;
        hunkCount_ = static_cast<std::uint32_t>(bigEndian(header + 24, 4));
        logicalBytes_ = bigEndian(header + 28, 8);
        metaOffset_ = bigEndian(header + 36, 8);
        // The v3/v4 map starts right after the header.
        mapOffset_ = expected;
        const int hunkAt = version_ == 4 ? 44 : 76, sha1At = version_ == 4 ? 48 : 80,
                  parentAt = version_ == 4 ? 68 : 100;
        hunkBytes_ = static_cast<std::uint32_t>(bigEndian(header + hunkAt, 4));
        std::memcpy(sha1_.data(), header + sha1At, 20);
        std::memcpy(parentSha1_.data(), header + parentAt, 20);
        // v3 has no separate raw SHA-1, so finishHashing compares the data against the overall
        // one.
        if (version_ == 4) std::memcpy(dataSha1_.data(), header + 88, 20);
        else dataSha1_ = sha1_;
        needsParent_ = (flags & 1) != 0;
        unitBytes_ = frameBytes;  // the CD's frame: only CD-ROM CHDs are read
    }
    if (hunkBytes_ == 0 || hunkBytes_ > largestHunk)
        throw DiscError(name_ + ": hunks of " + std::to_string(hunkBytes_) + " bytes (a damaged header?)");
    if (unitBytes_ == 0 || hunkBytes_ % unitBytes_ != 0)
        throw DiscError(name_ + ": hunks of " + std::to_string(hunkBytes_) + " bytes are not whole units of " +
                        std::to_string(unitBytes_));
    // v5 gives only the logical size, so the count is rounded up: 100000 bytes in hunks of 19584
    // make 6 hunks, the last holding 2080 bytes.
    const std::uint64_t hunks = version_ == 5 ? (logicalBytes_ + hunkBytes_ - 1) / hunkBytes_ : hunkCount_;
    if (hunks == 0) throw DiscError(name_ + ": a CHD of no data");
    // A v3/v4 count too small for the logical size is refused, or read would index past the map.
    if (hunks > mostHunks || hunks * hunkBytes_ < logicalBytes_)
        throw DiscError(name_ + ": " + std::to_string(logicalBytes_) + " bytes in " + std::to_string(hunks) +
                        " hunks of " + std::to_string(hunkBytes_) + " (a damaged header?)");
    hunkCount_ = static_cast<std::uint32_t>(hunks);
}

// Builds map_ from a raw map (slot 0 empty) or a Huffman-coded one, then resolves copies and
// checks each place against the file or the parent.
void ChdFile::readV5Map() {
    const std::uint64_t size = file_->size();
    map_.assign(hunkCount_, MapEntry{});
    const bool isCompressed = codecs_[0] != 0;
    for (std::uint32_t codec : codecs_)
        if (codec != 0 && codec != codecZlib && codec != codecLzma && codec != codecZstd && codec != codecCdZlib &&
            codec != codecCdLzma && codec != codecCdFlac && codec != codecCdZstd)
            throw DiscError(name_ + ": codec " + tagText(codec) +
                            " is not read (cdlz, cdzl, cdzs, cdfl, zlib, lzma and zstd are)");
    if (!isCompressed) {
        // 4 bytes a hunk: its place in hunks; 0 for a hunk in the parent (or of zeros).
        if (mapOffset_ > size || std::uint64_t{hunkCount_} * 4 > size - mapOffset_)
            throw DiscError(name_ + ": the map runs past the end of the file (a truncated file?)");
        std::vector<std::uint8_t> raw(std::size_t{hunkCount_} * 4);
        readExactly(*file_, mapOffset_, raw.data(), raw.size(), name_);
        for (std::uint32_t h = 0; h < hunkCount_; ++h) {
            MapEntry& entry = map_[h];
            const std::uint64_t at = bigEndian(&raw[std::size_t{h} * 4], 4);
            // With a parent, place 0 names the parent's hunk of the same number (offset h);
            // without one, the hunk reads as zeros.
            if (at == 0) {
                entry.kind = parent_ ? parentHunk : zeros;
                entry.offset = h;
            } else {
                entry.kind = stored;
                // Places count whole hunks from the file's start: place 3 with hunks of 19584
                // bytes is byte 58752.
                entry.offset = at * hunkBytes_;
                entry.length = hunkBytes_;
                // Stored hunks of a raw v5 map carry no CRC, so decode checks nothing for them.
                entry.checked = false;
            }
        }
    } else {
        // chd.cpp, decompress_v5_map: 16 bytes (compressed size, first
        // offset, CRC-16 of the map as 12-byte entries, bits of a length, of
        // a hunk and of a unit), then the kinds Huffman coded with runs, then
        // each hunk's length, CRC-16 or reference.
        std::uint8_t head[16];
        if (mapOffset_ > size || size - mapOffset_ < 16)
            throw DiscError(name_ + ": the map lies past the end of the file (a truncated file?)");
        readExactly(*file_, mapOffset_, head, 16, name_);
        const std::uint64_t mapBytes = bigEndian(head, 4);
        // Codec and stored hunks follow one another from here, so each one's place is this running
        // sum of the lengths before it.
        std::uint64_t offset = bigEndian(head + 4, 6);
        const std::uint16_t mapCrc = static_cast<std::uint16_t>(bigEndian(head + 10, 2));
        const unsigned lengthBits = head[12], selfBits = head[13], parentBits = head[14];
        // Cannot wrap: the check above made sure 16 bytes follow mapOffset_.
        if (mapBytes > size - mapOffset_ - 16)
            throw DiscError(name_ + ": the map runs past the end of the file (a truncated file?)");
        // BitReader::read gives at most 32 bits, so wider fields cannot be real.
        if (lengthBits > 32 || selfBits > 32 || parentBits > 32)
            throw DiscError(name_ + ": the map's header is damaged (fields of more than 32 bits)");
        std::vector<std::uint8_t> coded(static_cast<std::size_t>(mapBytes));
        if (!coded.empty()) readExactly(*file_, mapOffset_ + 16, coded.data(), coded.size(), name_);
        BitReader bits(coded.data(), coded.size());
        MapHuffman huffman;
        if (!huffman.import(bits)) throw DiscError(name_ + ": the map's code table is damaged");
        std::vector<std::uint8_t> kinds(hunkCount_);
        // The kind a run repeats; a run before any plain kind repeats kind 0.
        int last = 0;
        std::uint32_t repeat = 0;
        for (std::uint32_t h = 0; h < hunkCount_; ++h) {
            if (repeat > 0) {
                kinds[h] = static_cast<std::uint8_t>(last), --repeat;
                continue;
            }
            const int value = huffman.decode(bits);
            if (value < 0 || bits.overflow()) throw DiscError(name_ + ": the map is damaged (cut short or a bad code)");
            // A small run gives this hunk and 2 + n more the last kind: rleSmall then 5 covers 8
            // hunks. A count that does not decode reads as 0.
            if (value == rleSmall) {
                kinds[h] = static_cast<std::uint8_t>(last);
                repeat = 2 + static_cast<std::uint32_t>(std::max(huffman.decode(bits), 0));
            } else if (value == rleLarge) {
                kinds[h] = static_cast<std::uint8_t>(last);
                // A large run covers this hunk and 2 + 16 + 16a + b more, a and b the next two
                // symbols: a = 1 and b = 2 give 37 hunks in all.
                repeat = 2 + 16 + (static_cast<std::uint32_t>(std::max(huffman.decode(bits), 0)) << 4);
                repeat += static_cast<std::uint32_t>(std::max(huffman.decode(bits), 0));
            } else {
                kinds[h] = static_cast<std::uint8_t>(last = value);
            }
        }
        // The CRC covers each hunk as a 12-byte entry with its pseudo-kind resolved, not the coded
        // bits, so each entry is rebuilt here.
        std::vector<std::uint8_t> raw(std::size_t{hunkCount_} * 12);
        // Self and parent pseudo-kinds are relative to the last reference of their sort; both
        // start at 0.
        std::uint64_t lastSelf = 0, lastParent = 0;
        // Parent references count units, so one hunk further on in the parent is this many units:
        // 8 for hunks of 19584 bytes and units of 2448.
        const std::uint64_t unitsAHunk = hunkBytes_ / unitBytes_;
        for (std::uint32_t h = 0; h < hunkCount_; ++h) {
            MapEntry& entry = map_[h];
            int kind = kinds[h];
            std::uint64_t at = offset;
            std::uint32_t length = 0;
            std::uint16_t crc = 0;
            switch (kind) {
            // Codec hunks take their length and CRC-16 from the stream and their place from the
            // running offset.
            case 0: case 1: case 2: case 3:
                length = bits.read(lengthBits);
                offset += length;
                crc = static_cast<std::uint16_t>(bits.read(16));
                break;
            // A stored hunk is a whole hunk long, at the running offset.
            case typeNone:
                length = hunkBytes_;
                offset += length;
                crc = static_cast<std::uint16_t>(bits.read(16));
                break;
            // A self reference is a hunk number, selfBits wide.
            case typeSelf:
                at = lastSelf = bits.read(selfBits);
                break;
            // A parent reference is a unit number, parentBits wide.
            case typeParent:
                at = lastParent = bits.read(parentBits);
                break;
            // self1 names the hunk after the last one referenced and self0 that same one: after a
            // reference to hunk 10 they give 11 and 10.
            case self1:
                ++lastSelf;
                [[fallthrough]];
            case self0:
                kind = typeSelf;
                at = lastSelf;
                break;
            // The parent's units at this hunk's own position: hunk 3, with 8 units a hunk, gives
            // unit 24.
            case parentSelf:
                kind = typeParent;
                at = lastParent = std::uint64_t{h} * hunkBytes_ / unitBytes_;
                break;
            // parent1 steps one hunk's worth of units past the last parent reference; parent0
            // repeats it.
            case parent1:
                lastParent += unitsAHunk;
                [[fallthrough]];
            case parent0:
                kind = typeParent;
                at = lastParent;
                break;
            default:
                throw DiscError(name_ + ": the map gives hunk " + std::to_string(h) + " the kind " +
                                std::to_string(kind) + ", which no CHD has");
            }
            std::uint8_t* r = &raw[std::size_t{h} * 12];
            r[0] = static_cast<std::uint8_t>(kind);
            for (int i = 0; i < 3; ++i) r[1 + i] = static_cast<std::uint8_t>(length >> (16 - 8 * i));
            for (int i = 0; i < 6; ++i) r[4 + i] = static_cast<std::uint8_t>(at >> (40 - 8 * i));
            r[10] = static_cast<std::uint8_t>(crc >> 8), r[11] = static_cast<std::uint8_t>(crc);
            entry.length = length;
            entry.check = crc;
            // Kinds 0 to 3 index codecs_, and a slot the header left empty cannot decode.
            if (kind <= typeCodec3) {
                entry.kind = compressed, entry.codec = static_cast<std::uint8_t>(kind), entry.offset = at;
                if (codecs_[kind] == 0)
                    throw DiscError(name_ + ": the map gives hunk " + std::to_string(h) + " codec " +
                                    std::to_string(kind) + ", which the header leaves empty");
            } else if (kind == typeNone) {
                entry.kind = stored, entry.offset = at;
            } else if (kind == typeSelf) {
                // Resolved by the loop below; offset holds the number of the hunk copied.
                entry.kind = copy, entry.offset = at;
            } else {
                entry.kind = parentUnits, entry.offset = at;
            }
        }
        // Judged only after the whole map is read: a table or field that ran past the end has been
        // reading zeros.
        if (bits.overflow()) throw DiscError(name_ + ": the map is cut short");
        if (crc16Ccitt(raw.data(), raw.size()) != mapCrc)
            throw DiscError(name_ + ": the map does not match its CRC (a damaged file)");
    }
    // References and places checked once: a copy names an earlier hunk (a
    // chain of them resolved here, never followed at each read), a hunk lies
    // inside the file, a parent's unit inside the parent.
    for (std::uint32_t h = 0; h < hunkCount_; ++h) {
        MapEntry& entry = map_[h];
        if (entry.kind == copy) {
            // Only earlier hunks may be copied, and those are resolved first, so copying a copy
            // takes its resolved entry: hunk 5 copying 3, which copied 1, ends with hunk 1's
            // entry.
            if (entry.offset >= h)
                throw DiscError(name_ + ": the map makes hunk " + std::to_string(h) + " a copy of hunk " +
                                std::to_string(entry.offset) + ", not of an earlier one (a damaged file)");
            entry = map_[static_cast<std::size_t>(entry.offset)];
        } else if (entry.kind == compressed || entry.kind == stored) {
            // Written as a subtraction so offset plus length cannot wrap.
            if (entry.offset > size || entry.length > size - entry.offset)
                throw DiscError(name_ + ": hunk " + std::to_string(h) + " lies past the end of the file (" +
                                std::to_string(size) + " bytes): a truncated file?");
            // A compressed hunk may exceed a hunk by up to 4096 bytes; anything longer is taken as
            // damage.
            if (entry.kind == compressed && entry.length > hunkBytes_ + 4096)
                throw DiscError(name_ + ": the map gives hunk " + std::to_string(h) + " " + std::to_string(entry.length) +
                                " compressed bytes, more than a hunk (a damaged file)");
        } else if (entry.kind == parentUnits || entry.kind == parentHunk) {
            if (!parent_)
                throw DiscError(name_ + ": hunk " + std::to_string(h) +
                                " is in a parent CHD, but the header names none (a damaged file)");
            // parentHunk offsets count the parent's hunks, parentUnits offsets its units.
            const std::uint64_t byte = entry.kind == parentHunk ? entry.offset * hunkBytes_ : entry.offset * unitBytes_;
            // The 2^48 bound keeps the multiply from wrapping, and a whole hunk read from that
            // byte must end inside the parent.
            if (entry.offset > (std::uint64_t{1} << 48) ||
                byte + hunkBytes_ > std::uint64_t{parent_->hunkCount()} * parent_->hunkBytes())
                throw DiscError(name_ + ": hunk " + std::to_string(h) + " lies past the end of the parent " +
                                parent_->name());
        }
    }
}

// Reads the v3/v4 map of 16-byte entries that follows the header, then resolves copies and checks
// places as readV5Map does.
void ChdFile::readV34Map() {
    // chd.cpp, read_hunk for versions 3 and 4: 16 bytes a hunk: offset (8),
    // CRC-32 (4), length (2, then 1 more above it), flags (kind in the low
    // 4 bits; 10h: no CRC).
    const std::uint64_t size = file_->size();
    if (std::uint64_t{hunkCount_} * 16 > size - mapOffset_)
        throw DiscError(name_ + ": the map runs past the end of the file (a truncated file?)");
    std::vector<std::uint8_t> raw(std::size_t{hunkCount_} * 16);
    readExactly(*file_, mapOffset_, raw.data(), raw.size(), name_);
    map_.assign(hunkCount_, MapEntry{});
    for (std::uint32_t h = 0; h < hunkCount_; ++h) {
        const std::uint8_t* r = &raw[std::size_t{h} * 16];
        MapEntry& entry = map_[h];
        entry.offset = bigEndian(r, 8);
        entry.check = static_cast<std::uint32_t>(bigEndian(r + 8, 4));
        // Bytes 12 and 13 are the low 16 bits and byte 14 the bits above: 12 34 then 01 gives
        // 0x011234.
        entry.length = static_cast<std::uint32_t>(bigEndian(r + 12, 2)) | std::uint32_t{r[14]} << 16;
        // Flag 10h clears checked, so decode skips the CRC-32 for that hunk.
        entry.checked = (r[15] & 0x10) == 0;
        switch (r[15] & 0x0F) {
        case 1: entry.kind = compressed; break;
        // The map's length is not used: a stored hunk is always read whole.
        case 2: entry.kind = stored, entry.length = hunkBytes_; break;
        // Its data is the offset field itself, which decode repeats over the hunk.
        case 3: entry.kind = mini; break;
        // Here offset is the number of the hunk copied.
        case 4: entry.kind = copy; break;
        // Here offset is the number of a hunk of the parent.
        case 5: entry.kind = parentHunk; break;
        default:
            throw DiscError(name_ + ": the map gives hunk " + std::to_string(h) + " the kind " +
                            std::to_string(r[15] & 0x0F) + ", which is not read");
        }
        if (entry.kind == compressed && codecs_[0] == 0)
            throw DiscError(name_ + ": hunk " + std::to_string(h) + " is compressed in an uncompressed CHD");
    }
    for (std::uint32_t h = 0; h < hunkCount_; ++h) {
        MapEntry& entry = map_[h];
        if (entry.kind == copy) {
            if (entry.offset >= h)
                throw DiscError(name_ + ": the map makes hunk " + std::to_string(h) + " a copy of hunk " +
                                std::to_string(entry.offset) + ", not of an earlier one (a damaged file)");
            entry = map_[static_cast<std::size_t>(entry.offset)];
        } else if ((entry.kind == compressed || entry.kind == stored) &&
                   (entry.offset > size || entry.length > size - entry.offset)) {
            throw DiscError(name_ + ": hunk " + std::to_string(h) + " lies past the end of the file (" +
                            std::to_string(size) + " bytes): a truncated file?");
        } else if (entry.kind == compressed && entry.length > hunkBytes_ + 4096) {
            throw DiscError(name_ + ": the map gives hunk " + std::to_string(h) + " " + std::to_string(entry.length) +
                            " compressed bytes, more than a hunk (a damaged file)");
        } else if (entry.kind == parentHunk && (!parent_ || entry.offset >= parent_->hunkCount())) {
            throw DiscError(name_ + ": hunk " + std::to_string(h) + " names hunk " + std::to_string(entry.offset) +
                            " of a parent " + (parent_ ? "that has fewer" : "that the header does not name"));
        }
    }
}

// Returns the data of every entry tagged `wanted`, in chain order, with trailing NUL bytes
// removed; empty when none match.
std::vector<std::string> ChdFile::metadata(const char wanted[4]) {
    // chd.cpp, metadata_find: entries chained from the header's offset, each
    // 16 bytes (tag, flags, length in 3 bytes, next entry's offset) then its data.
    std::vector<std::string> found;
    std::uint64_t at = metaOffset_;
    const std::uint64_t size = file_->size();
    // A next offset of 0 ends the chain; more than 4096 entries are taken as a loop.
    for (int count = 0; at != 0; ++count) {
        if (count > 4096) throw DiscError(name_ + ": the metadata's chain does not end (a damaged file)");
        std::uint8_t head[16];
        if (at > size || size - at < 16)
            throw DiscError(name_ + ": metadata lies past the end of the file (a truncated file?)");
        readExactly(*file_, at, head, 16, name_);
        // Byte 4 holds the flags, unused here; the length is in bytes 5 to 7.
        const std::uint32_t length = static_cast<std::uint32_t>(bigEndian(head + 5, 3));
        if (length > size - at - 16) throw DiscError(name_ + ": metadata runs past the end of the file (a truncated file?)");
        if (std::memcmp(head, wanted, 4) == 0) {
            std::string text(length, '\0');
            readExactly(*file_, at + 16, &text[0], length, name_);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            found.push_back(std::move(text));
        }
        // The next entry's offset is in bytes 8 to 15.
        at = bigEndian(head + 8, 8);
    }
    return found;
}

// Turns the `size` compressed bytes at `in` into hunkBytes_ bytes at `out` through the Decoders
// given at open; any failure throws ChdHunkError for `index`.
void ChdFile::decodeWith(std::uint32_t codec, std::uint32_t index, const std::uint8_t* in, std::size_t size,
                         std::uint8_t* out) const {
    if (decoders_ == nullptr) damaged(index, "is compressed, and this program has no decoders");
    const Decoders& d = *decoders_;
    // Each stream must decode and give exactly the bytes expected, or the hunk is damaged.
    auto whole = [&](Decoded decoded, std::size_t expected, const char* what) {
        if (!decoded) damaged(index, std::string("does not decode: ") + what + ": " + decoded.error);
        if (decoded.bytes.size() != expected)
            damaged(index, std::string("does not decode: ") + what + " gives " + std::to_string(decoded.bytes.size()) +
                               " bytes, not " + std::to_string(expected));
        return decoded;
    };
    if (codec == codecZlib || codec == codecLzma || codec == codecZstd) {
        // The whole hunk one stream (chdcodec.cpp: chd_zlib_decompressor, ...).
        const ByteSpan span{in, size};
        // The LZMA properties are given to the decoder, not read from the stream, with the
        // dictionary lzmaDictionary gives for one hunk.
        Decoded decoded = codec == codecZlib ? whole(d.inflate(span, hunkBytes_), hunkBytes_, "deflate")
                          : codec == codecZstd ? whole(d.zstd(span, hunkBytes_), hunkBytes_, "zstd")
                                               : whole(d.lzma(span, LzmaProperties{3, 0, 2, lzmaDictionary(hunkBytes_)}, hunkBytes_),
                                                       hunkBytes_, "LZMA");
        std::memcpy(out, decoded.bytes.data(), hunkBytes_);
        return;
    }
    // chdcodec.cpp, chd_cd_decompressor: a bit a frame saying its sync and
    // parity were left out, the length of the sectors' stream (2 bytes, 3
    // from 64 KiB), the sectors' stream (2352 bytes a frame), the subcode's
    // (96 a frame). cdfl: the FLAC frames of the sectors as 16-bit stereo
    // samples, then the subcode's deflate stream, no bits and no length.
    const std::uint32_t frames = hunkBytes_ / frameBytes;
    // CD codecs work on whole frames: a hunk of 19584 bytes holds 8, and a hunk of no frames or
    // part of one is refused.
    if (frames == 0 || hunkBytes_ % frameBytes != 0) damaged(index, "is not whole CD frames");
    const std::size_t sectorsSize = std::size_t{frames} * sectorBytes, subcodeSize = std::size_t{frames} * subcodeBytes;
    Decoded sectors, subcode;
    std::size_t eccBytes = 0;
    // FLAC hunks have no flag bits and no length: the subcode's stream begins where the FLAC
    // frames end.
    if (codec == codecCdFlac) {
        // chd_cd_flac_compressor::blocksize: a quarter of the bytes, halved to
        // at most 2352 samples.
        std::uint32_t block = static_cast<std::uint32_t>(sectorsSize / 4);
        while (block > sectorBytes) block /= 2;
        // Two channels of 16-bit samples, four bytes each, so sectorsSize / 4 samples are asked
        // for. With 8 frames (18816 bytes) the block starts at 4704 and is halved once to 2352.
        sectors = d.flac(ByteSpan{in, size}, FlacStream{2, 16, 44100, block}, sectorsSize / 4);
        if (!sectors || sectors.bytes.size() != sectorsSize)
            damaged(index, "does not decode: FLAC: " + (sectors ? std::string("wrong length") : sectors.error));
        // The samples are kept most significant byte first in the frame.
        for (std::size_t i = 0; i + 1 < sectorsSize; i += 2) std::swap(sectors.bytes[i], sectors.bytes[i + 1]);
        // consumed says where the FLAC frames ended; the subcode's deflate stream starts there.
        if (sectors.consumed > size) damaged(index, "does not decode: FLAC runs past the hunk");
        subcode = whole(d.inflate(ByteSpan{in + sectors.consumed, size - sectors.consumed}, subcodeSize), subcodeSize,
                        "subcode deflate");
    } else {
        // One flag bit a frame, rounded up: 8 frames take 1 byte, 9 take 2.
        eccBytes = (frames + 7) / 8;
        // Hunks under 64 KiB store the sectors' stream length in 2 bytes, so 8-frame hunks of
        // 19584 bytes have a 3-byte header.
        const std::size_t lengthBytes = hunkBytes_ < 65536 ? 2 : 3;
        const std::size_t headerBytes = eccBytes + lengthBytes;
        if (size < headerBytes) damaged(index, "is shorter than its header");
        std::size_t baseLength = std::size_t{in[eccBytes]} << 8 | in[eccBytes + 1];
        if (lengthBytes == 3) baseLength = baseLength << 8 | in[eccBytes + 2];
        // Checked before the spans are made, so neither reaches past the hunk.
        if (baseLength > size - headerBytes) damaged(index, "says its sectors take more bytes than it has");
        const ByteSpan base{in + headerBytes, baseLength};
        const ByteSpan rest{in + headerBytes + baseLength, size - headerBytes - baseLength};
        if (codec == codecCdZlib) {
            sectors = whole(d.inflate(base, sectorsSize), sectorsSize, "deflate");
            subcode = whole(d.inflate(rest, subcodeSize), subcodeSize, "subcode deflate");
        } else if (codec == codecCdLzma) {
            sectors = whole(d.lzma(base, LzmaProperties{3, 0, 2, lzmaDictionary(static_cast<std::uint32_t>(sectorsSize))},
                                   sectorsSize),
                            sectorsSize, "LZMA");
            subcode = whole(d.inflate(rest, subcodeSize), subcodeSize, "subcode deflate");
        } else {
            sectors = whole(d.zstd(base, sectorsSize), sectorsSize, "zstd");
            subcode = whole(d.zstd(rest, subcodeSize), subcodeSize, "subcode zstd");
        }
    }
    // Puts the two streams back together frame by frame: 2352 bytes of sector, then its 96 bytes
    // of subcode.
    for (std::uint32_t f = 0; f < frames; ++f) {
        std::uint8_t* frame = out + std::size_t{f} * frameBytes;
        std::memcpy(frame, &sectors.bytes[std::size_t{f} * sectorBytes], sectorBytes);
        std::memcpy(frame + sectorBytes, &subcode.bytes[std::size_t{f} * subcodeBytes], subcodeBytes);
        // Bit f of the flags, least significant first in each byte; FLAC hunks (eccBytes 0) are
        // left as decoded.
        if (eccBytes != 0 && (in[f / 8] >> (f % 8) & 1) != 0) {
            // Sync and parity put back (cdrom.cpp, ecc_generate): over the
            // header as it stands, or zeros in its place in Mode 2 (ecc_source_byte).
            static const std::uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
            std::memcpy(frame, sync, 12);
            // The header is saved and written back after, so only the sync and parity change.
            std::uint8_t header[4];
            std::memcpy(header, frame + 12, 4);
            if (header[3] == 2) std::memset(frame + 12, 0, 4);
            writeEccParity(frame);
            std::memcpy(frame + 12, header, 4);
        }
    }
}

// Fills `out` with hunk `index` as its map entry gives it, reading compressed bytes into the
// caller's `buffer`, so the worker thread and hunk() each use their own, then compares the CRC of
// checked entries.
void ChdFile::decode(std::uint32_t index, const MapEntry& entry, std::uint8_t* out, std::vector<std::uint8_t>& buffer) {
    switch (entry.kind) {
    case compressed: {
        if (entry.length == 0) damaged(index, "is compressed into no bytes");
        buffer.resize(entry.length);
        if (!file_->readAt(entry.offset, buffer.data(), entry.length)) damaged(index, "cannot be read");
        // v3/v4 have only zlib; a v5 entry names a slot of the header's codecs.
        decodeWith(version_ == 5 ? codecs_[entry.codec] : codecZlib, index, buffer.data(), entry.length, out);
        break;
    }
    case stored:
        if (!file_->readAt(entry.offset, out, hunkBytes_)) damaged(index, "cannot be read");
        break;
    case mini:
        // v3/v4: the offset's 8 bytes repeated over the hunk.
        for (std::uint32_t i = 0; i < hunkBytes_; ++i) out[i] = static_cast<std::uint8_t>(entry.offset >> (56 - 8 * (i % 8)));
        break;
    // Zero and parent hunks return before the CRC: they have none here, and a parent's read goes
    // through its own decode and checks.
    case zeros:
        std::memset(out, 0, hunkBytes_);
        return;
    case parentHunk:
        // Parent reads go through the parent's own read and cache, so a unit offset not on a hunk
        // boundary may span two of its hunks.
        parent_->read(entry.offset * hunkBytes_, out, hunkBytes_);
        return;
    case parentUnits:
        parent_->read(entry.offset * unitBytes_, out, hunkBytes_);
        return;
    default:
        damaged(index, "has no kind");
    }
    // Entries with checked false, such as stored hunks of a raw v5 map or v3/v4 hunks flagged 10h,
    // skip the check.
    if (!entry.checked) return;
    if (version_ == 5) {
        if (crc16Ccitt(out, hunkBytes_) != entry.check) damaged(index, "does not match its CRC-16");
    } else if (crc32Of(out, hunkBytes_) != entry.check) {
        damaged(index, "does not match its CRC-32");
    }
}

// Returns hunk `index` decoded, from a cache of eight evicted least recently used; the bytes may
// change at any later call that misses.
const std::uint8_t* ChdFile::hunk(std::uint32_t index) {
    if (index >= hunkCount_) throw DiscError(name_ + ": hunk " + std::to_string(index) + " is past the last one");
    // While hashing, earlier hunks are fed first so the digest stays in order: reading hunk 10
    // with 3 hashed decodes and hashes 3 to 9 first.
    if (hashing_ && index > hashedHunks_) feedHash(index);
    for (Cached& cached : cache_)
        if (cached.index == index && !cached.bytes.empty()) {
            cached.used = ++uses_;
            // A hit may also be the worker's next hunk; taking and dropping it keeps the worker's
            // count in step, and any error it carries is ignored because the cached bytes are
            // used.
            try {
                takeAhead(index, nullptr);  // decoded again ahead: dropped
            } catch (const DiscError&) {
            }
            hashHunk(index, cached.bytes.data());
            return cached.bytes.data();
        }
    // A few hunks: a sector's neighbours and the directory's, never a disc.
    constexpr std::size_t cacheHunks = 8;
    Cached* slot = nullptr;
    if (cache_.size() < cacheHunks) {
        cache_.emplace_back();
        slot = &cache_.back();
    } else {
        // The least recently used slot is the one with the smallest use count.
        slot = &*std::min_element(cache_.begin(), cache_.end(),
                                  [](const Cached& a, const Cached& b) { return a.used < b.used; });
    }
    slot->bytes.resize(hunkBytes_);
    slot->index = index;
    slot->used = ++uses_;
    try {
        // When the worker decoded this hunk its bytes are swapped in; otherwise it is decoded
        // here.
        if (!takeAhead(index, &slot->bytes)) decode(index, map_[index], slot->bytes.data(), compressedBuffer_);
    } catch (...) {
        // Emptied so a failed slot is never taken for a hit, since the hit test needs bytes.
        slot->bytes.clear();
        throw;
    }
    hashHunk(index, slot->bytes.data());
    return slot->bytes.data();
}

// Adds a hunk only when it is the next one due, so a hunk read twice or out of order counts once;
// the last hunk counts only up to logicalBytes_, e.g. 2080 of 19584 bytes.
void ChdFile::hashHunk(std::uint32_t index, const std::uint8_t* bytes) {
    if (!hashing_ || index != hashedHunks_) return;
    const std::uint64_t start = std::uint64_t{index} * hunkBytes_;
    hashing_->add(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(hunkBytes_, logicalBytes_ - start)));
    ++hashedHunks_;
}

// Copies `count` bytes from `offset`, one hunk at a time: 1000 bytes at 19000, with hunks of
// 19584, take 584 from hunk 0 and 416 from hunk 1.
void ChdFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    while (count > 0) {
        const std::uint32_t index = static_cast<std::uint32_t>(offset / hunkBytes_);
        const std::uint32_t within = static_cast<std::uint32_t>(offset % hunkBytes_);
        const std::size_t take = std::min<std::size_t>(count, hunkBytes_ - within);
        std::memcpy(out, hunk(index) + within, take);
        out += take, offset += take, count -= take;
    }
}

#ifdef TOLLIVAN_CHD_AHEAD
// Hunks in order from the first, at most `depth` decoded and not yet taken.
struct ChdFile::Ahead {
    // At most four decoded hunks wait; the worker blocks until one is taken.
    static constexpr std::size_t depth = 4;
    struct Hunk {
        std::uint32_t index = 0;
        std::vector<std::uint8_t> bytes;
        std::exception_ptr error;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Hunk> ready;
    // The index of the hunk at the front of ready, which takeAhead hands over next.
    std::uint32_t taken = 0;
    // Set by stopAhead; the worker leaves at its next wait.
    bool stop = false;
    std::thread worker;
};
#else
// Without the thread the struct is empty and takeAhead always returns false.
struct ChdFile::Ahead {};
#endif

// The worker uses this object, so it is stopped and joined before any member is destroyed.
ChdFile::~ChdFile() { stopAhead(); }

void ChdFile::stopAhead() {
#ifdef TOLLIVAN_CHD_AHEAD
    if (!ahead_) return;
    {
        std::lock_guard<std::mutex> hold(ahead_->lock);
        // Set under the lock so the worker's wait sees it.
        ahead_->stop = true;
    }
    ahead_->changed.notify_all();
    // Joined before reset, since the thread holds a pointer to Ahead.
    ahead_->worker.join();
    ahead_.reset();
#endif
}

// Hands over the worker's hunk when `index` is the next one it has in order, waiting if need be;
// false with no thread or an index out of step, and the caller then decodes it. A null `bytes`
// drops the hunk.
bool ChdFile::takeAhead(std::uint32_t index, std::vector<std::uint8_t>* bytes) {
#ifdef TOLLIVAN_CHD_AHEAD
    if (!ahead_) return false;
    std::unique_lock<std::mutex> hold(ahead_->lock);
    if (index != ahead_->taken) return false;
    // The worker pushes hunks from 0 in order, one for each take, so the front is hunk `taken`;
    // hunk() refuses indexes past the last, so one does come.
    ahead_->changed.wait(hold, [&] { return !ahead_->ready.empty(); });
    Ahead::Hunk hunk = std::move(ahead_->ready.front());
    ahead_->ready.pop_front();
    ++ahead_->taken;
    hold.unlock();
    // Wakes the worker, which waits while four hunks are ready.
    ahead_->changed.notify_all();
    // Raised only after the count has moved on, so the next hunk still comes from the worker.
    if (hunk.error) std::rethrow_exception(hunk.error);
    if (bytes != nullptr) bytes->swap(hunk.bytes);
    return true;
#else
    (void)index;
    (void)bytes;
    return false;
#endif
}

// Starts a SHA-1 over the data from hunk 0 and, where the thread is built in, a worker that
// decodes every hunk in order; a CHD with a parent, one already running, or one of a single hunk
// gets no worker.
void ChdFile::startHashing() {
    hashing_ = std::make_unique<Sha1>();
    hashedHunks_ = 0;
#ifdef TOLLIVAN_CHD_AHEAD
    // Hunks from a parent are read through its cache, on this thread only.
    if (parent_ || ahead_ || hunkCount_ < 2) return;
    ahead_ = std::make_unique<Ahead>();
    Ahead* ahead = ahead_.get();
    // Errors are stored with their hunk rather than thrown, so the worker goes on in order and
    // takeAhead raises each one at its turn.
    ahead->worker = std::thread([this, ahead] {
        std::vector<std::uint8_t> buffer;
        for (std::uint32_t index = 0; index < hunkCount_; ++index) {
            Ahead::Hunk hunk;
            hunk.index = index;
            hunk.bytes.resize(hunkBytes_);
            try {
                decode(index, map_[index], hunk.bytes.data(), buffer);
            } catch (...) {
                hunk.error = std::current_exception();
            }
            std::unique_lock<std::mutex> hold(ahead->lock);
            // Waits for room or for stop; a stopped worker leaves without pushing.
            ahead->changed.wait(hold, [&] { return ahead->stop || ahead->ready.size() < Ahead::depth; });
            if (ahead->stop) return;
            ahead->ready.push_back(std::move(hunk));
            hold.unlock();
            ahead->changed.notify_all();
        }
    });
#endif
}

// Hashes each hunk below `upTo` not yet hashed; one that fails with ChdHunkError is hashed as
// zeros so hashing goes on over the rest, while other errors pass up.
void ChdFile::feedHash(std::uint32_t upTo) {
    std::vector<std::uint8_t> zero;
    while (hashedHunks_ < upTo) {
        const std::uint32_t index = hashedHunks_;
        try {
            hunk(index);  // feeds it when it decodes
        } catch (const ChdHunkError&) {
        }
        // hashedHunks_ still at index means the hunk threw before hashHunk ran.
        if (hashedHunks_ == index) {
            zero.assign(hunkBytes_, 0);
            hashHunk(index, zero.data());
        }
    }
}

// Hashes any hunks left, stops the worker and compares the digest with the header's data SHA-1;
// true when no hash was started.
bool ChdFile::finishHashing() {
    if (!hashing_) return true;
    feedHash(hunkCount_);
    stopAhead();
    const Sha1Digest digest = hashing_->finish();
    hashing_.reset();
    return digest == dataSha1_;
}

}  // namespace tollivan
