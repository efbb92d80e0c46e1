// Reading the start of a file the user named: what is read, and what is
// refused before anything is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/files/regular_file.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

class RegularFileTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (folder_.path() / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    testing::TempFolder folder_{"tollivan-regular-file"};
};

TEST_F(RegularFileTest, ReadsAtMostTheLimitAndGivesTheWholeSize) {
    const std::string path = write("ten.bin", "0123456789");
    FileStart start = readFileStart(path, 4);
    ASSERT_TRUE(start.ok()) << start.failure;
    EXPECT_EQ(start.size, 10u);
    EXPECT_EQ(start.bytes, "0123");

    start = readFileStart(path, 100);
    EXPECT_EQ(start.bytes, "0123456789");
    start = readFileStart(write("empty.bin", ""), 100);
    ASSERT_TRUE(start.ok());
    EXPECT_EQ(start.size, 0u);
    EXPECT_EQ(start.bytes, "");
}

TEST_F(RegularFileTest, AHugeSparseFileIsMeasuredAndOnlyItsStartRead) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "under node, emscripten's file calls (NODERAWFS) read nothing of a 3 GiB file; "
                    "the page hands the core bytes, never a path";
#endif
    const std::string path = write("huge.bin", "PS-X EXE");
    std::filesystem::resize_file(path, 0xC0000000);  // 3 GiB, sparse
    const FileStart start = readFileStart(path, 0x800);
    ASSERT_TRUE(start.ok()) << start.failure;
    EXPECT_EQ(start.size, 0xC0000000u);
    EXPECT_EQ(start.bytes, "PS-X EXE" + std::string(0x800 - 8, '\0'));
}

TEST_F(RegularFileTest, RefusesWhatIsNotARegularFile) {
    struct Case {
        std::string path;
        const char* failure;
    };
    std::vector<Case> cases = {
        {(folder_.path() / "missing.bin").string(), "cannot open the file"},
        {folder_.path().string(), "not a file"},
        {"", "cannot open the file"},
    };
    // Under node, emscripten's file calls show a FIFO and /dev/zero as files;
    // the page hands the core bytes, never a path.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    const std::string fifo = (folder_.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, "not a file"});  // without a writer: the open must not wait for one
    cases.push_back({"/dev/zero", "not a file"});
#endif
    for (const Case& c : cases) {
        const FileStart start = readFileStart(c.path, 16);
        EXPECT_EQ(start.failure, c.failure) << c.path;
        EXPECT_EQ(start.bytes, "") << c.path;
        EXPECT_FALSE(isReadableRegularFile(c.path)) << c.path;
    }
    EXPECT_TRUE(isReadableRegularFile(write("file.bin", "x")));
}

}  // namespace
}  // namespace tollivan
