// Getting the index of a PS-X EXE on disk: the header reader takes the same 13
// bytes whatever the file's size, so the largest file accepted (2 MiB) costs
// what the smallest (31 bytes) does: opening, measuring and closing the file.
// The smallest file is the floor of the largest.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "core/numbers/error.h"
#include "core/index/exe_index.h"
#include "core/index/index_list.h"
#include "tests/support/psx_exe_bytes.h"

namespace tollivan::bench {

namespace {

// A PS-X EXE of `size` bytes (at least 28) loaded at 0x80010000, in the scratch folder.
std::filesystem::path writePsxExe(const std::string& name, std::size_t size) {
    std::string bytes = testing::psxExeHeader(testing::psxExeIdentifier, 0x80010000, size);
    // Something other than zeros behind the header, as in a real program.
    for (std::size_t k = 28; k < size; ++k) bytes[k] = static_cast<char>(k * 2654435761u >> 24);
    const std::filesystem::path path = scratchFolder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
    return path;
}

void loadIndexBenchmark(benchmark::State& state) {
    PsxExeFile largest;
    largest.path = writePsxExe("largest.exe", maxExeFileSize).string();
    PsxExeFile smallest;
    smallest.path = writePsxExe("smallest.exe", minExeFileSize).string();
    IndexList list;
    error globalError;
    try {
        if (largest.loadIndex(list, globalError) != 0xF800 || smallest.loadIndex(list, globalError) != 0xF800) {
            state.SkipWithError("wrong index");
            return;
        }
    } catch (const error&) {
        state.SkipWithError("a file was refused");
        return;
    }
    runSideBySide(
        state, [&] { benchmark::DoNotOptimize(largest.loadIndex(list, globalError)); },
        [&] { benchmark::DoNotOptimize(smallest.loadIndex(list, globalError)); }, 1);
}

BENCHMARK(loadIndexBenchmark)->Name("PsxExeFile::loadIndex/2MiB_vs_31B");

[[maybe_unused]] const bool registered = [] {
    compare({"loadIndex of 2 MiB / of 31 bytes (about 1)", "PsxExeFile::loadIndex/2MiB_vs_31B", 1.2});
    return true;
}();

}  // namespace

}  // namespace tollivan::bench
