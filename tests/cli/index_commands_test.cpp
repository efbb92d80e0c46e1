// index list/add/delete and --entry against small user.ind files: the dialog's
// reader, checks, messages and save, and a damaged file left as it is.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "cli_run.h"
#include "core/index/user_index_store.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::runCli;
namespace fs = std::filesystem;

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
        {{"index", "add", "two\nlines", "1"}, "tollivan-cli: two\\x0alines: an index name is one line of text\n"},
        // The file would give "spaced" back, a name "  spaced" could not delete.
        {{"index", "add", "  spaced", "1"}, "tollivan-cli:   spaced: an index name cannot start with a space\n"},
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

// A name is compared as the file gives it back: " SLUS_000.01" would come back
// as a second "SLUS_000.01".
TEST_F(CliIndexTest, DuplicatesAreFoundAmongNamesAsTheFileGivesThemBack) {
    write("user.ind", "1F000    SLUS_000.01\r\n");
    IndexList list;
    ASSERT_EQ(readUserIndexFile(path("user.ind"), list).status, UserIndexStatus::loaded);
    EXPECT_THROW(list.add("  SLUS_000.01", "1"), error);  // the dialog's "Add index"
    EXPECT_EQ(list.errorRecord().userIndex, user_index_code::duplicateName);
}

// The first Ctrl-Z ends the text; what an editor left behind it would be lost
// by a write, so add and delete refuse unless told to go on.
TEST_F(CliIndexTest, TextBehindACtrlZIsNotDroppedWithoutForce) {
    const std::string hidden = "1 a\r\n\x1A" "2 b\r\n";
    write("user.ind", hidden);
    for (const auto& args : {std::vector<std::string>{"index", "add", "c", "3"},
                             std::vector<std::string>{"index", "delete", "a"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.err, "tollivan-cli: " + path("user.ind") +
                                  ": 5 bytes behind its Ctrl-Z would be lost; nothing written (--force writes anyway)\n");
        EXPECT_EQ(result.status, 1);
    }
    EXPECT_EQ(read("user.ind"), hidden);
    EXPECT_EQ(run({"index", "list"}).status, 0);

    EXPECT_EQ(run({"index", "add", "--force", "c", "3"}).status, 0);
    EXPECT_EQ(read("user.ind"), "1 a\r\n3 c\r\n");

    // Blanks and more Ctrl-Zs behind it are padding, not text.
    write("user.ind", "1 a\r\n\x1A\x1A \r\n\t");
    EXPECT_EQ(run({"index", "add", "c", "3"}).status, 0);
    EXPECT_EQ(read("user.ind"), "1 a\r\n3 c\r\n");
}

// Whatever is named as the user index is looked at before it is read, and only
// what a user.ind can hold is read.
TEST_F(CliIndexTest, AFolderADeviceOrAHugeFileIsNeverReadWhole) {
    fs::create_directory(path("folder.ind"));
    const struct {
        std::string file;
        std::string err;
    } cases[] = {
        {path("folder.ind"), "tollivan-cli: cannot read " + path("folder.ind") + ": not a file\n"},
#ifndef _WIN32
        {"/dev/zero", "tollivan-cli: cannot read /dev/zero: not a file\n"},
#endif
    };
    for (const auto& c : cases) {
        for (const auto& args : {std::vector<std::string>{"index", "list"},
                                 std::vector<std::string>{"index", "add", "a", "1"}}) {
            std::vector<std::string> line{"--user-index", c.file};
            line.insert(line.end(), args.begin(), args.end());
            const auto result = runCli(line);
            EXPECT_EQ(result.err, c.err);
            EXPECT_EQ(result.status, 1);
        }
    }
    EXPECT_TRUE(fs::is_directory(path("folder.ind")));

    // 3 GiB that take no room on the disk.
    { std::ofstream(path("huge.ind")); }
    fs::resize_file(path("huge.ind"), std::uintmax_t{3} << 30);
    const auto result = runCli({"--user-index", path("huge.ind"), "index", "list"});
    EXPECT_EQ(result.err, "tollivan-cli: " + path("huge.ind") + ": User index file more than 2,53 Kb\n");
    EXPECT_EQ(result.status, 1);
}

#ifndef _WIN32
// A user.ind that is a symbolic link stays one; the file it points to gets the
// entries, also when it does not exist yet.
TEST_F(CliIndexTest, ALinkedUserIndexIsWrittenWhereTheLinkPoints) {
    fs::create_directory(path("shared"));
    write("shared/real.ind", "1 a\r\n");
    fs::create_symlink("shared/real.ind", path("user.ind"));
    ASSERT_EQ(run({"index", "add", "b", "2"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(path("user.ind")));
    EXPECT_EQ(read("shared/real.ind"), "1 a\r\n2 b\r\n");

    // A link to a link to a file not yet there.
    fs::create_symlink("later.ind", path("shared/next.ind"));
    fs::create_symlink(path("shared/next.ind"), path("other.ind"));
    ASSERT_EQ(runCli({"--user-index", path("other.ind"), "index", "add", "c", "3"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(path("other.ind")));
    EXPECT_TRUE(fs::is_symlink(path("shared/next.ind")));
    EXPECT_EQ(read("shared/later.ind"), "3 c\r\n");
}

// Runs `check` as the user nobody in a child process; its exit status.
// Without the right to change users the permission bits do not stop the
// tests' own user, so the case cannot be shown.
int asNobody(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// A user.ind that is there but cannot be read is neither taken as empty nor
// written over.
TEST_F(CliIndexTest, AFileThatCannotBeReadIsReportedAndNeverReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the check as the user nobody";
    const std::string old = "1 A\r\n2 B\r\n";
    write("user.ind", old);
    ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(path("user.ind").c_str(), 65534, 65534), 0);
    for (const fs::perms mode : {fs::perms::owner_write, fs::perms::none}) {
        fs::permissions(path("user.ind"), mode, fs::perm_options::replace);
        const int status = asNobody([this] {
            const std::string cannot = "tollivan-cli: cannot read " + path("user.ind") + ": Permission denied\n";
            const auto added = run({"index", "add", "C", "3000"});
            const auto listed = run({"index", "list"});
            const auto converted = run({"ram2exe", "--entry", "A", "80010000"});
            return added.err == cannot && added.status == 1 && listed.err == cannot && listed.out.empty() &&
                           converted.err == cannot && converted.status == 1
                       ? 0
                       : 1;
        });
        ASSERT_NE(status, 99) << "cannot become the user nobody";
        EXPECT_EQ(status, 0) << "mode " << static_cast<int>(mode);
        EXPECT_EQ(read("user.ind"), old);
    }
}
#endif

// add and delete hold the writers' lock from their read to their save: a
// second writer waits for it, and gives up when it is held too long.
TEST_F(CliIndexTest, AWriterWaitsForTheLockOfAnother) {
    write("user.ind", "1 a\r\n");
    RealFileSystem files;
    std::string reason;
    auto held = files.lock(path("user.ind"), std::chrono::milliseconds(0), reason);
    ASSERT_TRUE(held) << reason;
    auto adding = std::async(std::launch::async, [this] { return run({"index", "add", "b", "2"}); });
    EXPECT_EQ(adding.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "did not wait";
    EXPECT_EQ(read("user.ind"), "1 a\r\n");
    held.reset();
    const auto added = adding.get();
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(read("user.ind"), "1 a\r\n2 b\r\n");

    // Held by someone else beyond the wait: nothing written.
    held = files.lock(path("user.ind"), std::chrono::milliseconds(0), reason);
    ASSERT_TRUE(held) << reason;
    EXPECT_FALSE(files.lock(path("user.ind"), std::chrono::milliseconds(50), reason));
    EXPECT_EQ(reason, "in use by another program");
    held.reset();
    // Nothing is left beside user.ind once the lock is released.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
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

// The list takes 49 entries, as the dialog's does: what a fuller file holds
// behind them is said by every command that reads it, and stays in the file.
TEST_F(CliIndexTest, EntriesBehindThe49thAreSaidToBeUnread) {
    std::string file;
    for (int k = 1; k <= 53; ++k) file += std::to_string(k) + "0 E" + std::to_string(k) + "\r\n";
    write("user.ind", file);
    const std::string warning = "tollivan-cli: warning: " + path("user.ind") + ": ";

    auto result = run({"index", "list"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 50);
    EXPECT_EQ(result.err, warning + "4 entries behind the 49th are not read (a list holds 49): "
                                    "\"E50\", \"E51\", \"E52\" and 1 more; they stay in the file\n");

    result = run({"ram2exe", "--entry", "E50", "80010000"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
              warning + "4 entries behind the 49th are not read (a list holds 49): "
                        "\"E50\", \"E51\", \"E52\" and 1 more; they stay in the file\n");

    EXPECT_EQ(run({"index", "delete", "E1"}).status, 0);
    EXPECT_EQ(read("user.ind"), file.substr(file.find('\n') + 1));
    result = run({"index", "list"});
    EXPECT_EQ(result.err, warning + "3 entries behind the 49th are not read (a list holds 49): "
                                    "\"E51\", \"E52\", \"E53\"; they stay in the file\n");

    write("user.ind", file.substr(0, file.find("510 E51")));
    result = run({"index", "list"});
    EXPECT_EQ(result.err, warning + "1 entry behind the 49th is not read (a list holds 49): \"E50\"; it stays in the file\n");

    // A name from the file reaches the terminal escaped.
    write("user.ind", file.substr(0, file.find("500 E50")) + "500 E\x1b[2J\r\n");
    result = run({"index", "list"});
    EXPECT_EQ(result.err, warning + "1 entry behind the 49th is not read (a list holds 49): \"E\\x1b[2J\"; it stays in the file\n");
}

}  // namespace
}  // namespace tollivan
