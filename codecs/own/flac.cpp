// FLAC frames (the FLAC format description: FRAME_HEADER, SUBFRAME_CONSTANT,
// SUBFRAME_VERBATIM, SUBFRAME_FIXED, SUBFRAME_LPC, RESIDUAL, FRAME_FOOTER).
#include <array>
#include <vector>

#include "codecs/own/own_common.h"
#include "codecs/own/own_decoders.h"

namespace tollivan {

namespace {

struct Damaged {
    const char* why;
};

// The frame's bits, most significant first.
class BitReader {
public:
    explicit BitReader(ByteSpan in) : in_(in) {}

    std::uint32_t bits(unsigned n) {  // n <= 32
        if (n == 0) return 0;
        if (n > in_.size * 8 - position_) throw Damaged{"FLAC frames cut short"};
        std::uint64_t value = 0;
        const std::size_t byte = position_ >> 3;
        const unsigned shift = position_ & 7;
        if (byte + 8 <= in_.size) {
            for (int i = 0; i < 8; ++i) value = (value << 8) | in_.data[byte + i];
            value = (value << shift) >> (64 - n);  // shift + n <= 39
        } else {
            for (unsigned i = 0; i < n; ++i) {
                const std::size_t at = position_ + i;
                value = (value << 1) | ((in_.data[at >> 3] >> (7 - (at & 7))) & 1u);
            }
        }
        position_ += n;
        return static_cast<std::uint32_t>(value);
    }
    std::int32_t signedBits(unsigned n) {  // two's complement, n <= 32
        if (n == 0) return 0;
        const std::uint32_t value = bits(n);
        const std::uint32_t sign = std::uint32_t{1} << (n - 1);
        return static_cast<std::int32_t>((value ^ sign) - sign);
    }
    // Zeros up to a one.
    std::uint32_t unary() {
        std::uint64_t zeros = 0;
        for (;;) {
            if (position_ >= in_.size * 8) throw Damaged{"FLAC frames cut short"};
            const unsigned shift = position_ & 7;
            const unsigned byte = static_cast<std::uint8_t>(in_.data[position_ >> 3] << shift);
            if (byte != 0) {
                unsigned z = 0;
                while ((byte & (0x80u >> z)) == 0) ++z;
                position_ += z + 1;
                zeros += z;
                if (zeros > 0xFFFFFFFFu) throw Damaged{"damaged FLAC frame"};
                return static_cast<std::uint32_t>(zeros);
            }
            zeros += 8 - shift;
            position_ += 8 - shift;
        }
    }
    bool aligned() const { return (position_ & 7) == 0; }
    std::size_t byte() const { return position_ >> 3; }

private:
    ByteSpan in_;
    std::size_t position_ = 0;
};

std::uint8_t crc8(const std::uint8_t* data, std::size_t n) {  // x^8 + x^2 + x + 1
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

struct Crc16Table {  // x^16 + x^15 + x^2 + 1
    std::array<std::uint16_t, 256> table{};
    Crc16Table() {
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
            table[i] = crc;
        }
    }
};

std::uint16_t crc16(const std::uint8_t* data, std::size_t n) {
    static const Crc16Table crc16Table;
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ crc16Table.table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

std::int32_t wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

class FrameDecoder {
public:
    FrameDecoder(ByteSpan in, const FlacStream& stream) : in_(in), stream_(stream) {
        for (auto& channel : channels_) channel.reserve(stream.blockSize);
    }

    // One frame from `start`; returns where the next begins.
    std::size_t frame(std::size_t start) {
        const ByteSpan rest{in_.data + start, in_.size - start};
        BitReader reader(rest);
        header(reader, rest.data);
        if (channelCount_ != stream_.channels || bitsPerSample_ != stream_.bitsPerSample)
            throw Damaged{"FLAC frame of another stream"};
        for (unsigned c = 0; c < channelCount_; ++c) {
            // The side channel has one bit more.
            const bool side = (assignment_ == 8 && c == 1) || (assignment_ == 9 && c == 0) || (assignment_ == 10 && c == 1);
            subframe(reader, channels_[c], bitsPerSample_ + (side ? 1 : 0));
        }
        while (!reader.aligned()) {
            if (reader.bits(1) != 0) throw Damaged{"damaged FLAC frame"};  // zero padding
        }
        const std::size_t length = reader.byte();
        const std::uint32_t crc = reader.bits(16);
        if (crc != crc16(rest.data, length)) throw Damaged{"damaged FLAC frame"};
        decorrelate();
        return start + reader.byte();
    }

    unsigned blockSize() const { return blockSize_; }
    std::int32_t sample(unsigned channel, unsigned i) const { return channels_[channel][i]; }

private:
    void header(BitReader& reader, const std::uint8_t* start) {
        // Sync code 0b11111111111110, a reserved 0, the blocking strategy.
        if ((reader.bits(16) & 0xFFFE) != 0xFFF8) throw Damaged{"damaged FLAC frame"};
        const unsigned sizeCode = reader.bits(4);
        const unsigned rateCode = reader.bits(4);
        assignment_ = reader.bits(4);
        const unsigned sampleSizeCode = reader.bits(3);
        if (reader.bits(1) != 0) throw Damaged{"damaged FLAC frame"};
        if (sizeCode == 0 || rateCode == 15 || assignment_ > 10 || sampleSizeCode == 3)
            throw Damaged{"damaged FLAC frame"};
        // The frame or sample number, coded as UTF-8 is (up to 7 bytes).
        const std::uint32_t first = reader.bits(8);
        unsigned more = 0;
        if (first >= 0x80) {
            if (first < 0xC0 || first == 0xFF) throw Damaged{"damaged FLAC frame"};
            while (first & (0x40u >> more)) ++more;
        }
        for (unsigned i = 0; i < more; ++i) {
            if ((reader.bits(8) & 0xC0) != 0x80) throw Damaged{"damaged FLAC frame"};
        }
        static constexpr unsigned kSizes[16] = {0, 192, 576, 1152, 2304, 4608, 0, 0,
                                                256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
        blockSize_ = kSizes[sizeCode];
        if (sizeCode == 6) blockSize_ = reader.bits(8) + 1;
        if (sizeCode == 7) blockSize_ = reader.bits(16) + 1;
        if (blockSize_ > 65535) throw Damaged{"damaged FLAC frame"};
        if (rateCode == 12) reader.bits(8);
        if (rateCode == 13 || rateCode == 14) reader.bits(16);
        const std::size_t headerLength = reader.byte();
        if (reader.bits(8) != crc8(start, headerLength)) throw Damaged{"damaged FLAC frame"};
        channelCount_ = assignment_ < 8 ? assignment_ + 1 : 2;
        static constexpr unsigned kSampleSizes[8] = {0, 8, 12, 0, 16, 20, 24, 32};
        bitsPerSample_ = sampleSizeCode == 0 ? stream_.bitsPerSample : kSampleSizes[sampleSizeCode];
    }

    void subframe(BitReader& reader, std::vector<std::int32_t>& out, unsigned bits) {
        if (reader.bits(1) != 0) throw Damaged{"damaged FLAC frame"};  // zero padding
        const unsigned type = reader.bits(6);
        unsigned wasted = 0;
        if (reader.bits(1) != 0) {
            wasted = reader.unary() + 1;
            if (wasted >= bits) throw Damaged{"damaged FLAC frame"};
            bits -= wasted;
        }
        out.assign(blockSize_, 0);
        if (type == 0) {  // SUBFRAME_CONSTANT
            const std::int32_t value = reader.signedBits(bits);
            for (auto& sample : out) sample = value;
        } else if (type == 1) {  // SUBFRAME_VERBATIM
            for (auto& sample : out) sample = reader.signedBits(bits);
        } else if (type >= 8 && type <= 12) {  // SUBFRAME_FIXED, orders 0-4
            const unsigned order = type - 8;
            if (order > blockSize_) throw Damaged{"damaged FLAC frame"};
            for (unsigned i = 0; i < order; ++i) out[i] = reader.signedBits(bits);
            residual(reader, out, order);
            fixed(out, order);
        } else if (type >= 32) {  // SUBFRAME_LPC, orders 1-32
            const unsigned order = type - 31;
            if (order > blockSize_) throw Damaged{"damaged FLAC frame"};
            for (unsigned i = 0; i < order; ++i) out[i] = reader.signedBits(bits);
            const unsigned precision = reader.bits(4) + 1;
            if (precision == 16) throw Damaged{"damaged FLAC frame"};
            const std::int32_t shift = reader.signedBits(5);
            if (shift < 0) throw Damaged{"damaged FLAC frame"};
            std::array<std::int32_t, 32> coefficients{};
            for (unsigned i = 0; i < order; ++i) coefficients[i] = reader.signedBits(precision);
            residual(reader, out, order);
            for (std::size_t i = order; i < out.size(); ++i) {
                std::int64_t sum = 0;
                for (unsigned j = 0; j < order; ++j) sum += std::int64_t{coefficients[j]} * out[i - j - 1];
                out[i] = wrap(std::int64_t{out[i]} + (sum >> shift));
            }
        } else {
            throw Damaged{"damaged FLAC frame"};  // reserved
        }
        if (wasted != 0) {
            for (auto& sample : out) sample = wrap(static_cast<std::int64_t>(static_cast<std::uint32_t>(sample) << wasted));
        }
    }

    // RESIDUAL: Rice partitions, each with its parameter or an escape to
    // plain signed numbers; written after the warm-up samples.
    void residual(BitReader& reader, std::vector<std::int32_t>& out, unsigned order) {
        const unsigned method = reader.bits(2);
        if (method > 1) throw Damaged{"damaged FLAC frame"};
        const unsigned parameterBits = method == 0 ? 4 : 5;
        const unsigned escape = (1u << parameterBits) - 1;
        const unsigned partitionOrder = reader.bits(4);
        const unsigned partitions = 1u << partitionOrder;
        if (blockSize_ % partitions != 0) throw Damaged{"damaged FLAC frame"};
        const unsigned partitionSamples = blockSize_ >> partitionOrder;
        if (partitionSamples < order) throw Damaged{"damaged FLAC frame"};
        std::size_t i = order;
        for (unsigned p = 0; p < partitions; ++p) {
            const std::size_t end = std::size_t{partitionSamples} * (p + 1);
            const unsigned parameter = reader.bits(parameterBits);
            if (parameter == escape) {
                const unsigned bits = reader.bits(5);
                for (; i < end; ++i) out[i] = reader.signedBits(bits);
                continue;
            }
            for (; i < end; ++i) {
                const std::uint64_t high = reader.unary();
                const auto value = static_cast<std::uint32_t>((high << parameter) | reader.bits(parameter));
                out[i] = static_cast<std::int32_t>((value >> 1) ^ (0u - (value & 1u)));
            }
        }
    }

    // SUBFRAME_FIXED's predictors.
    static void fixed(std::vector<std::int32_t>& s, unsigned order) {
        for (std::size_t i = order; i < s.size(); ++i) {
            std::int64_t prediction = 0;
            switch (order) {
            case 1: prediction = s[i - 1]; break;
            case 2: prediction = 2 * std::int64_t{s[i - 1]} - s[i - 2]; break;
            case 3: prediction = 3 * std::int64_t{s[i - 1]} - 3 * std::int64_t{s[i - 2]} + s[i - 3]; break;
            case 4:
                prediction = 4 * std::int64_t{s[i - 1]} - 6 * std::int64_t{s[i - 2]} + 4 * std::int64_t{s[i - 3]} - s[i - 4];
                break;
            default: break;
            }
            s[i] = wrap(s[i] + prediction);
        }
    }

    // Channel assignments 8-10: left/side, side/right, mid/side.
    void decorrelate() {
        auto& a = channels_[0];
        auto& b = channels_[1];
        for (unsigned i = 0; i < blockSize_ && assignment_ >= 8; ++i) {
            const std::int64_t x = a[i];
            const std::int64_t y = b[i];
            if (assignment_ == 8) {
                b[i] = wrap(x - y);
            } else if (assignment_ == 9) {
                a[i] = wrap(x + y);
            } else {
                const std::int64_t mid = (x * 2) | (y & 1);
                a[i] = wrap((mid + y) >> 1);
                b[i] = wrap((mid - y) >> 1);
            }
        }
    }

    ByteSpan in_;
    const FlacStream& stream_;
    std::array<std::vector<std::int32_t>, 8> channels_;
    unsigned assignment_ = 0;
    unsigned channelCount_ = 0;
    unsigned bitsPerSample_ = 0;
    unsigned blockSize_ = 0;
};

}  // namespace

Decoded OwnDecoders::flac(ByteSpan in, const FlacStream& stream, std::size_t samples) const {
    if (stream.channels < 1 || stream.channels > 8 || stream.bitsPerSample < 4 || stream.bitsPerSample > 16 ||
        stream.blockSize < 16 || stream.blockSize > 65535 || stream.sampleRate == 0 || stream.sampleRate > 0xFFFFF)
        return own::refused("FLAC stream properties out of range");
    Decoded decoded;
    decoded.bytes.reserve(std::min<std::size_t>(samples, 1u << 20) * stream.channels * 2);
    try {
        FrameDecoder decoder(in, stream);
        std::size_t position = 0;
        std::size_t made = 0;
        while (made < samples) {
            if (position == in.size) throw Damaged{"FLAC frames cut short"};
            const std::size_t next = decoder.frame(position);
            for (unsigned i = 0; i < decoder.blockSize() && made < samples; ++i, ++made) {
                for (unsigned c = 0; c < stream.channels; ++c) {
                    const auto sample = static_cast<std::uint16_t>(decoder.sample(c, i));
                    decoded.bytes.push_back(static_cast<std::uint8_t>(sample));
                    decoded.bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
                }
            }
            position = next;
        }
        decoded.consumed = position;
    } catch (const Damaged& damaged) {
        return own::refused(damaged.why);
    }
    return decoded;
}

}  // namespace tollivan
