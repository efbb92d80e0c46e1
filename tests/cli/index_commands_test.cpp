// index list/add/delete and --entry against small user.ind files: the dialog's
// reader, checks, messages and save, and a damaged file left as it is.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "index/user_index_store.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::runCli;

class CliIndexTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testing::CliRun run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--user-index", path("user.ind")});
        return runCli(args);
    }

    testing::TempFolder folder;
};

TEST_F(CliIndexTest, ListShowsTheStandardEntryThenTheFilesEntries) {
    auto result = run({"index", "list"});  // no file yet
    EXPECT_EQ(result.out, "position=0 name=\"Standard PSX-EXE index\" value=0xf800\n");
    EXPECT_EQ(result.status, 0);

    write("user.ind", "F800 Standard copy\r\n\r\n  1F000   SLUS_000.01 \n");
    result = run({"index", "list"});
    EXPECT_EQ(result.out,
              "position=0 name=\"Standard PSX-EXE index\" value=0xf800\n"
              "position=1 name=\"Standard copy\" value=0xf800\n"
              "position=2 name=\"SLUS_000.01 \" value=0x1f000\n");
    result = run({"--format", "json", "index", "list"});
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
              "{\"position\":0,\"name\":\"Standard PSX-EXE index\",\"value\":\"0xf800\"}");
    result = run({"--format", "tsv", "index", "list"});
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "position\tname\tvalue");
}

TEST_F(CliIndexTest, AddStoresUpperCaseDigitsThatTheDialogReadsBack) {
    EXPECT_EQ(run({"index", "add", "SLUS_000.01", "0x1f000"}).status, 0);
    write("main.exe", testing::psxExeHeader(testing::psxExeIdentifier, 0x80020000, 0x800));
    const auto added = run({"index", "add", "My hack ", "--exe", path("main.exe")});
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(added.out, "");
    EXPECT_EQ(added.err, "");
    EXPECT_EQ(read("user.ind"), "1F000 SLUS_000.01\r\n1F800 My hack \r\n");

    IndexList list;
    ASSERT_EQ(readUserIndexFile(path("user.ind"), list).status, UserIndexStatus::loaded);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.at(2).name, "My hack ");
    EXPECT_EQ(list.at(2).value, 0x1F800u);

    const auto converted = run({"ram2exe", "--entry", "My hack ", "80020000"});
    EXPECT_EQ(converted.out, "800\n");
}

TEST_F(CliIndexTest, AddRefusesWithTheDialogsMessagesAndLeavesTheFile) {
    write("user.ind", "1F000 SLUS_000.01\r\n");
    std::string full;
    for (int i = 0; i < 48; ++i) full += "1 e" + std::to_string(i) + "\r\n";
    write("full.ind", "1F000 SLUS_000.01\r\n" + full);
    write("bad.exe", testing::psxExeHeader("PS-X EXF", 0x80020000, 0x800));

    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"index", "add", "SLUS_000.01", "1"}, "tollivan-cli: SLUS_000.01: User index name duplicate\n"},
        {{"index", "add", "", "1"}, "tollivan-cli: : Empty user index name\n"},
        {{"index", "add", "   ", "1"}, "tollivan-cli:    : Empty user index name\n"},
        {{"index", "add", "x", "--exe", path("bad.exe")}, "tollivan-cli: " + path("bad.exe") + ": File format is not psx.exe\n"},
        {{"index", "add", "x", "zz"}, "tollivan-cli: zz: not a hexadecimal number of 1 to 8 digits\n"},
        // What the dialog's name box could not hold is refused, not cut.
        {{"index", "add", std::string(47, 'n'), "1"},
         "tollivan-cli: " + std::string(47, 'n') + ": longer than the 46 characters of an index name\n"},
        {{"index", "add", "two\nlines", "1"}, "tollivan-cli: two\nlines: an index name is one line of text\n"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.args);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 1);
    }
    EXPECT_EQ(read("user.ind"), "1F000 SLUS_000.01\r\n");

    const auto result = runCli({"--user-index", path("full.ind"), "index", "add", "x", "1"});
    EXPECT_EQ(result.err, "tollivan-cli: x: User index sum out of limit\n");
    EXPECT_EQ(read("full.ind"), "1F000 SLUS_000.01\r\n" + full);
}

TEST_F(CliIndexTest, DeleteRemovesOneEntryAndRefusesTheStandardOne) {
    write("user.ind", "1 a\r\n2 b\r\n3 c\r\n");
    EXPECT_EQ(run({"index", "delete", "b"}).status, 0);
    EXPECT_EQ(read("user.ind"), "1 a\r\n3 c\r\n");

    auto result = run({"index", "delete", "Standard PSX-EXE index"});
    EXPECT_EQ(result.err, "tollivan-cli: Standard PSX-EXE index: This index cannot be removed\n");
    EXPECT_EQ(result.status, 1);
    result = run({"index", "delete", "b"});
    EXPECT_EQ(result.err, "tollivan-cli: b: no entry of that name in " + path("user.ind") + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read("user.ind"), "1 a\r\n3 c\r\n");
}

// A damaged file is reported with the dialog's message and never rewritten.
TEST_F(CliIndexTest, DamagedFileIsReportedAndKept) {
    const std::string damaged = "1 a\r\n\r\n2 b\r\n7\r\n3 c\r\n";
    write("user.ind", damaged);
    const std::string report =
        "tollivan-cli: " + path("user.ind") + ": line 3: Unexpecting end of NAME - string 3\n";
    for (const auto& args : {std::vector<std::string>{"index", "list"},
                             std::vector<std::string>{"index", "add", "d", "4"},
                             std::vector<std::string>{"index", "delete", "a"},
                             std::vector<std::string>{"ram2exe", "--entry", "a", "80010000"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, report);
        EXPECT_EQ(result.status, 1);
    }
    EXPECT_EQ(read("user.ind"), damaged);
}

TEST_F(CliIndexTest, EntryNamesTheIndexOfAConversion) {
    write("user.ind", "1F000 SLUS_000.01\r\n");
    auto result = run({"exe2ram", "--entry", "SLUS_000.01", "800"});
    EXPECT_EQ(result.out, "8001f800\n");
    result = run({"ram2exe", "--entry", "Standard PSX-EXE index", "80010000"});
    EXPECT_EQ(result.out, "800\n");
    result = run({"ram2exe", "--entry", "slus_000.01", "80030000"});
    EXPECT_EQ(result.err, "tollivan-cli: no entry named \"slus_000.01\" in " + path("user.ind") + "\n");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace tollivan
