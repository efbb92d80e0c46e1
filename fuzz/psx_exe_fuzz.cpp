// PsxExeFile::loadIndex on a file holding arbitrary bytes. The outcome is
// checked against the header read here directly: the index on success, and on
// refusal the code and the record it was raised in.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/error.h"
#include "exe/psx_exe_file.h"
#include "fuzz/fuzz_check.h"
#include "index/index_list.h"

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

    void write(const std::uint8_t* data, std::size_t size) {
        FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }

private:
    int fd_ = -1;
    std::string path_;
};

bool sameRecord(const tollivan::error& a, const tollivan::error& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool isEmpty(const tollivan::error& record) { return sameRecord(record, tollivan::error{}); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile scratch;
    scratch.write(data, size);

    // The header read here: identifier with its zero byte at 0, load address at 24.
    const auto length = static_cast<std::int64_t>(size);
    const bool identified = size >= 9 && std::memcmp(data, "PS-X EXE", 9) == 0;
    std::uint32_t loadAddress = 0;
    if (size >= 28)
        loadAddress = std::uint32_t{data[24]} | std::uint32_t{data[25]} << 8 |
                      std::uint32_t{data[26]} << 16 | std::uint32_t{data[27]} << 24;
    const std::uint32_t ramOffset = loadAddress & 0xFFFFFFu;

    tollivan::IndexList list;
    tollivan::error global;
    tollivan::PsxExeFile exe{scratch.path()};
    try {
        const std::uint32_t index = exe.loadIndex(list, global);
        FUZZ_CHECK(identified);
        FUZZ_CHECK(length >= 31 && length <= 0x200000);
        FUZZ_CHECK(ramOffset >= 0x800);
        FUZZ_CHECK(index == ramOffset - 0x800u);
        FUZZ_CHECK(isEmpty(global) && isEmpty(list.errorRecord()));
    } catch (const tollivan::error& thrown) {
        // Length is checked first, in the global record; then the header, in the list's.
        tollivan::error expectedGlobal;
        tollivan::error expectedList;
        if (length > tollivan::maxExeFileSize) expectedGlobal.exeFile = tollivan::exe_file_code::tooLarge;
        else if (length < tollivan::minExeFileSize) expectedGlobal.exeFile = tollivan::exe_file_code::tooSmall;
        else if (!identified) expectedList.exeFile = tollivan::exe_file_code::notPsxExe;
        else if (ramOffset < 0x800) expectedList.calculation = tollivan::calculation_code::badExeHeader;
        FUZZ_CHECK(!isEmpty(expectedGlobal) || !isEmpty(expectedList));  // else it must have loaded
        FUZZ_CHECK(sameRecord(global, expectedGlobal));
        FUZZ_CHECK(sameRecord(list.errorRecord(), expectedList));
        FUZZ_CHECK(sameRecord(thrown, isEmpty(expectedGlobal) ? expectedList : expectedGlobal));
    }
    return 0;
}
