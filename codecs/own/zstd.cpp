// Zstandard frames (RFC 8878): frames and skippable frames (3.1), blocks
// (3.1.1.2), literals with Huffman coding (3.1.1.3.1, 4.2), sequences with
// FSE coding (3.1.1.3.2, 4.1), repeat offsets (3.1.2.5) and the content
// checksum, XXH64 (3.1.1, with xxHash's description of XXH64).
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "codecs/own/own_common.h"
#include "codecs/own/own_decoders.h"

namespace tollivan {

namespace {

// Thrown from anywhere in decoding and caught only in OwnDecoders::zstd, which turns why into the
// refusal's text; a null why is how room() reports the output limit, and the catch then gives
// tooLong(limit) instead.
struct Damaged {
    const char* why;
};

// Bounds both a block's stored size and what one compressed block may regenerate; blockMaximum_ is
// the smaller of this and the frame's window.
constexpr std::size_t kBlockMaximum = 128 * 1024;
constexpr const char* kNotItsSize = "damaged zstd frame: not the size its header gives";
constexpr const char* kSequenceBits = "damaged zstd frame: sequences leave bits or read past their start";
// The largest window the reference decoder takes by default (2^27 + 1).
constexpr std::uint64_t kWindowLimit = (std::uint64_t{1} << 27) + 1;

// damaged() and require() give the generic message for structural checks; failures that need a
// clearer message throw Damaged directly.
void damaged() { throw Damaged{"damaged zstd frame"}; }
void require(bool condition) {
    if (!condition) damaged();
}

// Reads n bytes (0 to 8) as a little-endian value; with n == 0 the loop does nothing and 0 comes
// back, which frame() relies on when the header has no content size field.
std::uint64_t little(const std::uint8_t* p, unsigned n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (n == 8) {
        std::uint64_t value = 0;
        std::memcpy(&value, p, 8);
        return value;
    }
#endif
    std::uint64_t value = 0;
    for (unsigned i = 0; i < n; ++i) value |= std::uint64_t{p[i]} << (8 * i);
    return value;
}

// Index of the highest set bit: 1 gives 0, 5 gives 2, 128 gives 7. A zero value also gives 0, so
// callers keep zero out where it would matter.
unsigned highBit(std::uint32_t value) {  // value != 0
    unsigned bit = 0;
    while (value >>= 1) ++bit;
    return bit;
}

// XXH64 with seed 0.
std::uint64_t xxh64(const std::uint8_t* p, std::size_t n) {
    // Inputs of 32 bytes or more go through four lanes that each take every fourth 8-byte word,
    // then are merged; what is left is folded in as 8-byte, 4-byte and single-byte pieces, and the
    // avalanche steps at the end mix the bits. frame() compares only the low 32 bits.
    constexpr std::uint64_t P1 = 11400714785074694791ull, P2 = 14029467366897019727ull, P3 = 1609587929392839161ull,
                            P4 = 9650029242287828579ull, P5 = 2870177450012600261ull;
    // r is between 1 and 31 in every use here, so neither shift reaches 64.
    const auto rotl = [](std::uint64_t x, unsigned r) { return (x << r) | (x >> (64 - r)); };
    const auto round = [&](std::uint64_t acc, std::uint64_t input) { return rotl(acc + input * P2, 31) * P1; };
    const std::uint8_t* end = p + n;
    std::uint64_t h = 0;
    if (n >= 32) {
        // The lane seeds for seed 0; 0 - P1 wraps modulo 2^64.
        std::uint64_t v1 = P1 + P2, v2 = P2, v3 = 0, v4 = 0 - P1;
        for (; end - p >= 32; p += 32) {
            v1 = round(v1, little(p, 8));
            v2 = round(v2, little(p + 8, 8));
            v3 = round(v3, little(p + 16, 8));
            v4 = round(v4, little(p + 24, 8));
        }
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        for (const std::uint64_t v : {v1, v2, v3, v4}) h = (h ^ round(0, v)) * P1 + P4;
    } else {
        h = P5;
    }
    // n is the whole input length, not the tail left after the lanes.
    h += n;
    for (; end - p >= 8; p += 8) h = rotl(h ^ round(0, little(p, 8)), 27) * P1 + P4;
    if (end - p >= 4) {
        h = rotl(h ^ (little(p, 4) * P1), 23) * P2 + P3;
        p += 4;
    }
    // The byte is promoted and the product taken modulo 2^64.
    for (; p < end; ++p) h = rotl(h ^ (*p * P5), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

// A bitstream read backwards (4.1, 4.2.2): from the last byte, whose highest
// set bit marks where it starts; values most significant bit first. Past its
// beginning it reads zeros, and remaining() goes below zero.
class BackwardBits {
public:
    // The last byte must be nonzero because its highest set bit is the end marker. remaining_
    // counts the bits below the marker: two bytes ending in 0x05 give 16 - 8 + 2 = 10 readable
    // bits, all of byte 0 and the two bits under the marker.
    BackwardBits(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
        require(size != 0 && data[size - 1] != 0);
        remaining_ = static_cast<std::int64_t>(size * 8) - 8 + static_cast<std::int64_t>(highBit(data[size - 1]));
    }
    // Returns the n bits just below position remaining_, highest first, without moving. When fewer
    // than n are left, the ones that exist are shifted up and zeros fill the low end: with 0b101
    // left, peek(5) gives 0b10100.
    std::uint32_t peek(unsigned n) const {
        if (n == 0) return 0;
        const std::int64_t low = remaining_ - n;
        if (low >= 0) return extract(static_cast<std::size_t>(low), n);
        if (remaining_ <= 0) return 0;
        return extract(0, static_cast<unsigned>(remaining_)) << (-low);
    }
    // May take remaining_ below zero; callers look at remaining() to tell a stream that over-read.
    void skip(unsigned n) { remaining_ -= n; }
    std::uint32_t read(unsigned n) {
        const std::uint32_t value = peek(n);
        skip(n);
        return value;
    }
    std::int64_t remaining() const { return remaining_; }

private:
    // Takes n bits starting at a bit position counted from bit 0 of byte 0. Near the buffer's end
    // the 64-bit window is built byte by byte so nothing past size_ is read; a shift of at most 7
    // plus n of at most 32 fits in the word.
    std::uint32_t extract(std::size_t position, unsigned n) const {  // n <= 32
        const std::size_t byte = position >> 3;
        std::uint64_t word = 0;
        if (byte + 8 <= size_) {
            word = little(data_ + byte, 8);
        } else {
            for (std::size_t i = 0; byte + i < size_; ++i) word |= std::uint64_t{data_[byte + i]} << (8 * i);
        }
        return static_cast<std::uint32_t>((word >> (position & 7)) & ((std::uint64_t{1} << n) - 1));
    }

    const std::uint8_t* data_;
    std::size_t size_;
    // Unread bits below the current position; signed so that reading past the start shows as a
    // negative count.
    std::int64_t remaining_ = 0;
};

// An FSE decoding table (4.1.1).
struct FseEntry {
    // The symbol a state decodes to, and how the next state is formed: baseline plus the next
    // `bits` bits of the stream.
    std::uint16_t baseline = 0;
    std::uint8_t bits = 0;
    std::uint8_t symbol = 0;
};
// entries holds 2^accuracyLog states. The RLE mode builds accuracyLog 0 with one entry whose bits
// are 0, so each update reads nothing and the state stays 0.
struct FseTable {
    unsigned accuracyLog = 0;
    std::vector<FseEntry> entries;
};

// counts holds one normalized count per symbol, -1 meaning "less than 1", which gets a single
// cell; the positive counts must fill the remaining cells. Symbols are spread over the table by a
// fixed step, then each cell gets its bits and baseline.
FseTable buildFse(const std::vector<std::int16_t>& counts, unsigned accuracyLog) {
    const std::uint32_t size = 1u << accuracyLog;
    FseTable table;
    table.accuracyLog = accuracyLog;
    table.entries.assign(size, FseEntry{});
    // next[s] starts at the symbol's count and rises by one per cell of that symbol, giving the
    // state numbers count to 2*count - 1 that bits and baseline come from.
    std::vector<std::uint32_t> next(counts.size(), 0);
    // "Less than 1" symbols take the last cells.
    std::uint32_t high = size - 1;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] == -1) {
            table.entries[high--].symbol = static_cast<std::uint8_t>(s);
            next[s] = 1;
        } else {
            next[s] = static_cast<std::uint32_t>(counts[s]);
        }
    }
    // For 64 cells, 32 + 8 + 3 = 43; for 32 cells, 16 + 4 + 3 = 23. The step is odd and the size a
    // power of two, so the walk visits every cell once before coming back to 0.
    const std::uint32_t step = (size >> 1) + (size >> 3) + 3;
    const std::uint32_t mask = size - 1;
    std::uint32_t position = 0;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        for (int i = 0; i < counts[s]; ++i) {
            table.entries[position].symbol = static_cast<std::uint8_t>(s);
            // Cells above high belong to the less-than-1 symbols and are passed over.
            do position = (position + step) & mask;
            while (position > high);
        }
    }
    // The walk ends at 0 only when the positive counts filled exactly the cells below high.
    require(position == 0);
    for (std::uint32_t u = 0; u < size; ++u) {
        FseEntry& entry = table.entries[u];
        // Worked case, 64 cells and a symbol of count 3: state 3 gives bits 6 - 1 = 5 and baseline
        // 96 - 64 = 32; state 4 gives bits 4, baseline 0; state 5 gives bits 4, baseline 16. The
        // three cells cover next states 32 to 63, 0 to 15 and 16 to 31. A -1 symbol has state 1,
        // so it reads accuracyLog bits from baseline 0.
        const std::uint32_t state = next[entry.symbol]++;
        entry.bits = static_cast<std::uint8_t>(accuracyLog - highBit(state));
        entry.baseline = static_cast<std::uint16_t>((state << entry.bits) - size);
    }
    return table;
}

// 4.1.1: the table description, read forward, least significant bit first.
// Returns the bytes it took.
std::size_t readFseDescription(const std::uint8_t* data, std::size_t size, unsigned maxLog, unsigned maxSymbol,
                               FseTable& table) {
    // Bits are taken least significant first; past size the reads give zeros, and the check on
    // taken below refuses such a description.
    std::size_t bitPosition = 0;
    const auto read = [&](unsigned n) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < n; ++i, ++bitPosition) {
            const std::size_t byte = bitPosition >> 3;
            const unsigned bit = byte < size ? (data[byte] >> (bitPosition & 7)) & 1u : 0;
            value |= bit << i;
        }
        return value;
    };
    // Four bits give accuracy logs 5 to 20, then limited by maxLog.
    const unsigned accuracyLog = read(4) + 5;
    require(accuracyLog <= maxLog);
    std::vector<std::int16_t> counts;
    // The probability still to hand out, plus one, so the loop stops at 1 rather than 0.
    int remaining = (1 << accuracyLog) + 1;
    int threshold = 1 << accuracyLog;
    unsigned bits = accuracyLog + 1;
    while (remaining > 1) {
        require(counts.size() <= maxSymbol);
        // Values below max fit in bits - 1 bits; the rest need one more. For accuracy log 6 at the
        // start: remaining 65, threshold 64, bits 7, max 128 - 1 - 65 = 62; six bits give 0 to 61
        // directly, and a 7-bit read of 62, 63, 126 or 127 gives 62, 63, 64 or 65.
        const int max = 2 * threshold - 1 - remaining;
        const std::size_t start = bitPosition;
        int value = static_cast<int>(read(bits - 1));
        if (value >= max) {
            bitPosition = start;
            value = static_cast<int>(read(bits));
            if (value >= threshold) value -= max;
        }
        // A value of 0 is a count of -1 (less than 1), which still uses up 1; a value of 1 is a
        // count of 0.
        const int count = value - 1;
        remaining -= count < 0 ? -count : count;
        counts.push_back(static_cast<std::int16_t>(count));
        require(remaining >= 1);
        // After a zero count, each 2-bit flag adds that many more zero counts, and a flag of 3
        // means another flag follows.
        if (count == 0) {  // a run of zero probabilities: 2-bit repeat flags
            for (;;) {
                const unsigned repeat = read(2);
                for (unsigned i = 0; i < repeat; ++i) {
                    require(counts.size() <= maxSymbol);
                    counts.push_back(0);
                }
                if (repeat != 3) break;
            }
        }
        // The field narrows as remaining drops, since no later value can exceed it.
        while (remaining < threshold) {
            --bits;
            threshold >>= 1;
        }
    }
    require(remaining == 1);
    // Rounded up to whole bytes; a description that needed bits past size is refused here.
    const std::size_t taken = (bitPosition + 7) / 8;
    require(taken <= size);
    table = buildFse(counts, accuracyLog);
    return taken;
}

// 4.2.1: Huffman weights to a table indexed by the next Max_Number_of_Bits bits.
struct HuffmanEntry {
    // symbol is the decoded byte and bits its code length; the table is indexed by the next
    // maxBits bits.
    std::uint8_t symbol = 0;
    std::uint8_t bits = 0;
};
// maxBits of 0 means no table has been read in this frame yet, which treeless literals refuse.
struct HuffmanTable {
    unsigned maxBits = 0;
    std::vector<HuffmanEntry> entries;
};

// Returns the bytes the description took.
std::size_t readHuffmanTable(const std::uint8_t* data, std::size_t size, HuffmanTable& table) {
    // Weights come either FSE-coded or four bits apiece, the last weight is derived, and then the
    // lookup table is filled.
    require(size >= 1);
    const unsigned header = data[0];
    std::vector<std::uint8_t> weights;
    std::size_t taken = 0;
    // A header under 128 is the byte size of the FSE-coded weights that follow it.
    if (header < 128) {  // 4.2.1.2: FSE-coded weights, two interleaved states
        taken = 1 + header;
        require(taken <= size);
        FseTable fse;
        // Those bytes hold the FSE description, accuracy log 6 at most, then a backward bitstream.
        const std::size_t description = readFseDescription(data + 1, header, 6, 255, fse);
        BackwardBits bits(data + 1 + description, header - description);
        const std::uint32_t mask = (1u << fse.accuracyLog) - 1;
        // Two states are read in turn and then alternate, each emitting a weight before its
        // update; when an update reads past the stream's start, the other state's symbol is the
        // final weight.
        std::uint32_t states[2] = {bits.read(fse.accuracyLog) & mask, bits.read(fse.accuracyLog) & mask};
        for (unsigned turn = 0;; turn ^= 1) {
            require(weights.size() <= 253);
            const FseEntry& entry = fse.entries[states[turn]];
            weights.push_back(entry.symbol);
            states[turn] = entry.baseline + bits.read(entry.bits);
            if (bits.remaining() < 0) {
                weights.push_back(fse.entries[states[turn ^ 1]].symbol);
                break;
            }
        }
    } else {  // 4.2.1.1: 4 bits a weight
        // A header of 128 + n gives n weights, two a byte, high nibble first: header 130 gives 3
        // weights in 2 bytes, so taken is 3.
        const unsigned count = header - 127;
        taken = 1 + (count + 1) / 2;
        require(taken <= size);
        for (unsigned i = 0; i < count; ++i) weights.push_back(static_cast<std::uint8_t>((data[1 + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15));
    }
    // The last weight is implied: the one that fills a power of two.
    std::uint32_t total = 0;
    for (const std::uint8_t weight : weights) {
        require(weight <= 12);  // the reference decoder's table holds 12 bits
        // A weight w adds 2^(w-1); weight 0 symbols get no code.
        if (weight != 0) total += (1u << weight) >> 1;
    }
    require(total != 0);
    // Worked case, weights {2, 1, 1}: total 2 + 1 + 1 = 4, maxBits 3, rest 8 - 4 = 4, a power of
    // two, so the implied last weight is highBit(4) + 1 = 3.
    const unsigned maxBits = highBit(total) + 1;
    require(maxBits <= 12);
    const std::uint32_t rest = (1u << maxBits) - total;
    // rest is never 0, since 2^maxBits is above total; it must be a power of two to be one
    // symbol's weight.
    require((rest & (rest - 1)) == 0);
    weights.push_back(static_cast<std::uint8_t>(highBit(rest) + 1));
    require(weights.size() <= 256);
    // The codes of weight 1 (the longest) come in pairs, at least one.
    unsigned ones = 0;
    for (const std::uint8_t weight : weights) ones += weight == 1 ? 1 : 0;
    require(ones >= 2 && ones % 2 == 0);
    table.maxBits = maxBits;
    table.entries.assign(std::size_t{1} << maxBits, HuffmanEntry{});
    std::size_t position = 0;
    // Fills by rising weight, then by symbol; a symbol of weight w takes 2^(w-1) consecutive
    // cells, every index whose top bits are its code. For weights {2, 1, 1, 3}: symbols 1 and 2
    // take cells 0 and 1 with 3 bits, symbol 0 cells 2 and 3 with 2 bits, symbol 3 cells 4 to 7
    // with 1 bit.
    for (unsigned weight = 1; weight <= maxBits; ++weight) {
        for (std::size_t s = 0; s < weights.size(); ++s) {
            if (weights[s] != weight) continue;
            const std::size_t span = std::size_t{1} << (weight - 1);
            for (std::size_t i = 0; i < span; ++i)
                table.entries[position + i] = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(maxBits + 1 - weight)};
            position += span;
        }
    }
    return taken;
}

// Peeks maxBits (zero-padded near the stream's start), looks up the symbol, skips only its code
// length; the stream must end exactly at its start.
void decodeHuffmanStream(const HuffmanTable& table, const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                         std::size_t count) {
    BackwardBits bits(data, size);
    for (std::size_t i = 0; i < count; ++i) {
        const HuffmanEntry& entry = table.entries[bits.peek(table.maxBits)];
        out[i] = entry.symbol;
        bits.skip(entry.bits);
    }
    require(bits.remaining() == 0);
}

// 3.1.1.3.2.1.1: the codes' baselines and extra bits.
constexpr std::uint32_t kLiteralBase[36] = {0,  1,  2,  3,  4,   5,   6,   7,   8,    9,    10,   11,
                                            12, 13, 14, 15, 16,  18,  20,  22,  24,   28,   32,   40,
                                            48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
// A literal length is its code's base plus that many extra bits: code 20 is 24 plus 2 bits, 24 to
// 27.
constexpr std::uint8_t kLiteralExtra[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  1,  1,
                                            1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::uint32_t kMatchBase[53] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13,  14,   15,   16,   17,   16 + 2,
                                          19, 20, 21, 22, 23, 24, 25, 26, 27,  28,  29,  30,   31,   32,   33,   34,
                                          35, 37, 39, 41, 43, 47, 51, 59, 67,  83,  99,  131,  259,  515,  1027, 2051,
                                          4099, 8195, 16387, 32771, 65539};
// Likewise for match lengths, which start at 3: code 36 is 43 plus 2 bits, 43 to 46.
constexpr std::uint8_t kMatchExtra[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// 3.1.1.3.2.2: the predefined distributions.
const FseTable& predefined(unsigned kind) {
    // Indexed as repeatTables_ is: literal lengths with log 6, offsets with log 5, match lengths
    // with log 6; built once, on first use.
    static const FseTable tables[3] = {
        buildFse({4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1,
                  -1, -1, -1, -1},
                 6),
        buildFse({1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1}, 5),
        buildFse({1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1},
                 6)};
    return tables[kind];
}

// Appends each frame's content to out_, which all frames of the input share. frame() resets the
// per-frame state; repeats_, literals_, huffman_ and repeatTables_ carry from block to block
// within one frame.
class FrameDecoder {
public:
    // limit caps the bytes out_ may hold over all frames; room() applies it.
    FrameDecoder(std::vector<std::uint8_t>& out, std::size_t limit) : out_(out), limit_(limit) {}

    // One frame from `p` (after its magic number); returns its end.
    const std::uint8_t* frame(const std::uint8_t* p, const std::uint8_t* end) {
        // 3.1.1.1: the frame header.
        if (p == end) cutShort();
        // Bits 7-6 select the content size field, bit 5 single segment, bit 2 checksum, bit 3
        // reserved, bits 1-0 the dictionary ID's size.
        const unsigned descriptor = *p++;
        const unsigned sizeFlag = descriptor >> 6;
        const bool singleSegment = (descriptor & 0x20) != 0;
        const bool checksum = (descriptor & 0x04) != 0;
        require((descriptor & 0x08) == 0);  // reserved
        static constexpr unsigned kDictionaryBytes[4] = {0, 1, 2, 4};
        static constexpr unsigned kSizeBytes[4] = {0, 2, 4, 8};
        const unsigned dictionaryBytes = kDictionaryBytes[descriptor & 3];
        // Size flag 0 means a 1-byte size for a single-segment frame and no size at all otherwise.
        const unsigned sizeBytes = sizeFlag == 0 && singleSegment ? 1 : kSizeBytes[sizeFlag];
        // Checks every header byte at once, so the reads below need no bounds checks of their own.
        if (static_cast<std::size_t>(end - p) < (singleSegment ? 0u : 1u) + dictionaryBytes + sizeBytes) cutShort();
        std::uint64_t window = 0;
        if (!singleSegment) {
            // Window descriptor byte 0x12: exponent 2, mantissa 2, base 4096, window 4096 + 512 *
            // 2 = 5120.
            const unsigned exponent = *p >> 3;
            const unsigned mantissa = *p & 7;
            ++p;
            const std::uint64_t base = std::uint64_t{1} << (10 + exponent);
            window = base + (base / 8) * mantissa;
        }
        if (dictionaryBytes != 0) {
            // No dictionaries here: a frame that needs one cannot be read.
            if (little(p, dictionaryBytes) != 0) throw Damaged{"zstd frame needs a dictionary"};
            p += dictionaryBytes;
        }
        bool sizeKnown = sizeBytes != 0;
        // Two-byte sizes are stored less 256, so a field of 0 means 256.
        std::uint64_t contentSize = little(p, sizeBytes) + (sizeBytes == 2 ? 256 : 0);
        p += sizeBytes;
        // Single-segment frames have no window byte; the window is the content size.
        if (singleSegment) window = contentSize;
        if (window > kWindowLimit) throw Damaged{"zstd frame needs a window over 128 MiB"};
        window_ = window;
        // A window of 5120 limits each block to 5120 bytes.
        blockMaximum_ = static_cast<std::size_t>(std::min<std::uint64_t>(window, kBlockMaximum));
        // Matches and the checksum look only at this frame's output.
        frameStart_ = out_.size();
        // Clearing the tables makes the repeat and treeless modes fail in a frame's first block.
        repeats_ = {1, 4, 8};
        huffman_.maxBits = 0;
        for (auto& table : repeatTables_) table.entries.clear();

        // 3.1.1.2: blocks.
        for (bool last = false; !last;) {
            if (end - p < 3) cutShort();
            // Bit 0 marks the last block, bits 1-2 its type (raw, RLE, compressed, reserved), the
            // rest its size: 0x000021 is a last raw block of 4 bytes.
            const std::uint32_t header = static_cast<std::uint32_t>(little(p, 3));
            p += 3;
            last = (header & 1) != 0;
            const unsigned type = (header >> 1) & 3;
            const std::size_t size = header >> 3;
            require(type != 3 && size <= blockMaximum_);
            // An RLE block stores one byte, to be repeated size times.
            const std::size_t stored = type == 1 ? 1 : size;
            if (static_cast<std::size_t>(end - p) < stored) cutShort();
            if (type == 0) {
                room(size);
                out_.insert(out_.end(), p, p + size);
            } else if (type == 1) {
                room(size);
                out_.insert(out_.end(), size, *p);
            } else if (size != 0) {  // libzstd takes an empty compressed block as empty
                compressedBlock(p, size);
            }
            p += stored;
        }
        // With a known content size, the frame's output must match it exactly.
        if (sizeKnown && out_.size() - frameStart_ != contentSize) throw Damaged{kNotItsSize};
        if (checksum) {
            if (end - p < 4) cutShort();
            const std::uint64_t hash = xxh64(out_.data() + frameStart_, out_.size() - frameStart_);
            // Only the low 32 bits of XXH64 over this frame's output are stored.
            if (little(p, 4) != (hash & 0xFFFFFFFFu)) throw Damaged{"zstd frame's checksum does not match"};
            p += 4;
        }
        return p;
    }

private:
    [[noreturn]] static void cutShort() { throw Damaged{"zstd frame cut short"}; }
    void room(std::size_t more) {
        // Comparing with what is left avoids the sum out_.size() + more; the null why tells
        // OwnDecoders::zstd to report the limit.
        if (more > limit_ - out_.size()) throw Damaged{nullptr};
    }

    // Decodes the literals section, the sequences header and three tables, then each sequence
    // appends literals and copies a match; literals left after the last sequence go at the end.
    // blockStart keeps the block's output within blockMaximum_.
    void compressedBlock(const std::uint8_t* block, std::size_t size) {
        const std::uint8_t* end = block + size;
        const std::size_t blockStart = out_.size();
        const std::uint8_t* p = literals(block, end);
        // 3.1.1.3.2.1: the sequences section header.
        require(p < end);
        // Below 128 one byte; 128 to 254 start two bytes, so 0x81 0x05 is 256 + 5 = 261; 255
        // starts three, 0x7F00 plus a 16-bit little-endian value.
        std::size_t count = *p++;
        if (count >= 128) {
            if (count == 255) {
                require(end - p >= 2);
                count = p[0] + (std::size_t{p[1]} << 8) + 0x7F00;
                p += 2;
            } else {
                require(end - p >= 1);
                count = ((count - 128) << 8) + *p++;
            }
        }
        // Without sequences the block is just its literals.
        if (count == 0) {
            require(p == end);
            append(literals_.data(), literals_.size(), blockStart);
            return;
        }
        require(p < end);
        // Bits 7-6, 5-4 and 3-2 choose the mode for literal lengths, offsets and match lengths:
        // predefined, RLE of one symbol byte, an FSE description, or this frame's previous table.
        const unsigned modes = *p++;  // its 2 reserved bits left unread, as libzstd 1.5.4 leaves them
        // Literal lengths, offsets, match lengths: 35, 31 and 52 codes at most,
        // accuracy logs of 9, 8 and 9 at most.
        static constexpr unsigned kMaxSymbol[3] = {35, 31, 52};
        static constexpr unsigned kMaxLog[3] = {9, 8, 9};
        static constexpr unsigned kShift[3] = {6, 4, 2};
        for (unsigned kind = 0; kind < 3; ++kind) {
            FseTable& table = repeatTables_[kind];
            switch ((modes >> kShift[kind]) & 3) {
            case 0: table = predefined(kind); break;
            case 1:
                require(p < end && *p <= kMaxSymbol[kind]);
                table.accuracyLog = 0;
                table.entries.assign(1, FseEntry{0, 0, *p++});
                break;
            case 2: p += readFseDescription(p, static_cast<std::size_t>(end - p), kMaxLog[kind], kMaxSymbol[kind], table); break;
            default: require(!table.entries.empty()); break;
            }
        }
        const FseTable& literalLengths = repeatTables_[0];
        const FseTable& offsets = repeatTables_[1];
        const FseTable& matchLengths = repeatTables_[2];
        // Keeping offset codes at 31 or less keeps 1 << symbol and its extra bits within 32 bits.
        for (const FseEntry& entry : offsets.entries) require(entry.symbol <= 31);

        // 3.1.1.3.2.2: the sequences' bitstream, read backwards.
        BackwardBits bits(p, static_cast<std::size_t>(end - p));
        // Initial states come in this order, each taking its table's accuracyLog bits.
        std::uint32_t literalState = bits.read(literalLengths.accuracyLog);
        std::uint32_t offsetState = bits.read(offsets.accuracyLog);
        std::uint32_t matchState = bits.read(matchLengths.accuracyLog);
        std::size_t literalPosition = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const FseEntry& l = literalLengths.entries[literalState];
            const FseEntry& o = offsets.entries[offsetState];
            const FseEntry& m = matchLengths.entries[matchState];
            // Extra bits are read offset, match length, literal length. Offset code 5 with bits
            // 0b00110 gives 32 + 6 = 38, a new offset of 35; values 1 to 3 are repeat codes.
            const std::uint64_t offsetValue = (std::uint64_t{1} << o.symbol) + bits.read(o.symbol);
            const std::size_t matchLength = kMatchBase[m.symbol] + bits.read(kMatchExtra[m.symbol]);
            const std::size_t literalLength = kLiteralBase[l.symbol] + bits.read(kLiteralExtra[l.symbol]);
            // Read past the start of their bits, the sequences are damaged
            // whatever the values read there say.
            if (bits.remaining() < 0) throw Damaged{kSequenceBits};
            // Sequences with no literals shift what a repeat code means.
            const std::uint64_t offset = resolveOffset(offsetValue, literalLength == 0);
            // States update in the order literal, match, offset; the last sequence has no update,
            // so its bits must close the stream.
            if (i + 1 < count) {
                literalState = l.baseline + bits.read(l.bits);
                matchState = m.baseline + bits.read(m.bits);
                offsetState = o.baseline + bits.read(o.bits);
            }
            require(literalLength <= literals_.size() - literalPosition);
            append(literals_.data() + literalPosition, literalLength, blockStart);
            literalPosition += literalLength;
            require(offset <= out_.size() - frameStart_ && offset <= window_);
            require(matchLength <= blockMaximum_ - (out_.size() - blockStart));
            room(matchLength);
            const std::size_t at = out_.size();
            const std::size_t from = at - static_cast<std::size_t>(offset);
            out_.resize(at + matchLength);
            std::uint8_t* bytes = out_.data();
            // Copies byte by byte so a match may overlap what it writes: offset 1, length 5
            // repeats the last byte five times. bytes is taken after resize, which may move the
            // buffer.
            for (std::size_t k = 0; k < matchLength; ++k) bytes[at + k] = bytes[from + k];
        }
        // The sequences take all their bits, and none past their start.
        if (bits.remaining() != 0) throw Damaged{kSequenceBits};
        // Literals past the last sequence end the block.
        append(literals_.data() + literalPosition, literals_.size() - literalPosition, blockStart);
    }

    // 3.1.2.5
    std::uint64_t resolveOffset(std::uint64_t value, bool noLiterals) {
        // A value over 3 pushes a new offset onto the history. Otherwise index 1 to 3 picks from
        // it and index 4, value 3 with no literals, means the newest less one. From {1, 4, 8},
        // value 2 with literals, or value 1 without, gives index 2: history {4, 1, 8}, offset 4.
        if (value > 3) {
            repeats_ = {value - 3, repeats_[0], repeats_[1]};
            return repeats_[0];
        }
        const unsigned index = static_cast<unsigned>(value) + (noLiterals ? 1 : 0);
        if (index == 1) return repeats_[0];
        if (index == 2) {
            repeats_ = {repeats_[1], repeats_[0], repeats_[2]};
        } else if (index == 3) {
            repeats_ = {repeats_[2], repeats_[0], repeats_[1]};
        } else {
            // The newest less one must stay at least 1.
            require(repeats_[0] > 1);
            repeats_ = {repeats_[0] - 1, repeats_[0], repeats_[1]};
        }
        return repeats_[0];
    }

    // Each addition keeps the block within blockMaximum_ and the total within the limit.
    void append(const std::uint8_t* data, std::size_t n, std::size_t blockStart) {
        require(n <= blockMaximum_ - (out_.size() - blockStart));
        room(n);
        out_.insert(out_.end(), data, data + n);
    }

    // 3.1.1.3.1: the literals section; returns where the sequences begin.
    const std::uint8_t* literals(const std::uint8_t* p, const std::uint8_t* end) {
        require(p < end);
        // Bits 1-0 give the type (raw, RLE, Huffman, treeless Huffman), bits 3-2 the size format.
        const unsigned type = *p & 3;
        const unsigned format = (*p >> 2) & 3;
        const std::size_t available = static_cast<std::size_t>(end - p);
        if (type < 2) {  // raw or RLE
            std::size_t regenerated = 0;
            unsigned headerSize = 1;
            // Formats 0 and 2 hold a 5-bit size in one byte, 1 a 12-bit size in two, 3 a 20-bit
            // size in three: raw bytes 0x44 0x02 give 4 + (2 << 4) = 36.
            if ((format & 1) == 0) {
                regenerated = *p >> 3;
            } else if (format == 1) {
                headerSize = 2;
                require(available >= 2);
                regenerated = (p[0] >> 4) + (std::size_t{p[1]} << 4);
            } else {
                headerSize = 3;
                require(available >= 3);
                regenerated = (p[0] >> 4) + (std::size_t{p[1]} << 4) + (std::size_t{p[2]} << 12);
            }
            require(regenerated <= blockMaximum_);
            p += headerSize;
            if (type == 0) {
                require(static_cast<std::size_t>(end - p) >= regenerated);
                literals_.assign(p, p + regenerated);
                return p + regenerated;
            }
            require(p < end);
            literals_.assign(regenerated, *p);
            return p + 1;
        }
        // Huffman-coded: one stream or four.
        const unsigned headerSize = format < 2 ? 3 : format == 2 ? 4 : 5;
        require(available >= headerSize);
        const std::uint64_t fields = little(p, headerSize) >> 4;
        const unsigned fieldBits = format < 2 ? 10 : format == 2 ? 14 : 18;
        const std::size_t regenerated = static_cast<std::size_t>(fields & ((1u << fieldBits) - 1));
        const std::size_t compressed = static_cast<std::size_t>(fields >> fieldBits);
        const bool fourStreams = format != 0;
        require(regenerated <= blockMaximum_);
        p += headerSize;
        require(static_cast<std::size_t>(end - p) >= compressed);
        const std::uint8_t* streams = p;
        std::size_t streamsSize = compressed;
        // For type 2 the compressed size includes the Huffman description ahead of the streams.
        if (type == 2) {
            const std::size_t taken = readHuffmanTable(p, compressed, huffman_);
            streams += taken;
            streamsSize -= taken;
        } else {
            require(huffman_.maxBits != 0);  // treeless: the last block's tree
        }
        literals_.resize(regenerated);
        if (!fourStreams) {
            decodeHuffmanStream(huffman_, streams, streamsSize, literals_.data(), regenerated);
        } else {
            // A jump table of three stream sizes, then four streams.
            require(streamsSize >= 10);
            std::size_t sizes[4] = {static_cast<std::size_t>(little(streams, 2)), static_cast<std::size_t>(little(streams + 2, 2)),
                                    static_cast<std::size_t>(little(streams + 4, 2)), 0};
            const std::size_t listed = sizes[0] + sizes[1] + sizes[2];
            require(listed <= streamsSize - 6);
            sizes[3] = streamsSize - 6 - listed;
            // The first three streams each give the rounded-up quarter and the fourth the rest: 10
            // bytes split as 3, 3, 3 and 1. The check refuses sizes too small for three full
            // quarters.
            const std::size_t quarter = (regenerated + 3) / 4;
            require(regenerated >= 3 * quarter);
            const std::uint8_t* stream = streams + 6;
            for (unsigned s = 0; s < 4; ++s) {
                const std::size_t count = s < 3 ? quarter : regenerated - 3 * quarter;
                decodeHuffmanStream(huffman_, stream, sizes[s], literals_.data() + s * quarter, count);
                stream += sizes[s];
            }
        }
        return p + compressed;
    }

    // The caller's output buffer, holding every frame decoded so far.
    std::vector<std::uint8_t>& out_;
    std::size_t limit_;
    // The frame's window, bounding how far back an offset may reach.
    std::uint64_t window_ = 0;
    std::size_t blockMaximum_ = 0;
    std::size_t frameStart_ = 0;
    std::array<std::uint64_t, 3> repeats_{1, 4, 8};
    std::vector<std::uint8_t> literals_;
    HuffmanTable huffman_;
    // The last literal length, offset and match length tables, for the repeat mode.
    FseTable repeatTables_[3];
};

}  // namespace

// Reads frames one after another until the input ends exactly at a frame's end, skipping skippable
// frames by their 4-byte size and appending every frame's content to one output. consumed is the
// whole input on success; any Damaged instead gives a refusal with its message and none of the
// output.
Decoded OwnDecoders::zstd(ByteSpan in, std::size_t limit) const {
    if (in.size == 0) return own::refused("no zstd frame");
    Decoded decoded;
    try {
        FrameDecoder decoder(decoded.bytes, limit);
        const std::uint8_t* p = in.data;
        const std::uint8_t* end = in.data + in.size;
        while (p != end) {
            if (end - p < 4) throw Damaged{"zstd frame cut short"};
            const std::uint32_t magic = static_cast<std::uint32_t>(little(p, 4));
            p += 4;
            // The low four bits of a skippable frame's magic number may take any value.
            if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {  // 3.1.2: a skippable frame
                if (end - p < 4) throw Damaged{"zstd frame cut short"};
                const std::uint64_t size = little(p, 4);
                p += 4;
                if (static_cast<std::uint64_t>(end - p) < size) throw Damaged{"zstd frame cut short"};
                p += static_cast<std::size_t>(size);
                continue;
            }
            if (magic != 0xFD2FB528u) throw Damaged{"not a zstd frame"};
            p = decoder.frame(p, end);
        }
        decoded.consumed = in.size;
    } catch (const Damaged& damaged) {
        return own::refused(damaged.why != nullptr ? damaged.why : own::tooLong(limit));
    }
    return decoded;
}

}  // namespace tollivan
