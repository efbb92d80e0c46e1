// Reading the largest user.ind that start-up accepts: 49 entries in 2597 bytes,
// from memory, beside a floor that splits the same bytes into the same entries
// and lines with std::getline and std::from_chars, checking nothing.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/index/index_list.h"

namespace tollivan::bench {

namespace {

constexpr std::size_t fileEntries = IndexList::maxEntries - 1;  // the standard entry is not in the file
constexpr std::size_t valueChars = 8;
constexpr std::size_t lineSize = IndexList::maxFileSize / fileEntries;  // 53: 8 + 1 + 42 + CR LF
constexpr std::size_t nameChars = lineSize - valueChars - 1 - 2;
static_assert(fileEntries * lineSize == IndexList::maxFileSize, "the lines fill the file exactly");

// "8001F000 Program 01 ..." with a different value and a name of its own on each line.
std::string fullUserIndexFile() {
    std::string text;
    for (std::size_t k = 0; k < fileEntries; ++k) {
        char value[valueChars + 1];
        std::snprintf(value, sizeof value, "%08X", static_cast<unsigned>(0x8001F000u + 0x1000u * k));
        std::string name = "Program " + std::to_string(k + 1) + " overlay";
        name.resize(nameChars, '.');
        text.append(value).append(" ").append(name).append("\r\n");
    }
    return text;
}

// The least that yields the same list: each line cut at its first space, the
// value read, the entry and the line kept.
std::size_t floorLoad(std::istream& stream, std::vector<IndexEntry>& entries, std::vector<std::string>& lines) {
    entries.push_back(IndexEntry{standardIndexName, 0xF800});
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::size_t space = line.find(' ');
        std::uint32_t value = 0;
        std::from_chars(line.data(), line.data() + space, value, 16);
        entries.push_back(IndexEntry{line.substr(space + 1), value});
        lines.push_back(line);
    }
    return entries.size();
}

void loadBenchmark(benchmark::State& state) {
    const std::string file = fullUserIndexFile();
    MemoryBuffer buffer(file.data(), file.size());

    auto load = [&] {
        buffer.rewind();
        std::istream stream(&buffer);
        IndexList list;
        const IndexLoadResult result = list.load(stream);
        benchmark::ClobberMemory();
        return !result.damaged && result.entryCount == IndexList::maxEntries &&
               list.keptLines().empty() && list.at(fileEntries).value == 0x8001F000u + 0x1000u * (fileEntries - 1);
    };
    auto floor = [&] {
        buffer.rewind();
        std::istream stream(&buffer);
        std::vector<IndexEntry> entries;
        std::vector<std::string> lines;
        const std::size_t count = floorLoad(stream, entries, lines);
        benchmark::ClobberMemory();
        return count == IndexList::maxEntries && entries.back().value == 0x8001F000u + 0x1000u * (fileEntries - 1);
    };
    if (file.size() != IndexList::maxFileSize || !load() || !floor()) {
        state.SkipWithError("the full user.ind did not load as 49 entries");
        return;
    }
    runSideBySide(state, load, floor, 1);
}

BENCHMARK(loadBenchmark)->Name("IndexList::load/full_user_ind");

[[maybe_unused]] const bool registered = [] {
    compare({"IndexList::load / getline+from_chars floor", "IndexList::load/full_user_ind", 0});
    return true;
}();

}  // namespace

}  // namespace tollivan::bench
