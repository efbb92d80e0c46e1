// refs on a 2 MiB program for one address, beside its floor: a loop that reads
// every word of the same image and counts the lui words, the least a linear
// scan for lui pairs does. The image is harder than real code: one word in
// eight is a lui of the address's upper half, so that every one of them is
// followed through its whole window.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_support.h"
#include "core/mips/references.h"

namespace tollivan::bench {

namespace {

constexpr std::uint32_t target = 0x80118000;

mips::ProgramImage busyImage() {
    mips::ProgramImage image;
    image.loadAddress = 0x80010000;
    image.fileOffset = 0x800;
    constexpr std::size_t words = 0x200000 / 4;
    image.bytes.resize(words * 4);
    std::uint32_t state = 2463534242u;
    for (std::size_t index = 0; index < words; ++index) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // lui rN, 0x8012 (the carried upper half), or a word of anything.
        const std::uint32_t word = index % 8 == 0 ? 0x3C008012u | (state & 31) << 16 : state;
        for (int k = 0; k < 4; ++k) image.bytes[index * 4 + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    return image;
}

std::size_t countLuiWords(const mips::ProgramImage& image) {
    std::size_t count = 0;
    for (std::size_t index = 0; index < image.wordCount(); ++index)
        count += (image.word(index) & 0xFFE00000) == 0x3C000000;
    return count;
}

void refsBenchmark(benchmark::State& state) {
    const mips::ProgramImage image = busyImage();
    runSideBySide(
        state, [&] { benchmark::DoNotOptimize(mips::findReferences(image, target)); },
        [&] { benchmark::DoNotOptimize(countLuiWords(image)); }, 1);
}

BENCHMARK(refsBenchmark)->Name("mips::findReferences/2MiB")->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool registered = [] {
    compare({"refs on 2 MiB / reading its words (no goal; measured_ns is one scan)", "mips::findReferences/2MiB", 0});
    return true;
}();

}  // namespace

}  // namespace tollivan::bench
