// 100,000 symbols read from splat's symbol_addrs.txt and 1,000,000 addresses
// named with them, beside the floor any such tool pays: the same text read
// with from_chars, the addresses sorted, each address binary-searched.
// Sizes are given to half the symbols; the addresses come in all segment and
// mirror forms, which the floor folds with one mask.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "core/symbols/symbol_table.h"

namespace tollivan::bench {

namespace {

constexpr std::size_t symbolCount = 100000;
constexpr std::size_t addressCount = 1000000;

struct Xorshift {
    std::uint32_t state = 2463534242u;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// func_80xxxxxx = 0x80xxxxxx; // type:func size:0x.. on every other line.
std::string splatText() {
    std::string text;
    Xorshift random;
    std::uint32_t address = 0x80010000;
    char line[96];
    for (std::size_t k = 0; k < symbolCount; ++k) {
        address += 4 + (random.next() % 16) * 4;
        const int length = k % 2 == 0 ? std::snprintf(line, sizeof line, "func_%08X = 0x%08X; // type:func size:0x%X\n",
                                                      static_cast<unsigned>(address), static_cast<unsigned>(address), 8u)
                                      : std::snprintf(line, sizeof line, "D_%08X = 0x%08X;\n",
                                                      static_cast<unsigned>(address), static_cast<unsigned>(address));
        text.append(line, static_cast<std::size_t>(length));
    }
    return text;
}

std::vector<std::uint32_t> addresses() {
    static constexpr std::uint32_t segments[] = {0x00000000, 0x80000000, 0xA0000000, 0x80200000, 0x00600000};
    std::vector<std::uint32_t> list(addressCount);
    Xorshift random;
    for (std::uint32_t& address : list)
        address = segments[random.next() % 5] + 0x10000 + random.next() % (symbolCount * 36);
    return list;
}

// The least: "NAME = 0xADDRESS;" read with from_chars, sorted, searched.
std::uint64_t floorPath(const std::string& text, const std::vector<std::uint32_t>& queries) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> symbols;  // address, line offset of its name
    symbols.reserve(symbolCount);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::size_t hex = text.find("0x", at);
        std::uint32_t value = 0;
        std::from_chars(text.data() + hex + 2, text.data() + end, value, 16);
        symbols.emplace_back(value & 0x1FFFFF, static_cast<std::uint32_t>(at));
        at = end + 1;
    }
    std::sort(symbols.begin(), symbols.end());
    std::uint64_t sum = 0;
    for (const std::uint32_t address : queries) {
        const auto found = std::upper_bound(symbols.begin(), symbols.end(), std::make_pair(address & 0x1FFFFF, ~0u));
        if (found != symbols.begin()) sum += (address & 0x1FFFFF) - std::prev(found)->first;
    }
    return sum;
}

std::uint64_t tablePath(const std::string& text, const std::vector<std::uint32_t>& queries) {
    std::vector<SymbolFile> files;
    files.push_back(readSplatSymbols(text));
    const SymbolTable table(std::move(files));
    std::uint64_t sum = 0;
    for (const std::uint32_t address : queries)
        if (const auto hit = table.containing(address)) sum += hit->offset;
    return sum;
}

void symbolsBenchmark(benchmark::State& state) {
    const std::string text = splatText();
    const std::vector<std::uint32_t> queries = addresses();
    runSideBySide(
        state, [&] { benchmark::DoNotOptimize(tablePath(text, queries)); },
        [&] { benchmark::DoNotOptimize(floorPath(text, queries)); }, static_cast<double>(addressCount));
}

BENCHMARK(symbolsBenchmark)->Name("SymbolTable/100k_symbols_1M_addresses")->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool registered = [] {
    compare({"100,000 splat symbols read, 1,000,000 addresses named / from_chars, sort, binary search",
             "SymbolTable/100k_symbols_1M_addresses", 1.5});
    return true;
}();

}  // namespace

}  // namespace tollivan::bench
