// What the benchmarks share: dialog services that do nothing, a stream over
// bytes in memory, a scratch folder, the side-by-side timing of a measurement
// and its floor, and the table of ratios that the benchmark program prints at
// the end of a run.
#ifndef TOLLIVAN_BENCH_BENCH_SUPPORT_H
#define TOLLIVAN_BENCH_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <streambuf>
#include <string>
#include <vector>

#include "dialog/dialog_services.h"

namespace tollivan::bench {

// Services of a dialog with no window: no question is ever answered Yes.
class SilentServices : public DialogServices {
public:
    std::string text(int, std::size_t) override { return {}; }
    void setText(int, const std::string&) override {}
    void enable(int, bool) override {}
    void addListItem(int, const std::string&) override {}
    void deleteListItem(int, int) override {}
    int listCount(int) override { return 0; }
    int listSelection(int) override { return -1; }
    void selectListItem(int, int) override {}
    void showError(const std::string&) override { ++boxes; }
    bool showNotice(const std::string&, const std::string&) override { return true; }
    bool ask(const std::string&, const std::string&, Owner) override {
        ++boxes;
        return false;
    }
    void beep(Beep) override {}
    ClipboardText takeClipboardText(std::size_t) override { return {}; }
    bool putClipboardText(const std::string&) override { return true; }
    void waitForClipboard(int) override {}
    void sendCommand(int) override {}
    void requestMaximize() override {}
    void endDialog() override {}

    int boxes = 0;  // errors shown and questions asked: a correct input shows none
};

// Reads a fixed block of memory without copying it; seeks like a file stream.
class MemoryBuffer : public std::streambuf {
public:
    MemoryBuffer(const char* data, std::size_t size) : begin_(const_cast<char*>(data)), size_(size) { rewind(); }
    void rewind() { setg(begin_, begin_, begin_ + size_); }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override {
        off_type base = 0;
        if (direction == std::ios_base::cur) base = gptr() - eback();
        if (direction == std::ios_base::end) base = static_cast<off_type>(size_);
        return seekpos(pos_type(base + offset), std::ios_base::in);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode) override {
        const off_type at = position;
        if (at < 0 || at > static_cast<off_type>(size_)) return pos_type(off_type(-1));
        setg(begin_, begin_ + at, begin_ + size_);
        return position;
    }

private:
    char* begin_;
    std::size_t size_;
};

double median(std::vector<double> values);

template <typename Action>
double elapsedNanoseconds(Action& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

// A folder of this run for the files the benchmarks read: TOLLIVAN_BENCH_TMP or
// the system's temporary folder. Made on first use; removeScratchFolder deletes it.
const std::filesystem::path& scratchFolder();
void removeScratchFolder();

// Times `measured` and `floor` in turn, each on its own clock readings, once
// per benchmark iteration, the one that goes first changing every time: a busy
// moment of the machine falls on both alike. Reports as counters the median of
// the ratios of the pairs ("ratio") and the mean time of each for one item
// ("measured_ns", "floor_ns"), where each call handles `itemsPerCall` items.
template <typename Measured, typename Floor>
void runSideBySide(benchmark::State& state, Measured&& measured, Floor&& floor, double itemsPerCall) {
    std::vector<double> ratios;
    ratios.reserve(1 << 16);
    double measuredTotal = 0;
    double floorTotal = 0;
    bool measuredFirst = true;
    for (auto _ : state) {
        double measuredTime = 0;
        double floorTime = 0;
        if (measuredFirst) {
            measuredTime = elapsedNanoseconds(measured);
            floorTime = elapsedNanoseconds(floor);
        } else {
            floorTime = elapsedNanoseconds(floor);
            measuredTime = elapsedNanoseconds(measured);
        }
        measuredFirst = !measuredFirst;
        ratios.push_back(measuredTime / floorTime);
        measuredTotal += measuredTime;
        floorTotal += floorTime;
    }
    const double pairs = static_cast<double>(ratios.size());
    if (pairs == 0) return;
    state.counters["ratio"] = median(ratios);
    state.counters["measured_ns"] = measuredTotal / pairs / itemsPerCall;
    state.counters["floor_ns"] = floorTotal / pairs / itemsPerCall;
}

// A ratio the run ends with: the "ratio" counter of a benchmark that ran
// runSideBySide, and the most it should be (0: no goal).
struct Comparison {
    const char* title;
    const char* benchmark;
    double goal;
};
void compare(const Comparison& comparison);

}  // namespace tollivan::bench

#endif
