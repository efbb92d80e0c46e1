// The inputs of the decoders' portable vectors: made from a formula here, so
// that the committed vectors (own_vectors.inc, streams of the reference
// encoders) need not hold them.
#ifndef TOLLIVAN_TESTS_CODEC_VECTOR_INPUTS_H
#define TOLLIVAN_TESTS_CODEC_VECTOR_INPUTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace tollivan::test {

// kind 0: noise, 1: words, 2: runs of a few values.
inline std::vector<std::uint8_t> vectorInput(unsigned kind, std::size_t size) {
    std::uint32_t x = 12345u + kind;
    const auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return x >> 16;
    };
    std::vector<std::uint8_t> out;
    static const char* words[] = {"TRACK ", "01 ", "MODE2/2352\n", "INDEX ", "00:02:00\n", "lba ", "sector "};
    while (out.size() < size) {
        if (kind == 0) out.push_back(static_cast<std::uint8_t>(next()));
        if (kind == 1) {
            const std::string w = words[next() % 7];
            out.insert(out.end(), w.begin(), w.end());
        }
        if (kind == 2) {
            const std::size_t run = 1 + next() % 40;  // then the value: one order for every compiler
            out.insert(out.end(), run, static_cast<std::uint8_t>(next() % 3));
        }
    }
    out.resize(size);
    return out;
}

// Interleaved samples: a triangle wave per channel with a little noise,
// silence in a stretch, within `bits`.
inline std::vector<std::int16_t> vectorSamples(std::size_t count, unsigned channels, unsigned bits) {
    std::uint32_t x = 2352;
    const int top = (1 << (bits - 1)) - 1;
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            x = x * 1103515245u + 12345u;
            const int period = 200 + 37 * static_cast<int>(c);
            const int phase = static_cast<int>(i % static_cast<std::size_t>(period));
            int v = (phase < period / 2 ? phase : period - phase) * 2 * top / period - top / 2;
            v += static_cast<int>((x >> 16) % 9) - 4;
            if (i > count / 2 && i < count / 2 + 300) v = 0;
            if (v > top) v = top;
            if (v < -top - 1) v = -top - 1;
            out.push_back(static_cast<std::int16_t>(v));
        }
    }
    return out;
}

}  // namespace tollivan::test

#endif
