// PsxExeFile::loadIndex on a file that starts with arbitrary bytes. The outcome
// is checked against the header read here directly: the index on success, and
// on refusal the code and the record it was raised in.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/numbers/error.h"
#include "core/index/exe_index.h"
#include "fuzz/fuzz_check.h"
#include "core/index/index_list.h"

namespace {

// One file for the whole process, rewritten for every input. It is unlinked as
// soon as it is made and reached through /proc/self/fd, so nothing is left
// behind when the process stops, however it stops.
class ScratchFile {
public:
    ScratchFile() {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                              "/tollivan-fuzz-exe-XXXXXX";
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        ::unlink(pattern.c_str());
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }

    const std::string& path() const { return path_; }

    // The file becomes the input followed by zeros up to `length` bytes (a
    // hole where the file system allows, so a length of megabytes costs nothing).
    void write(const std::uint8_t* data, std::size_t size, std::int64_t length) {
        FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
        FUZZ_CHECK(::ftruncate(fd_, static_cast<off_t>(length)) == 0);
    }

private:
    int fd_ = -1;
    std::string path_;
};

// The file sizes taken, in bytes.
constexpr std::int64_t smallestExe = 31;
constexpr std::int64_t largestExe = 0x200000;

bool sameRecord(const tollivan::error& a, const tollivan::error& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool isEmpty(const tollivan::error& record) { return sameRecord(record, tollivan::error{}); }

// Loads the input padded with zeros to `length` bytes and checks the outcome.
void checkLoad(ScratchFile& scratch, const std::uint8_t* data, std::size_t size, std::int64_t length) {
    scratch.write(data, size, length);

    // The header read here: identifier with its zero byte at 0, load address at 24.
    const auto byteAt = [&](std::size_t i) -> std::uint32_t { return i < size ? data[i] : 0; };
    bool identified = length >= 9;
    for (std::size_t i = 0; identified && i < 9; ++i) identified = byteAt(i) == std::uint8_t("PS-X EXE"[i]);
    const std::uint32_t loadAddress =
        byteAt(24) | byteAt(25) << 8 | byteAt(26) << 16 | byteAt(27) << 24;  // read only when length >= 31
    const std::uint32_t ramOffset = loadAddress & 0xFFFFFFu;

    tollivan::IndexList list;
    tollivan::error global;
    tollivan::PsxExeFile exe{scratch.path()};
    try {
        const std::uint32_t index = exe.loadIndex(list, global);
        FUZZ_CHECK(identified);
        FUZZ_CHECK(length >= smallestExe && length <= largestExe);
        FUZZ_CHECK(ramOffset >= 0x800);
        FUZZ_CHECK(index == ramOffset - 0x800u);
        FUZZ_CHECK(isEmpty(global) && isEmpty(list.errorRecord()));
    } catch (const tollivan::error& thrown) {
        // Length is checked first, in the global record; then the header, in the list's.
        tollivan::error expectedGlobal;
        tollivan::error expectedList;
        if (length > largestExe) expectedGlobal.exeFile = tollivan::exe_file_code::tooLarge;
        else if (length < smallestExe) expectedGlobal.exeFile = tollivan::exe_file_code::tooSmall;
        else if (!identified) expectedList.exeFile = tollivan::exe_file_code::notPsxExe;
        else if (ramOffset < 0x800) expectedList.calculation = tollivan::calculation_code::badExeHeader;
        FUZZ_CHECK(!isEmpty(expectedGlobal) || !isEmpty(expectedList));  // else it must have loaded
        FUZZ_CHECK(sameRecord(global, expectedGlobal));
        FUZZ_CHECK(sameRecord(list.errorRecord(), expectedList));
        FUZZ_CHECK(sameRecord(thrown, isEmpty(expectedGlobal) ? expectedList : expectedGlobal));
    }
}

}  // namespace

// The input as the whole file, then as the start of the largest file taken and
// of one a byte too large.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile scratch;
    checkLoad(scratch, data, size, static_cast<std::int64_t>(size));
    if (static_cast<std::int64_t>(size) <= largestExe) {
        checkLoad(scratch, data, size, largestExe);
        checkLoad(scratch, data, size, largestExe + 1);
    }
    return 0;
}
