// The own decoders on streams of the reference encoders (own_vectors.inc,
// written by make_own_vectors.cpp), where no reference library runs: under
// wine64 and in WebAssembly as natively. Each stream decodes to the input it
// was made of and takes all of its bytes; cut short, it is refused.
#include <string>

#include <gtest/gtest.h>

#include "codecs/own/own_decoders.h"
#include "tests/codec/vector_inputs.h"

namespace tollivan::test {
namespace {

struct Vector {
    const char* codec;
    unsigned kind;
    std::size_t size;
    std::vector<unsigned> parameters;
    const char* hex;
};

const Vector kVectors[] = {
#include "tests/codec/own_vectors.inc"
};

std::vector<std::uint8_t> fromHex(const char* hex) {
    std::vector<std::uint8_t> bytes;
    const std::string text(hex);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<std::uint8_t> expected(const Vector& v) {
    if (std::string(v.codec) != "flac") return vectorInput(v.kind, v.size);
    std::vector<std::uint8_t> bytes;
    for (const std::int16_t s : vectorSamples(v.size, v.parameters[0], v.parameters[1])) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s)));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    return bytes;
}

Decoded decode(const Vector& v, ByteSpan in) {
    const OwnDecoders own;
    const std::string codec = v.codec;
    if (codec == "inflate") return own.inflate(in, v.size);
    if (codec == "zstd") return own.zstd(in, v.size);
    if (codec == "lzma") return own.lzma(in, {v.parameters[0], v.parameters[1], v.parameters[2], v.parameters[3]}, v.size);
    return own.flac(in, {v.parameters[0], v.parameters[1], v.parameters[2], v.parameters[3]}, v.size);
}

TEST(OwnDecoders, DecodeTheReferenceEncodersStreams) {
    for (const Vector& v : kVectors) {
        const std::string what = std::string(v.codec) + " kind " + std::to_string(v.kind);
        const auto stream = fromHex(v.hex);
        const Decoded decoded = decode(v, {stream.data(), stream.size()});
        ASSERT_TRUE(decoded) << what << ": " << decoded.error;
        EXPECT_TRUE(decoded.bytes == expected(v)) << what;
        EXPECT_EQ(decoded.consumed, stream.size()) << what;
        // Cut anywhere in its first half (LZMA's end marker may be left out,
        // so only there for all four), or by its last byte.
        for (const std::size_t cut : {std::size_t{0}, stream.size() / 7, stream.size() / 3, stream.size() / 2}) {
            const Decoded part = decode(v, {stream.data(), cut});
            EXPECT_FALSE(part) << what << " cut to " << cut;
        }
        if (std::string(v.codec) != "lzma") {
            EXPECT_FALSE(decode(v, {stream.data(), stream.size() - 1})) << what;
        }
    }
}

}  // namespace
}  // namespace tollivan::test
