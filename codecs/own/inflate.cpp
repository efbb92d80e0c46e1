// Raw deflate (RFC 1951): stored, fixed and dynamic Huffman blocks.
#include <array>
#include <cstring>

#include "codecs/own/own_common.h"
#include "codecs/own/own_decoders.h"

namespace tollivan {

namespace {

struct Damaged {
    const char* why;
};

// The bits of the stream, least significant first (RFC 1951 3.1.1). Past the
// end it gives zero bits, and counts them: a stream that takes any is cut short.
class BitInput {
public:
    explicit BitInput(ByteSpan in) : in_(in) {}

    std::uint32_t peek(unsigned n) {
        if (count_ < n) refill();
        return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
    }
    void skip(unsigned n) {
        buffer_ >>= n;
        count_ -= n;
        if (pad_ * 8 > count_) throw Damaged{"deflate stream cut short"};
    }
    std::uint32_t bits(unsigned n) {
        const std::uint32_t value = peek(n);
        skip(n);
        return value;
    }
    // To the next byte (3.2.4), then whole bytes.
    void align() { skip(count_ & 7); }
    void copyBytes(std::vector<std::uint8_t>& out, std::size_t n) {
        while (n != 0 && count_ != 0) {
            out.push_back(static_cast<std::uint8_t>(bits(8)));
            --n;
        }
        if (n > in_.size - position_) throw Damaged{"deflate stream cut short"};
        out.insert(out.end(), in_.data + position_, in_.data + position_ + n);
        position_ += n;
    }
    // The bytes the stream took: its last one holds its last bit.
    std::size_t consumed() const { return position_ - (count_ - pad_ * 8) / 8; }

private:
    void refill() {
        while (count_ <= 56) {
            std::uint64_t byte = 0;
            if (position_ < in_.size) {
                byte = in_.data[position_++];
            } else {
                ++pad_;
            }
            buffer_ |= byte << count_;
            count_ += 8;
        }
    }

    ByteSpan in_;
    std::size_t position_ = 0;
    std::uint64_t buffer_ = 0;
    unsigned count_ = 0;
    std::size_t pad_ = 0;  // zero bytes put in past the end
};

// A canonical Huffman code (3.2.2): codes of up to `kFast` bits found in one
// table look-up, longer ones a bit at a time from the counts.
class Huffman {
public:
    static constexpr unsigned kFast = 10;

    void build(const std::uint8_t* lengths, unsigned n, bool allowIncomplete) {
        counts_.fill(0);
        for (unsigned i = 0; i < n; ++i) ++counts_[lengths[i]];
        counts_[0] = 0;
        int left = 1;
        unsigned longest = 0;
        for (unsigned length = 1; length <= 15; ++length) {
            left = left * 2 - counts_[length];
            if (left < 0) throw Damaged{"damaged deflate stream"};  // over-subscribed
            if (counts_[length] != 0) longest = length;
        }
        // An incomplete set is damage, unless it has no code at all (a block
        // without matches; any code read is then damage) or, for the
        // literal/length and distance codes, a single code of one bit.
        if (longest != 0 && left > 0 && (!allowIncomplete || longest != 1)) throw Damaged{"damaged deflate stream"};
        std::array<std::uint16_t, 16> offsets{};
        for (unsigned length = 1; length < 15; ++length) offsets[length + 1] = offsets[length] + counts_[length];
        for (unsigned i = 0; i < n; ++i)
            if (lengths[i] != 0) symbols_[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
        // The fast table: each code reversed, since the stream holds a code's
        // first bit first.
        fast_.fill(0);
        unsigned code = 0;
        unsigned index = 0;
        for (unsigned length = 1; length <= kFast; ++length) {
            for (unsigned k = 0; k < counts_[length]; ++k, ++code, ++index) {
                unsigned reversed = 0;
                for (unsigned b = 0; b < length; ++b) reversed |= ((code >> b) & 1u) << (length - 1 - b);
                for (unsigned fill = reversed; fill < (1u << kFast); fill += 1u << length)
                    fast_[fill] = static_cast<std::uint16_t>((symbols_[index] << 4) | length);
            }
            code <<= 1;
        }
    }

    unsigned decode(BitInput& input) const {
        const std::uint16_t entry = fast_[input.peek(kFast)];
        if (entry != 0) {
            input.skip(entry & 15);
            return entry >> 4;
        }
        // The slow way (3.2.2's canonical order): first code of each length.
        int code = 0;
        int first = 0;
        int index = 0;
        for (unsigned length = 1; length <= 15; ++length) {
            code |= static_cast<int>(input.bits(1));
            const int count = counts_[length];
            if (code - count < first) return symbols_[index + (code - first)];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        throw Damaged{"damaged deflate stream"};  // a code the set leaves out
    }

private:
    std::array<std::uint16_t, 16> counts_{};
    std::array<std::uint16_t, 288> symbols_{};
    std::array<std::uint16_t, 1u << kFast> fast_{};
};

// 3.2.5: the lengths and distances of the codes.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                             33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Inflater {
public:
    Inflater(ByteSpan in, std::size_t limit, std::vector<std::uint8_t>& out) : input_(in), limit_(limit), out_(out) {}

    std::size_t run() {
        bool last = false;
        while (!last) {
            last = input_.bits(1) != 0;
            switch (input_.bits(2)) {  // 3.2.3
            case 0: stored(); break;
            case 1: fixedCodes(); codes(); break;
            case 2: dynamicCodes(); codes(); break;
            default: throw Damaged{"damaged deflate stream"};
            }
        }
        return input_.consumed();
    }

private:
    void room(std::size_t more) {
        if (more > limit_ - out_.size()) throw Damaged{nullptr};
    }

    // 3.2.4: LEN, its complement NLEN, LEN bytes.
    void stored() {
        input_.align();
        const std::uint32_t length = input_.bits(16);
        if ((input_.bits(16) ^ 0xFFFFu) != length) throw Damaged{"damaged deflate stream"};
        room(length);
        input_.copyBytes(out_, length);
    }

    // 3.2.6
    void fixedCodes() {
        std::uint8_t lengths[288 + 32];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        std::memset(lengths + 288, 5, 32);
        literals_.build(lengths, 288, false);
        distances_.build(lengths + 288, 32, false);
    }

    // 3.2.7
    void dynamicCodes() {
        const unsigned hlit = input_.bits(5) + 257;
        const unsigned hdist = input_.bits(5) + 1;
        const unsigned hclen = input_.bits(4) + 4;
        if (hlit > 286 || hdist > 30) throw Damaged{"damaged deflate stream"};
        static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::uint8_t codeLengths[19] = {};
        for (unsigned i = 0; i < hclen; ++i) codeLengths[kOrder[i]] = static_cast<std::uint8_t>(input_.bits(3));
        Huffman lengthCode;
        lengthCode.build(codeLengths, 19, false);
        std::uint8_t lengths[286 + 30] = {};
        unsigned i = 0;
        while (i < hlit + hdist) {
            const unsigned symbol = lengthCode.decode(input_);
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            unsigned repeat = 0;
            std::uint8_t value = 0;
            if (symbol == 16) {
                if (i == 0) throw Damaged{"damaged deflate stream"};
                value = lengths[i - 1];
                repeat = 3 + input_.bits(2);
            } else if (symbol == 17) {
                repeat = 3 + input_.bits(3);
            } else {
                repeat = 11 + input_.bits(7);
            }
            if (repeat > hlit + hdist - i) throw Damaged{"damaged deflate stream"};
            while (repeat-- != 0) lengths[i++] = value;
        }
        if (lengths[256] == 0) throw Damaged{"damaged deflate stream"};  // no end of block
        literals_.build(lengths, hlit, true);
        distances_.build(lengths + hlit, hdist, true);
    }

    // 3.2.5: literals, <length, distance> pairs, the end of the block.
    void codes() {
        for (;;) {
            const unsigned symbol = literals_.decode(input_);
            if (symbol < 256) {
                room(1);
                out_.push_back(static_cast<std::uint8_t>(symbol));
                continue;
            }
            if (symbol == 256) return;
            if (symbol > 285) throw Damaged{"damaged deflate stream"};
            const unsigned length = kLengthBase[symbol - 257] + input_.bits(kLengthExtra[symbol - 257]);
            const unsigned code = distances_.decode(input_);
            if (code > 29) throw Damaged{"damaged deflate stream"};
            const std::size_t distance = kDistanceBase[code] + input_.bits(kDistanceExtra[code]);
            if (distance > out_.size()) throw Damaged{"damaged deflate stream"};
            room(length);
            const std::size_t from = out_.size() - distance;
            for (unsigned k = 0; k < length; ++k) out_.push_back(out_[from + k]);
        }
    }

    BitInput input_;
    std::size_t limit_;
    std::vector<std::uint8_t>& out_;
    Huffman literals_;
    Huffman distances_;
};

}  // namespace

Decoded OwnDecoders::inflate(ByteSpan in, std::size_t limit) const {
    Decoded decoded;
    try {
        Inflater inflater(in, limit, decoded.bytes);
        decoded.consumed = inflater.run();
    } catch (const Damaged& damaged) {
        return own::refused(damaged.why != nullptr ? damaged.why : own::tooLong(limit));
    }
    return decoded;
}

}  // namespace tollivan
