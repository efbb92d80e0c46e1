// The benchmark program: Google Benchmark's runner, then the table of ratios.
// Each ratio comes from one benchmark that times the measured code and its
// floor in turn (runSideBySide); the benchmarks' repetitions run in a shuffled
// order and the table shows the median over them.
//
//   tollivan_bench [Google Benchmark flags]   run and print the ratios
//   tollivan_bench --load-exe-index=PATH      one PsxExeFile::loadIndex of PATH,
//                                             for counting what it reads (strace)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "bench/bench_support.h"
#include "core/numbers/error.h"
#include "core/index/exe_index.h"
#include "core/index/index_list.h"

namespace tollivan::bench {

namespace {

std::vector<Comparison>& comparisons() {
    static std::vector<Comparison> list;
    return list;
}

// The console output as usual, and the "ratio" counter of every benchmark:
// Google Benchmark's median over the repetitions, or the median of the single
// runs when there was no aggregate.
class RatioCollector : public benchmark::ConsoleReporter {
public:
    explicit RatioCollector(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.error_occurred) {
                failed.push_back(name + ": " + run.error_message);
                continue;
            }
            const auto ratio = run.counters.find("ratio");
            if (ratio == run.counters.end()) continue;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians[name] = ratio->second.value;
            } else {
                samples[name].push_back(ratio->second.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool ratio(const std::string& name, double& value) const {
        if (const auto found = medians.find(name); found != medians.end()) {
            value = found->second;
            return true;
        }
        const auto found = samples.find(name);
        if (found == samples.end() || found->second.empty()) return false;
        value = median(found->second);
        return true;
    }

    std::vector<std::string> failed;

private:
    std::map<std::string, double> medians;
    std::map<std::string, std::vector<double>> samples;
};

// Prints the ratios and any benchmark that could not run; false on the latter
// only: a ratio over its goal is news for the reader, not a failure of the run.
bool printRatios(const RatioCollector& collector) {
    std::printf("\n%-48s %9s %9s\n", "ratio to the floor (median)", "measured", "goal");
    for (const Comparison& c : comparisons()) {
        double ratio = 0;
        if (!collector.ratio(c.benchmark, ratio)) {
            std::printf("%-48s %9s\n", c.title, "not run");
        } else if (c.goal <= 0) {
            std::printf("%-48s %8.2fx %9s\n", c.title, ratio, "-");
        } else {
            std::printf("%-48s %8.2fx %8.2fx  %s\n", c.title, ratio, c.goal, ratio <= c.goal ? "ok" : "over");
        }
    }
    for (const std::string& failure : collector.failed) std::printf("failed: %s\n", failure.c_str());
    return collector.failed.empty();
}

int loadExeIndexOnce(const char* path) {
    PsxExeFile file;
    file.path = path;
    IndexList list;
    error globalError;
    try {
        std::printf("index %x\n", static_cast<unsigned>(file.loadIndex(list, globalError)));
        return 0;
    } catch (const error&) {
        std::printf("refused\n");
        return 1;
    }
}

bool hasFlag(int argc, char** argv, const char* prefix) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

}  // namespace

void compare(const Comparison& comparison) { comparisons().push_back(comparison); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2;
}

const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TOLLIVAN_BENCH_TMP");
        std::filesystem::path root =
            base != nullptr && *base != '\0' ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
        root /= "tollivan-bench-" + std::to_string(static_cast<long long>(getpid()));
        std::filesystem::create_directories(root);
        return root;
    }();
    return folder;
}

void removeScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
}

}  // namespace tollivan::bench

int main(int argc, char** argv) {
    using namespace tollivan::bench;
    constexpr const char* loadFlag = "--load-exe-index=";
    if (argc == 2 && std::strncmp(argv[1], loadFlag, std::strlen(loadFlag)) == 0)
        return loadExeIndexOnce(argv[1] + std::strlen(loadFlag));

    // Unless told otherwise: 9 repetitions of each benchmark in a shuffled
    // order, reported by their median.
    std::vector<char*> args(argv, argv + argc);
    std::string defaults[] = {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_display_aggregates_only=true", "--benchmark_min_time=0.2"};
    if (!hasFlag(argc, argv, "--benchmark_repetitions"))
        for (std::string& flag : defaults) args.push_back(flag.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

    RatioCollector collector(isatty(STDOUT_FILENO) != 0 && !hasFlag(argc, argv, "--benchmark_color=false"));
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    removeScratchFolder();
    return printRatios(collector) ? 0 : 1;
}
