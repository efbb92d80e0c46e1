// How much of a PS-X EXE the header reader takes: the 9 bytes of the identifier
// and the 4 of the load address, whatever the size of the file. Counted twice:
// through a stream that counts every byte handed out (measuring the length must
// take none), and as the bytes this process gets from the system while
// PsxExeFile::loadIndex runs (Linux's /proc/self/io), where a buffered stream
// would show its buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/numbers/error.h"
#include "core/index/exe_index.h"
#include "core/index/index_list.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t headerBytesRead = 9 + 4;

// Hands out the bytes of another buffer one call at a time, with no buffer of
// its own, so that every byte a reader takes is counted; seeks are passed on.
class CountingBuffer : public std::streambuf {
public:
    explicit CountingBuffer(std::streambuf& source) : source_(source) {}
    std::size_t bytesTaken() const { return taken_; }

protected:
    int_type underflow() override { return source_.sgetc(); }
    int_type uflow() override {
        const int_type c = source_.sbumpc();
        if (!traits_type::eq_int_type(c, traits_type::eof())) ++taken_;
        return c;
    }
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        const std::streamsize got = source_.sgetn(s, n);
        taken_ += static_cast<std::size_t>(got);
        return got;
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override {
        return source_.pubseekoff(offset, direction, which);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        return source_.pubseekpos(position, which);
    }

private:
    std::streambuf& source_;
    std::size_t taken_ = 0;
};

class ExeHeaderReadsTest : public ::testing::TestWithParam<std::int64_t> {
protected:
    // A PS-X EXE loaded at 0x80010000 (index F800) with non-zero bytes after the header.
    std::string writeExe(std::int64_t size) {
        std::string bytes =
            testing::psxExeHeader(testing::psxExeIdentifier, 0x80010000, static_cast<std::size_t>(size));
        for (std::size_t k = 28; k < bytes.size(); ++k) bytes[k] = static_cast<char>(0x5A ^ k);
        const fs::path path = folder.path() / "program.exe";
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    testing::TempFolder folder{"tollivan-reads"};
};

// The steps PsxExeFile::loadIndex takes on its stream: the length, then the header.
TEST_P(ExeHeaderReadsTest, LengthTakesNoByteAndTheHeaderThirteen) {
    const std::int64_t size = GetParam();
    const std::string path = writeExe(size);
    std::filebuf file;
    ASSERT_NE(file.open(path, std::ios::in | std::ios::binary), nullptr);
    CountingBuffer counter(file);
    std::istream stream(&counter);

    EXPECT_EQ(fileLength(stream), size);
    EXPECT_EQ(counter.bytesTaken(), 0u);

    IndexList list;
    EXPECT_EQ(list.readExeIndex(stream), 0xF800u);
    EXPECT_EQ(counter.bytesTaken(), headerBytesRead);
}

// The "rchar" line of /proc/self/io: bytes this process has got from read calls.
// One read of the whole text, so that the text's own length is all that reading
// it adds to the next count. False where the file is not there.
bool readCharsSoFar(std::uint64_t& rchar, std::size_t& textLength) {
    const int fd = ::open("/proc/self/io", O_RDONLY);
    if (fd < 0) return false;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    textLength = static_cast<std::size_t>(got);
    return std::sscanf(text, "rchar: %" SCNu64, &rchar) == 1;
}

TEST_P(ExeHeaderReadsTest, LoadIndexGetsThirteenBytesFromTheSystem) {
    PsxExeFile file;
    file.path = writeExe(GetParam());
    IndexList list;
    error globalError;

    std::uint64_t before = 0;
    std::uint64_t after = 0;
    std::size_t firstText = 0;
    std::size_t secondText = 0;
    if (!readCharsSoFar(before, firstText)) GTEST_SKIP() << "no /proc/self/io here";
    const std::uint32_t index = file.loadIndex(list, globalError);
    ASSERT_TRUE(readCharsSoFar(after, secondText));

    EXPECT_EQ(index, 0xF800u);
    EXPECT_EQ(after - before - firstText, headerBytesRead);
}

INSTANTIATE_TEST_SUITE_P(SmallestAndLargest, ExeHeaderReadsTest,
                         ::testing::Values(minExeFileSize, std::int64_t{4096}, maxExeFileSize));

}  // namespace
}  // namespace tollivan
