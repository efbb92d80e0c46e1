// What the benchmarks share: dialog services that do nothing, a stream over
// bytes in memory, a scratch folder, and the table of comparisons that the
// benchmark program prints at the end of a run.
#ifndef TOLLIVAN_BENCH_BENCH_SUPPORT_H
#define TOLLIVAN_BENCH_BENCH_SUPPORT_H

#include <cstddef>
#include <filesystem>
#include <streambuf>
#include <string>

#include "ui/dialog_services.h"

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
    void showError(const std::string&) override { ++questions; }
    bool showNotice(const std::string&, const std::string&) override { return true; }
    bool ask(const std::string&, const std::string&, Owner) override {
        ++questions;
        return false;
    }
    void beep(Beep) override {}
    ClipboardText takeClipboardText() override { return {}; }
    void putClipboardText(const std::string&) override {}
    void sendCommand(int) override {}
    void requestMaximize() override {}
    void endDialog() override {}

    int questions = 0;  // errors shown and questions asked: a correct input asks none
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

// A folder of this run for the files the benchmarks read: TOLLIVAN_BENCH_TMP or
// the system's temporary folder. Made on first use; removeScratchFolder deletes it.
const std::filesystem::path& scratchFolder();
void removeScratchFolder();

// Writes a PS-X EXE of `size` bytes (at least 28) with load address 0x80010000.
std::filesystem::path writePsxExe(const std::string& name, std::size_t size);

// A ratio the run ends with: the median time of `measured` over the median time
// of `floor`, both benchmark names, and the most it should be.
struct Comparison {
    const char* title;
    const char* measured;
    const char* floor;
    double goal;
};
void compare(const Comparison& comparison);

}  // namespace tollivan::bench

#endif
