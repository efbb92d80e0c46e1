// Loading symbol files whose size grows in the way real ones do, where a
// cost worse than n log n would show: a PsyQ map of many sections (each name
// is given the section that holds it), and one name given to many places, as
// overlays do (loading the table, listing the names given to several places,
// and looking the name up). No floor: these are times of one load, to be
// compared between builds of one run. The two sizes are four times apart, so
// that n log n shows as a little over 4 times the time and n squared as 16.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/symbols/symbol_table.h"

namespace tollivan::bench {

namespace {

// n sections of 0x100 bytes, each with one name, and the entry point line.
std::string psyqMapText(std::size_t sections) {
    std::string text = "    Start     Stop   Length      Obj Group            Section name\n";
    char line[96];
    for (std::size_t k = 0; k < sections; ++k) {
        const auto start = static_cast<unsigned>(0x80010000u + k * 0x100);
        std::snprintf(line, sizeof line, " %08X %08X 00000100 %08X text             .s%u\n", start, start + 0xFF,
                      start, static_cast<unsigned>(k));
        text += line;
    }
    text += "\nProgram entry point : 80010000\n\n  Address  Names in address order\n";
    for (std::size_t k = 0; k < sections; ++k) {
        std::snprintf(line, sizeof line, " %08X name_%u\n", static_cast<unsigned>(0x80010000u + k * 0x100 + 8),
                      static_cast<unsigned>(k));
        text += line;
    }
    return text;
}

void psyqSections(benchmark::State& state) {
    const std::string text = psyqMapText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const SymbolFile file = readPsyqMap(text);
        if (!file.symbols.back().limit) state.SkipWithError("a name without its section");
        benchmark::DoNotOptimize(file.symbols.data());
    }
}

// One name at n places (splat, allow_duplicated), beside 1,000 others.
std::string overlayText(std::size_t places) {
    std::string text;
    char line[96];
    for (std::size_t k = 0; k < places; ++k) {
        std::snprintf(line, sizeof line, "g_Shared = 0x%08X; // allow_duplicated:True\n",
                      static_cast<unsigned>(0x80100000u + k * 0x10));
        text += line;
    }
    for (std::size_t k = 0; k < 1000; ++k) {
        std::snprintf(line, sizeof line, "other_%u = 0x%08X;\n", static_cast<unsigned>(k),
                      static_cast<unsigned>(0x80010000u + k * 0x10));
        text += line;
    }
    return text;
}

void oneNameManyPlaces(benchmark::State& state) {
    const auto places = static_cast<std::size_t>(state.range(0));
    const std::string text = overlayText(places);
    for (auto _ : state) {
        std::vector<SymbolFile> files;
        files.push_back(readSplatSymbols(text));
        const SymbolTable table(std::move(files));
        if (table.named("g_Shared").size() != places || table.duplicateNames().size() != 1)
            state.SkipWithError("not every place of the name");
    }
}

BENCHMARK(psyqSections)->Name("PsyqMap/sections")->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(oneNameManyPlaces)
    ->Name("SymbolTable/one_name_places")
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace tollivan::bench
