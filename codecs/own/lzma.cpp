// LZMA without its header (the LZMA SDK's description of the format: the
// range decoder, the literal, length and distance coders, the state machine).
#include <algorithm>
#include <array>
#include <vector>

#include "codecs/own/own_common.h"
#include "codecs/own/own_decoders.h"

namespace tollivan {

namespace {

struct Damaged {
    const char* why;
};
const char* const kCutShort = "LZMA data cut short";

using Probability = std::uint16_t;
constexpr Probability kHalf = 1024;  // of kBitModelTotal, 1 << 11

// "The range decoder". A byte is read when the range falls below 2^24, just
// before the bit that needs it, so that the bytes taken end with the last
// bit decoded.
class RangeDecoder {
public:
    explicit RangeDecoder(ByteSpan in) : in_(in) {
        // The first byte is always 0; the code is the next four.
        if (next() != 0) throw Damaged{"damaged LZMA data"};
        for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | next();
    }

    unsigned bit(Probability& probability) {
        normalize();
        const std::uint32_t bound = (range_ >> 11) * probability;
        if (code_ < bound) {
            probability = static_cast<Probability>(probability + ((2048 - probability) >> 5));
            range_ = bound;
            return 0;
        }
        probability = static_cast<Probability>(probability - (probability >> 5));
        code_ -= bound;
        range_ -= bound;
        return 1;
    }

    std::uint32_t direct(unsigned count) {
        std::uint32_t value = 0;
        while (count-- != 0) {
            normalize();
            range_ >>= 1;
            code_ -= range_;
            const std::uint32_t t = 0u - (code_ >> 31);
            code_ += range_ & t;
            value = (value << 1) + (t + 1);
        }
        return value;
    }

    // Bit trees, most significant bit first and in reverse.
    unsigned tree(Probability* probabilities, unsigned bits) {
        unsigned m = 1;
        for (unsigned i = 0; i < bits; ++i) m = (m << 1) + bit(probabilities[m]);
        return m - (1u << bits);
    }
    unsigned reverseTree(Probability* probabilities, unsigned bits) {
        unsigned m = 1;
        unsigned symbol = 0;
        for (unsigned i = 0; i < bits; ++i) {
            const unsigned b = bit(probabilities[m]);
            m = (m << 1) + b;
            symbol |= b << i;
        }
        return symbol;
    }

    std::size_t consumed() const { return position_; }
    bool finished() {
        normalize();
        return code_ == 0;
    }

private:
    std::uint8_t next() {
        if (position_ == in_.size) throw Damaged{kCutShort};
        return in_.data[position_++];
    }
    void normalize() {
        if (range_ < (1u << 24)) {
            range_ <<= 8;
            code_ = (code_ << 8) | next();
        }
    }

    ByteSpan in_;
    std::size_t position_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
    std::uint32_t code_ = 0;
};

// "The length decoder": 2 + 0-7, 8-15 or 16-271.
struct LengthDecoder {
    Probability choice = kHalf;
    Probability choice2 = kHalf;
    std::array<std::array<Probability, 8>, 16> low;
    std::array<std::array<Probability, 8>, 16> mid;
    std::array<Probability, 256> high;

    LengthDecoder() {
        for (auto& p : low) p.fill(kHalf);
        for (auto& p : mid) p.fill(kHalf);
        high.fill(kHalf);
    }
    unsigned decode(RangeDecoder& rc, unsigned posState) {
        if (rc.bit(choice) == 0) return rc.tree(low[posState].data(), 3);
        if (rc.bit(choice2) == 0) return 8 + rc.tree(mid[posState].data(), 3);
        return 16 + rc.tree(high.data(), 8);
    }
};

class LzmaDecoder {
public:
    LzmaDecoder(ByteSpan in, const LzmaProperties& p, std::vector<std::uint8_t>& out)
        : rc_(in), lc_(p.literalContextBits), lp_(p.literalPositionBits), pb_(p.positionBits), out_(out) {
        // Dictionaries under 4 KiB are taken as 4 KiB; the reference decoder
        // also rounds its window up to 16 bytes.
        const std::uint64_t dictionary = std::max<std::uint64_t>(p.dictionarySize, 4096);
        window_ = (dictionary + 15) & ~std::uint64_t{15};
        literals_.assign(std::size_t{0x300} << (lc_ + lp_), kHalf);
        isMatch_.fill(kHalf);
        isRep_.fill(kHalf);
        isRepG0_.fill(kHalf);
        isRepG1_.fill(kHalf);
        isRepG2_.fill(kHalf);
        isRep0Long_.fill(kHalf);
        for (auto& p : posSlot_) p.fill(kHalf);
        posDecoders_.fill(kHalf);
        align_.fill(kHalf);
    }

    std::size_t run() {
        const std::size_t size = out_.size();
        std::size_t pos = 0;
        while (pos < size) {
            const unsigned posState = static_cast<unsigned>(pos) & ((1u << pb_) - 1);
            if (rc_.bit(isMatch_[(state_ << 4) + posState]) == 0) {
                out_[pos] = literal(pos);
                ++pos;
                state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
                continue;
            }
            unsigned length = 0;
            if (rc_.bit(isRep_[state_]) != 0) {
                if (pos == 0) throw Damaged{"damaged LZMA data"};
                if (rc_.bit(isRepG0_[state_]) == 0) {
                    if (rc_.bit(isRep0Long_[(state_ << 4) + posState]) == 0) {  // "short rep"
                        state_ = state_ < 7 ? 9 : 11;
                        out_[pos] = out_[pos - rep0_ - 1];
                        ++pos;
                        continue;
                    }
                } else {
                    std::uint32_t distance = 0;
                    if (rc_.bit(isRepG1_[state_]) == 0) {
                        distance = rep1_;
                    } else {
                        if (rc_.bit(isRepG2_[state_]) == 0) {
                            distance = rep2_;
                        } else {
                            distance = rep3_;
                            rep3_ = rep2_;
                        }
                        rep2_ = rep1_;
                    }
                    rep1_ = rep0_;
                    rep0_ = distance;
                }
                length = repLength_.decode(rc_, posState);
                state_ = state_ < 7 ? 8 : 11;
            } else {
                rep3_ = rep2_;
                rep2_ = rep1_;
                rep1_ = rep0_;
                length = matchLength_.decode(rc_, posState);
                state_ = state_ < 7 ? 7 : 10;
                rep0_ = distance(length);
                // The end marker comes before the size is reached: too early.
                if (rep0_ == 0xFFFFFFFFu) throw Damaged{rc_.finished() ? "LZMA data cut short" : "damaged LZMA data"};
            }
            if (rep0_ >= window_ || rep0_ >= pos) throw Damaged{"damaged LZMA data"};
            const std::size_t copy = std::min<std::size_t>(length + 2, size - pos);
            const std::size_t from = pos - rep0_ - 1;
            for (std::size_t i = 0; i < copy; ++i) out_[pos + i] = out_[from + i];
            pos += copy;
            // A match cut by the size: the reference decoder stops inside it.
            if (copy < length + 2) return rc_.consumed();
        }
        lookAhead(pos);
        return rc_.consumed();
    }

    // The data may go on past the size asked for, or end there with the end
    // marker. Like the reference decoder, the next symbol is decoded up to its
    // first byte out: an end marker is read to its end, a match to a
    // distance is checked, and data that stops before either is no damage.
    void lookAhead(std::size_t pos) {
        try {
            const unsigned posState = static_cast<unsigned>(pos) & ((1u << pb_) - 1);
            if (rc_.bit(isMatch_[(state_ << 4) + posState]) == 0) {
                literal(pos);
                return;
            }
            if (rc_.bit(isRep_[state_]) != 0) {
                if (rc_.bit(isRepG0_[state_]) == 0) {
                    if (rc_.bit(isRep0Long_[(state_ << 4) + posState]) == 0) return;
                } else if (rc_.bit(isRepG1_[state_]) != 0) {
                    rc_.bit(isRepG2_[state_]);
                }
                repLength_.decode(rc_, posState);
                return;
            }
            const unsigned length = matchLength_.decode(rc_, posState);
            state_ = state_ < 7 ? 7 : 10;
            const std::uint32_t next = distance(length);
            if (next == 0xFFFFFFFFu) {
                // The end marker: the range coder's code ends at 0.
                if (!rc_.finished()) throw Damaged{"damaged LZMA data"};
                return;
            }
            if (next >= window_ || next >= pos) throw Damaged{"damaged LZMA data"};
        } catch (const Damaged& damaged) {
            if (damaged.why != kCutShort) throw;
        }
    }

private:
    // "The literal decoder": after a match, the byte at rep0 steers the bits.
    std::uint8_t literal(std::size_t pos) {
        const unsigned previous = pos == 0 ? 0 : out_[pos - 1];
        const std::size_t literalState = ((pos & ((std::size_t{1} << lp_) - 1)) << lc_) + (previous >> (8 - lc_));
        Probability* probabilities = &literals_[0x300 * literalState];
        unsigned symbol = 1;
        if (state_ >= 7) {
            unsigned matchByte = out_[pos - rep0_ - 1];
            do {
                const unsigned matchBit = (matchByte >> 7) & 1;
                matchByte <<= 1;
                const unsigned bit = rc_.bit(probabilities[((1 + matchBit) << 8) + symbol]);
                symbol = (symbol << 1) | bit;
                if (matchBit != bit) break;
            } while (symbol < 0x100);
        }
        while (symbol < 0x100) symbol = (symbol << 1) | rc_.bit(probabilities[symbol]);
        return static_cast<std::uint8_t>(symbol);
    }

    // "The distance decoder": a 6-bit slot, then its reverse-coded low bits
    // or direct bits and 4 aligned ones.
    std::uint32_t distance(unsigned length) {
        const unsigned lengthState = std::min(length, 3u);
        const unsigned slot = rc_.tree(posSlot_[lengthState].data(), 6);
        if (slot < 4) return slot;
        const unsigned directBits = (slot >> 1) - 1;
        std::uint32_t distance = (2u | (slot & 1u)) << directBits;
        if (slot < 14) return distance + rc_.reverseTree(&posDecoders_[distance - slot], directBits);
        distance += rc_.direct(directBits - 4) << 4;
        return distance + rc_.reverseTree(align_.data(), 4);
    }

    RangeDecoder rc_;
    unsigned lc_;
    unsigned lp_;
    unsigned pb_;
    std::vector<std::uint8_t>& out_;
    std::uint64_t window_ = 0;
    unsigned state_ = 0;
    std::uint32_t rep0_ = 0, rep1_ = 0, rep2_ = 0, rep3_ = 0;
    std::vector<Probability> literals_;
    std::array<Probability, 12 << 4> isMatch_;
    std::array<Probability, 12> isRep_, isRepG0_, isRepG1_, isRepG2_;
    std::array<Probability, 12 << 4> isRep0Long_;
    std::array<std::array<Probability, 64>, 4> posSlot_;
    std::array<Probability, 1 + 114> posDecoders_;
    std::array<Probability, 16> align_;
    LengthDecoder matchLength_;
    LengthDecoder repLength_;
};

}  // namespace

Decoded OwnDecoders::lzma(ByteSpan in, const LzmaProperties& properties, std::size_t size) const {
    // lc 0-8, lp 0-4, pb 0-4.
    if (properties.literalContextBits > 8 || properties.literalPositionBits > 4 || properties.positionBits > 4)
        return own::refused("LZMA properties out of range");
    Decoded decoded;
    if (size == 0) return decoded;  // nothing to read, not even the coder's first bytes
    try {
        decoded.bytes.resize(size);
        LzmaDecoder decoder(in, properties, decoded.bytes);
        decoded.consumed = decoder.run();
    } catch (const Damaged& damaged) {
        return own::refused(damaged.why);
    }
    return decoded;
}

}  // namespace tollivan
