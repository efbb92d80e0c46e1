// The own decoders beside the system's libraries on a CD image's worth of
// CHD-like hunks (8 sectors, 18,816 bytes each): data sectors compressed with
// deflate, LZMA and zstd, audio sectors with FLAC, each hunk decoded by both
// in turn, side by side in one run. Not a test: prints the ratios.
//     tollivan_codec_bench [MEGABYTES]   (default 64; 700 for a whole CD)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "codecs/own/own_decoders.h"
#include "codecs/system/system_decoders.h"
#include "tests/codec/reference_encoders.h"

using namespace tollivan;
using namespace tollivan::test;

namespace {

constexpr std::size_t kHunk = 8 * 2352;

// Data as a game disc holds it: code-like words, text, zero fill, noise.
Bytes dataHunk(std::mt19937& random) {
    Bytes hunk(kHunk);
    const unsigned style = random() % 4;
    for (std::size_t i = 0; i < kHunk; ++i) {
        std::uint8_t b = 0;
        if (style == 0) b = static_cast<std::uint8_t>((i % 4 == 3) ? 0x24 + random() % 3 : random() % 16);
        if (style == 1) b = static_cast<std::uint8_t>("the quick brown fox jumps over the lazy dog "[(i * 7 + random() % 3) % 44]);
        if (style == 2) b = i % 2048 < 1900 ? 0 : static_cast<std::uint8_t>(random());
        if (style == 3) b = static_cast<std::uint8_t>(random() % 5 ? random() : 0);
        hunk[i] = b;
    }
    return hunk;
}

std::vector<std::int16_t> audioHunk(std::mt19937& random, std::size_t n) {
    std::vector<std::int16_t> pcm;
    std::normal_distribution<double> noise(0, 400);
    const double f = 0.01 + (random() % 100) * 0.001;
    for (std::size_t i = 0; i < kHunk / 4; ++i)
        for (int c = 0; c < 2; ++c)
            pcm.push_back(static_cast<std::int16_t>(std::lround(9000 * std::sin((n * kHunk / 4 + i) * (f + c * 0.002)) + noise(random))));
    return pcm;
}

template <typename Decode>
double seconds(const Decode& decode) {
    const auto start = std::chrono::steady_clock::now();
    decode();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t hunks = megabytes * 1000000 / kHunk;
    // Encoding a whole CD takes long; a sample of distinct hunks is reused.
    const std::size_t distinct = std::min<std::size_t>(hunks, 400);
    std::mt19937 random(700);
    std::vector<Bytes> deflated, lzmas, zstds, flacs;
    const LzmaProperties lzma{3, 0, 2, 1u << 16};
    const FlacStream cd{2, 16, 44100, 588};
    for (std::size_t n = 0; n < distinct; ++n) {
        const Bytes data = dataHunk(random);
        deflated.push_back(deflateRaw(data, 9));
        lzmas.push_back(lzmaRaw(data, lzma, 9));
        zstds.push_back(zstdFrame(data, {19, false, true, 0, false}));
        flacs.push_back(flacFrames(audioHunk(random, n), {cd, 8}));
    }
    const OwnDecoders own;
    const SystemDecoders system;
    struct Codec {
        const char* name;
        const std::vector<Bytes>* streams;
        std::function<Decoded(const Decoders&, const Bytes&)> decode;
    };
    const Codec codecs[] = {
        {"deflate (cdzl)", &deflated, [](const Decoders& d, const Bytes& s) { return d.inflate(span(s), kHunk); }},
        {"LZMA (cdlz)", &lzmas, [&](const Decoders& d, const Bytes& s) { return d.lzma(span(s), lzma, kHunk); }},
        {"zstd (cdzs)", &zstds, [](const Decoders& d, const Bytes& s) { return d.zstd(span(s), kHunk); }},
        {"FLAC (cdfl)", &flacs, [&](const Decoders& d, const Bytes& s) { return d.flac(span(s), cd, kHunk / 4); }},
    };
    std::printf("%zu hunks of %zu bytes (%zu MB) a codec, each decoded by both\n", hunks, kHunk, hunks * kHunk / 1000000);
    std::printf("%-16s %10s %10s %8s\n", "codec", "own MB/s", "system", "ratio");
    for (const Codec& codec : codecs) {
        double ownTime = 0;
        double systemTime = 0;
        // Alternating in small batches, so that both see the same machine.
        for (std::size_t n = 0; n < hunks; n += 16) {
            const std::size_t end = std::min(hunks, n + 16);
            ownTime += seconds([&] {
                for (std::size_t i = n; i < end; ++i)
                    if (!codec.decode(own, (*codec.streams)[i % distinct])) std::abort();
            });
            systemTime += seconds([&] {
                for (std::size_t i = n; i < end; ++i)
                    if (!codec.decode(system, (*codec.streams)[i % distinct])) std::abort();
            });
        }
        const double mb = static_cast<double>(hunks * kHunk) / 1e6;
        std::printf("%-16s %10.0f %10.0f %7.2fx\n", codec.name, mb / ownTime, mb / systemTime, ownTime / systemTime);
    }
    return 0;
}
