// libFLAC's decoder behind the seam: frames without a stream header, as a CHD
// hunk holds them, decode to the samples the encoder was given.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "codecs/system/system_decoders.h"
#include "tests/codec/reference_encoders.h"

namespace tollivan::test {
namespace {

std::vector<std::int16_t> music(std::size_t frames, unsigned channels, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            const double tone = 12000.0 * std::sin(static_cast<double>(i) * (0.01 + 0.003 * c));
            samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(tone + noise(random), -32768.0, 32767.0))));
        }
    }
    return samples;
}

TEST(SystemFlac, DecodesHeaderlessFramesAndCountsTheirBytes) {
    const FlacEncoding encoding{{2, 16, 44100, 588}, 8};
    const std::size_t count = 588 * 12;
    const auto samples = music(count, 2, 1);
    Bytes frames = flacFrames(samples, encoding);
    const std::size_t framesSize = frames.size();
    frames.insert(frames.end(), {0x78, 0x9C, 0x00, 0x01});  // the next stream's bytes

    const SystemDecoders decoders;
    const Decoded decoded = decoders.flac(span(frames), encoding.stream, count);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded.bytes, littleEndian(samples));
    EXPECT_EQ(decoded.consumed, framesSize);

    // Fewer samples than the frames hold: the frames up to them are read.
    const Decoded part = decoders.flac(span(frames), encoding.stream, 588 * 3 + 10);
    ASSERT_TRUE(part) << part.error;
    EXPECT_EQ(part.bytes, Bytes(decoded.bytes.begin(), decoded.bytes.begin() + (588 * 3 + 10) * 4));
    EXPECT_LT(part.consumed, framesSize / 2);
}

TEST(SystemFlac, RefusesDamagedShortAndForeignFrames) {
    const FlacEncoding encoding{{2, 16, 44100, 1024}, 5};
    const std::size_t count = 1024 * 4;
    const Bytes frames = flacFrames(music(count, 2, 2), encoding);
    const SystemDecoders decoders;

    Bytes damaged = frames;
    damaged[damaged.size() / 2] ^= 0x10;
    EXPECT_FALSE(decoders.flac(span(damaged), encoding.stream, count));
    EXPECT_FALSE(decoders.flac(ByteSpan{frames.data(), frames.size() - 5}, encoding.stream, count));
    EXPECT_FALSE(decoders.flac(span(frames), encoding.stream, count + 1));
    FlacStream mono = encoding.stream;
    mono.channels = 1;
    EXPECT_FALSE(decoders.flac(span(frames), mono, count));
}

}  // namespace
}  // namespace tollivan::test
