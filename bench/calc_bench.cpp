// The Calc path on text, mode by mode: the input text read by parseHex, the
// mode's conversion, the result written by formatNumber. Its floor reads the
// same input texts with std::from_chars and writes the same output texts with
// std::to_chars: the text handling that no implementation can skip.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "core/numbers/address_operation.h"
#include "core/numbers/hex_text.h"

namespace tollivan::bench {

namespace {

struct Sample {
    const char* address;
    const char* instruction;  // the load/store offset; null in the other modes
    const char* result;       // what the output field shows
};

struct Mode {
    unsigned position;
    unsigned radix;
    std::uint32_t index;  // the selected index, for the modes that use one
    std::vector<Sample> samples;
};

// Texts as a user types them (upper and lower case, short and full length) and
// the results worked out by hand from the conversion rules.
const Mode ramToExe{ramToExePosition, 16, 0xF800,
                    {{"80010000", nullptr, "800"},   {"8001F000", nullptr, "f800"},
                     {"800A1234", nullptr, "91a34"}, {"801FFFFC", nullptr, "1f07fc"},
                     {"1F800", nullptr, "10000"},    {"a0012340", nullptr, "2b40"},
                     {"8010abcd", nullptr, "fb3cd"}, {"FFFF", nullptr, "7ff"}}};
const Mode exeToRam{exeToRamPosition, 16, 0xF800,
                    {{"800", nullptr, "80010000"},    {"0", nullptr, "8000f800"},
                     {"1234", nullptr, "80010a34"},   {"91A34", nullptr, "800a1234"},
                     {"1F07FF", nullptr, "801fffff"}, {"abcde", nullptr, "800bb4de"},
                     {"10000", nullptr, "8001f800"},  {"7ff", nullptr, "8000ffff"}}};
const Mode loadStore{loadStorePosition, 16, 0,
                     {{"80010000", "FFF0", "8000fff0"}, {"80010000", "8", "80010008"},
                      {"80010000", "7FFF", "80017fff"}, {"801FFF00", "100", "80200000"},
                      {"8009abcd", "0", "8009abcd"},    {"80001234", "8000", "80009234"},
                      {"1f800000", "1234", "1f801234"}, {"80123456", "ABCD", "8011e023"}}};
const Mode cdLba{cdLbaPosition, 10, 0,
                 {{"2EE00000", nullptr, "334367"}, {"930", nullptr, "1"},
                  {"12345678", nullptr, "129855"}, {"24C0", nullptr, "4"},
                  {"1000000", nullptr, "7133"},    {"ABCDEF", nullptr, "4787"},
                  {"2000000", nullptr, "14266"},   {"1D4C0000", nullptr, "208979"}}};

// The texts in heap memory, so that the compiler cannot work on them ahead.
struct Texts {
    explicit Texts(const Mode& mode) {
        for (const Sample& s : mode.samples) {
            addresses.emplace_back(s.address);
            instructions.emplace_back(s.instruction != nullptr ? s.instruction : "");
            results.emplace_back(s.result);
        }
    }
    std::vector<std::string> addresses;
    std::vector<std::string> instructions;
    std::vector<std::string> results;
};

// What the dialog does on Calc, from the input texts to the output text.
std::string calcPath(OperationSet& operations, const Mode& mode, std::string_view address,
                     std::string_view instruction, bool& refused) {
    std::uint32_t value = 0;
    std::uint32_t index = mode.index;
    if (parseHex(address, value)) refused = true;
    if (!instruction.empty() && parseHex(instruction, index)) refused = true;
    AddressOperation& operation = operations.operationAt(mode.position);
    operation.setInputs(value, index);
    value = operation.calculate();
    operation.clearInputs();
    return formatNumber(value, mode.radix);
}

// The floor: parse the same texts, write the same results, nothing in between.
std::string floorPath(const Mode& mode, const std::string& address, const std::string& instruction,
                      std::uint32_t result, bool& refused) {
    std::uint32_t value = 0;
    std::uint32_t index = mode.index;
    if (std::from_chars(address.data(), address.data() + address.size(), value, 16).ec != std::errc())
        refused = true;
    if (!instruction.empty() &&
        std::from_chars(instruction.data(), instruction.data() + instruction.size(), index, 16).ec != std::errc())
        refused = true;
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(index);
    char buffer[12];
    const std::to_chars_result written =
        mode.radix == 10 ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int32_t>(result), 10)
                         : std::to_chars(buffer, buffer + sizeof buffer, result, 16);
    return std::string(buffer, written.ptr);
}

// Passes over the mode's texts in one timed call: a few microseconds, long
// beside the clock's own cost, short beside the machine's interruptions.
constexpr int passesPerCall = 32;

void calcPathBenchmark(benchmark::State& state, const Mode& mode) {
    const Texts texts(mode);
    const std::size_t n = texts.addresses.size();
    OperationSet operations;
    std::vector<std::uint32_t> results;
    bool refused = false;
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t result = 0;
        std::from_chars(texts.results[i].data(), texts.results[i].data() + texts.results[i].size(), result,
                        static_cast<int>(mode.radix));
        results.push_back(static_cast<std::uint32_t>(result));
        if (calcPath(operations, mode, texts.addresses[i], texts.instructions[i], refused) != texts.results[i] ||
            floorPath(mode, texts.addresses[i], texts.instructions[i], results[i], refused) != texts.results[i] ||
            refused) {
            state.SkipWithError(("wrong result for " + texts.addresses[i]).c_str());
            return;
        }
    }

    auto calcTexts = [&] {
        for (int pass = 0; pass < passesPerCall; ++pass) {
            for (std::size_t i = 0; i < n; ++i) {
                std::string out = calcPath(operations, mode, texts.addresses[i], texts.instructions[i], refused);
                benchmark::DoNotOptimize(out.data());
                benchmark::ClobberMemory();
            }
        }
    };
    auto floorTexts = [&] {
        for (int pass = 0; pass < passesPerCall; ++pass) {
            for (std::size_t i = 0; i < n; ++i) {
                std::string out = floorPath(mode, texts.addresses[i], texts.instructions[i], results[i], refused);
                benchmark::DoNotOptimize(out.data());
                benchmark::ClobberMemory();
            }
        }
    };
    runSideBySide(state, calcTexts, floorTexts, static_cast<double>(passesPerCall * n));
}

BENCHMARK_CAPTURE(calcPathBenchmark, RamToExe, ramToExe);
BENCHMARK_CAPTURE(calcPathBenchmark, ExeToRam, exeToRam);
BENCHMARK_CAPTURE(calcPathBenchmark, LoadStore, loadStore);
BENCHMARK_CAPTURE(calcPathBenchmark, CdLba, cdLba);

[[maybe_unused]] const bool registered = [] {
    compare({"Calc path / from_chars+to_chars, RAM->EXE", "calcPathBenchmark/RamToExe", 1.5});
    compare({"Calc path / from_chars+to_chars, EXE->RAM", "calcPathBenchmark/ExeToRam", 1.5});
    compare({"Calc path / from_chars+to_chars, load/store", "calcPathBenchmark/LoadStore", 1.5});
    compare({"Calc path / from_chars+to_chars, CD LBA", "calcPathBenchmark/CdLba", 1.5});
    return true;
}();

}  // namespace

}  // namespace tollivan::bench
