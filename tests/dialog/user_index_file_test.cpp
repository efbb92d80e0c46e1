#include "dialog/user_index_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "dialog/index_buttons.h"
#include "dialog/resources/resource.h"
#include "tests/support/memory_services.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing::MemoryServices;
using testing::ShownMessage;
using testing::TempFolder;

const std::string standardName = "Standard PSX-EXE index";
const std::string deleteSuffix = "\n Delete user index file?";
const std::string damagedQuestion = "Clear the damaged user index file, and save new user index?";

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    return names;
}

// Test names and printed parameters: the case's `what`, as an identifier.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// Fails after writing the first half of the bytes, as a full disk would.
class HalfWriteFileSystem : public RealFileSystem {
public:
    NewFile writeNewFile(const std::string& path, const std::string& bytes) override {
        const NewFile created = RealFileSystem::writeNewFile(path, bytes.substr(0, bytes.size() / 2));
        return created == NewFile::written ? NewFile::writeFailed : created;
    }
};

class UserIndexFileTest : public ::testing::Test {
protected:
    UserIndexFileTest() { file.path = (folder.path() / "user.ind").string(); }

    fs::path userInd() const { return folder.path() / "user.ind"; }

    // Start-up: the file is read and the drop-down list filled from it.
    std::size_t startUp() {
        const std::size_t count = loadUserIndexFile(ui, list, file, realFs);
        fillIndexList(ui, list, session, count);
        return count;
    }

    void addThroughDialog(const std::string& name, const std::string& value) {
        ui.texts[IDC_INDEX_NAME] = name;
        ui.texts[IDC_INDEX_VALUE] = value;
        addIndex(ui, list);
    }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const IndexEntry& e : list.entries()) result.push_back(e.name);
        return result;
    }

    TempFolder folder;
    MemoryServices ui;
    IndexList list;
    OperationSet operations;
    CalcSession session{operations};
    UserIndexFile file;
    RealFileSystem realFs;
    error globalError;
};

TEST_F(UserIndexFileTest, MissingFileOrFolderInItsPlaceGivesTheStandardEntryOnly) {
    EXPECT_EQ(startUp(), 1u);
    EXPECT_EQ(file.state, UserIndexFileState::NotLoaded);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.listItems, std::vector<std::string>{standardName});

    fs::create_directory(userInd());
    IndexList other;
    EXPECT_EQ(loadUserIndexFile(ui, other, file, realFs), 1u);
    EXPECT_EQ(file.state, UserIndexFileState::NotLoaded);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(fs::is_directory(userInd()));
}

// Something is there that cannot be read (no access): nothing is said at
// start-up, as for a missing file, but it is never written over.
class UnreadableFileSystem : public RealFileSystem {
public:
    FileBytes readFile(const std::string&, std::size_t) override {
        return FileBytes{ReadOutcome::unreadable, {}, 0, "Permission denied"};
    }
};

TEST_F(UserIndexFileTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    writeBytes(userInd(), "1 a\r\n");
    UnreadableFileSystem unreadable;
    const std::size_t count = loadUserIndexFile(ui, list, file, unreadable);
    fillIndexList(ui, list, session, count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(file.state, UserIndexFileState::NotLoaded);
    EXPECT_TRUE(ui.messages.empty());

    addThroughDialog("b", "2");
    const std::vector<std::string> refused{"Can't save user index file, it could not be read: Permission denied"};
    saveIndex(ui, list, file, realFs);
    EXPECT_EQ(ui.errors(), refused) << "no question offers to replace it";
    ui.messages.clear();
    closeDialog(ui, list, file, realFs);
    EXPECT_EQ(ui.errors(), refused);
    EXPECT_TRUE(ui.ended);
    EXPECT_EQ(readBytes(userInd()), "1 a\r\n");
}

// A user.ind that is a symbolic link stays one: "Save index" writes the file
// it points to.
#ifndef _WIN32
TEST_F(UserIndexFileTest, SavingALinkedFileWritesWhereTheLinkPoints) {
    fs::create_directory(folder.path() / "shared");
    writeBytes(folder.path() / "shared" / "real.ind", "1 a\r\n");
    fs::create_symlink("shared/real.ind", userInd());
    EXPECT_EQ(startUp(), 2u);
    addThroughDialog("b", "2");
    ui.answers = {true};
    saveIndex(ui, list, file, realFs);
    EXPECT_TRUE(ui.errors().empty());
    EXPECT_TRUE(fs::is_symlink(userInd()));
    EXPECT_EQ(readBytes(folder.path() / "shared" / "real.ind"), "1 a\r\n2 b\r\n");
}
#endif

struct GoodFile {
    const char* what;
    std::string bytes;
    std::vector<IndexEntry> entries;  // user entries expected
    std::vector<std::string> lines;   // their stored forms
};
void PrintTo(const GoodFile& c, std::ostream* out) { *out << c.what; }

class UserIndexGoodFileTest : public UserIndexFileTest,
                              public ::testing::WithParamInterface<GoodFile> {};

TEST_P(UserIndexGoodFileTest, ReadsEveryEntryWithoutAMessage) {
    const GoodFile& c = GetParam();
    writeBytes(userInd(), c.bytes);

    EXPECT_EQ(startUp(), c.entries.size() + 1);

    EXPECT_EQ(file.state, UserIndexFileState::Loaded);
    EXPECT_TRUE(ui.messages.empty());
    ASSERT_EQ(list.size(), c.entries.size() + 1);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(list.at(i + 1).name, c.entries[i].name) << i;
        EXPECT_EQ(list.at(i + 1).value, c.entries[i].value) << i;
        EXPECT_EQ(ui.listItems.at(i + 1), c.entries[i].name) << i;
    }
    EXPECT_EQ(list.lines(), c.lines);
    EXPECT_TRUE(list.keptLines().empty());
    EXPECT_FALSE(list.isChanged());
    EXPECT_EQ(readBytes(userInd()), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UserIndexGoodFileTest,
    ::testing::Values(
        GoodFile{"empty", "", {}, {}},
        GoodFile{"CR LF", "80 one\r\n1F800 two\r\n", {{"one", 0x80}, {"two", 0x1F800}},
                 {"80 one", "1F800 two"}},
        GoodFile{"lone LF", "80 one\n1F800 two\n", {{"one", 0x80}, {"two", 0x1F800}},
                 {"80 one", "1F800 two"}},
        GoodFile{"mixed, no line end at the end", "1 a\n2 b\r\n3 c",
                 {{"a", 1}, {"b", 2}, {"c", 3}}, {"1 a", "2 b", "3 c"}},
        GoodFile{"blank lines", "\r\n1 a\r\n\r\n\n2 b\n\n", {{"a", 1}, {"b", 2}}, {"1 a", "2 b"}},
        GoodFile{"spaces before, between and after", "   10   my  name  \r\n",
                 {{"my  name  ", 0x10}}, {"   10   my  name  "}},
        GoodFile{"nine-digit first word", "123456789 abc\r\n", {{"9 abc", 0x12345678}},
                 {"123456789 abc"}},
        GoodFile{"eight digits", "FFFFFFFF top\r\n", {{"top", 0xFFFFFFFF}}, {"FFFFFFFF top"}},
        GoodFile{"prefix and sign", "0x-1 minus\r\n- zero\r\n",
                 {{"minus", 0xFFFFFFFF}, {"zero", 0}}, {"0x-1 minus", "- zero"}},
        GoodFile{"46-character name", "1 " + std::string(46, 'q') + "\r\n",
                 {{std::string(46, 'q'), 1}}, {"1 " + std::string(46, 'q')}},
        GoodFile{"standard name and duplicates", "0 Standard PSX-EXE index\r\n1 d\r\n2 d\r\n",
                 {{standardName, 0}, {"d", 1}, {"d", 2}},
                 {"0 Standard PSX-EXE index", "1 d", "2 d"}},
        GoodFile{"tab belongs to the name", "5 \tx\r\n", {{"\tx", 5}}, {"5 \tx"}},
        GoodFile{"Ctrl-Z at the end", "1 a\r\n2 b\r\n\x1A", {{"a", 1}, {"b", 2}}, {"1 a", "2 b"}},
        GoodFile{"nothing behind a Ctrl-Z is read", "1 a\r\n2 b\x1A" "\r\n   \r\nG c\r\n",
                 {{"a", 1}, {"b", 2}}, {"1 a", "2 b"}},
        GoodFile{"Ctrl-Z alone", "\x1A" "1\r\n", {}, {}}),
    caseName<GoodFile>);

struct DamagedFile {
    const char* what;
    std::string bytes;
    std::string message;  // without the delete question
};
void PrintTo(const DamagedFile& c, std::ostream* out) { *out << c.what; }

class UserIndexDamagedFileTest : public UserIndexFileTest,
                                 public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(UserIndexDamagedFileTest, AsksToDeleteAndStartsWithTheStandardEntryOnly) {
    const DamagedFile& c = GetParam();
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        writeBytes(userInd(), c.bytes);
        MemoryServices dialog;
        dialog.answers = {yes};
        IndexList fresh;
        UserIndexFile damaged{file.path, UserIndexFileState::NotLoaded, {}, {}};

        EXPECT_EQ(loadUserIndexFile(dialog, fresh, damaged, realFs), 1u);

        ASSERT_EQ(dialog.messages.size(), 1u);
        EXPECT_EQ(dialog.messages[0],
                  (ShownMessage{ShownMessage::question, c.message + deleteSuffix, "Error...",
                                Owner::none}));
        EXPECT_EQ(fresh.size(), 1u);
        EXPECT_TRUE(fresh.lines().empty());
        EXPECT_TRUE(fresh.keptLines().empty());
        EXPECT_EQ(fresh.fileText(), "");
        EXPECT_FALSE(fresh.isChanged());
        if (yes) {
            EXPECT_EQ(damaged.state, UserIndexFileState::NotLoaded);
            EXPECT_FALSE(fs::exists(userInd()));
        } else {
            EXPECT_EQ(damaged.state, UserIndexFileState::Damaged);
            EXPECT_EQ(readBytes(userInd()), c.bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, UserIndexDamagedFileTest,
    ::testing::Values(
        DamagedFile{"spaces only", "   \r\n", "Unexpecting end of INDEX - string 1"},
        DamagedFile{"spaces after blank lines", "1 a\r\n\r\n\n \r\n",
                    "Unexpecting end of INDEX - string 2"},
        DamagedFile{"value only", "1 a\n\n2\n", "Unexpecting end of NAME - string 2"},
        DamagedFile{"value and spaces", "1 a\r\n2 b\r\n  3    \r\n",
                    "Unexpecting end of NAME - string 3"},
        DamagedFile{"tab is no separator", "1\tab\r\n", "Unexpecting end of NAME - string 1"},
        DamagedFile{"eight digits only", "12345678\r\n", "Unexpecting end of NAME - string 1"},
        DamagedFile{"name of 47", "1 " + std::string(47, 'x') + "\r\n",
                    "Index name 1, size is too large "},
        DamagedFile{"long name before bad value", "G " + std::string(47, 'x') + "\r\n",
                    "Index name 1, size is too large "},
        DamagedFile{"bad value", "G a\r\n", "User index 1 value error"},
        DamagedFile{"bad value before a Ctrl-Z", "1 a\r\nG b\r\n\x1A", "User index 2 value error"},
        DamagedFile{"Ctrl-Z right after a value", "1 a\r\n2\x1A" " b\r\n", "Unexpecting end of NAME - string 2"},
        DamagedFile{"bad value on the fourth entry", "1 a\n2 b\n\n3 c\n0X1 d",
                    "User index 4 value error"},
        DamagedFile{"2598 bytes", "1 a\r\n" + std::string(2593, '\n'),
                    "User index file more than 2,53 Kb"}),
    caseName<DamagedFile>);

// The layer the command line uses: the same outcomes, no question, nothing deleted.
TEST_F(UserIndexFileTest, ReadingAtAPathReportsTheOutcomeAndTouchesNothing) {
    const struct {
        const char* bytes;  // nullptr: no file
        UserIndexStatus status;
        std::size_t entries;
        const char* message;
        std::uint32_t line;
    } cases[] = {
        {nullptr, UserIndexStatus::missing, 1, "", 0},
        {"", UserIndexStatus::loaded, 1, "", 0},
        {"1 a\r\n\r\n2 b\n", UserIndexStatus::loaded, 3, "", 0},
        {"1 a\n\n2\n", UserIndexStatus::damaged, 1, "Unexpecting end of NAME - string 2", 2},
        {"1 a\n2 b\n\n3 c\nG d", UserIndexStatus::damaged, 1, "User index 4 value error", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes == nullptr ? "no file" : c.bytes);
        fs::remove(userInd());
        if (c.bytes != nullptr) writeBytes(userInd(), c.bytes);
        IndexList fresh;
        const UserIndexRead read = readUserIndexFile(file.path, fresh);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(fresh.size(), c.entries);
        EXPECT_EQ(read.message, c.message);
        EXPECT_EQ(read.line, c.line);
        EXPECT_FALSE(fresh.isChanged());
        if (c.bytes != nullptr) {
            EXPECT_EQ(readBytes(userInd()), c.bytes);
        }
    }

    writeBytes(userInd(), std::string(2598, '\n'));
    IndexList big;
    const UserIndexRead read = readUserIndexFile(file.path, big);
    EXPECT_EQ(read.status, UserIndexStatus::damaged);
    EXPECT_EQ(read.message, "User index file more than 2,53 Kb");
    EXPECT_EQ(read.line, 0u);
    EXPECT_TRUE(fs::exists(userInd()));
}

TEST_F(UserIndexFileTest, SavingAtAPathReportsFailureWithTheDialogsMessage) {
    list.add("a", "1");
    const UserIndexWrite written = saveUserIndexFile(file.path, list, realFs);
    EXPECT_TRUE(written.saved);
    EXPECT_EQ(written.message, "");
    EXPECT_FALSE(list.isChanged());
    EXPECT_EQ(readBytes(userInd()), "1 a\r\n");

    list.add("b", "2");
    HalfWriteFileSystem failing;
    const UserIndexWrite failed = saveUserIndexFile(file.path, list, failing);
    EXPECT_FALSE(failed.saved);
    EXPECT_EQ(failed.message, "Can't save user index file");
    EXPECT_TRUE(list.isChanged());
    EXPECT_EQ(readBytes(userInd()), "1 a\r\n");
}

TEST_F(UserIndexFileTest, FileOfExactly2597BytesIsReadAndOneMoreByteIsRefused) {
    std::string bytes;
    // The longest lines "Add index" makes: 8 + 1 + 46 characters and CR LF.
    for (int i = 0; i < 45; ++i) bytes += "0001F800 " + std::string(46, static_cast<char>('A' + i % 26)) + "\r\n";
    bytes += "1 " + std::string(28, 'n') + "\r\n";
    ASSERT_EQ(bytes.size(), 2597u);
    writeBytes(userInd(), bytes);
    EXPECT_EQ(startUp(), 47u);
    EXPECT_EQ(file.state, UserIndexFileState::Loaded);
    EXPECT_TRUE(ui.messages.empty());

    bytes.insert(bytes.size() - 2, "n");
    ASSERT_EQ(bytes.size(), 2598u);
    writeBytes(userInd(), bytes);
    MemoryServices dialog;
    dialog.answers = {false};
    IndexList other;
    UserIndexFile big{file.path, UserIndexFileState::NotLoaded, {}, {}};
    EXPECT_EQ(loadUserIndexFile(dialog, other, big, realFs), 1u);
    ASSERT_EQ(dialog.messages.size(), 1u);
    EXPECT_EQ(dialog.messages[0].text, "User index file more than 2,53 Kb" + deleteSuffix);
    EXPECT_EQ(big.state, UserIndexFileState::Damaged);
}

TEST_F(UserIndexFileTest, AFaultyLineBehindTheFortyNinthEntryIsNotRead) {
    std::string bytes;
    for (int i = 0; i < 49; ++i) bytes += "1 e" + std::to_string(i) + "\r\n";
    bytes += "   \r\n";
    writeBytes(userInd(), bytes);
    EXPECT_EQ(startUp(), 50u);
    EXPECT_EQ(file.state, UserIndexFileState::Loaded);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(UserIndexFileTest, LinesBeyondTheFortyNinthEntryAreWrittenBack) {
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) lines.push_back("A" + std::to_string(i) + " name" + std::to_string(i));
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    bytes += "\n";
    writeBytes(userInd(), bytes);

    EXPECT_EQ(startUp(), 50u);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(list.at(49).name, "name48");
    EXPECT_EQ(list.keptLines(), std::vector<std::string>(lines.begin() + 49, lines.end()));

    // One entry out, another in: the list's lines are written first, then the kept ones.
    ui.selectListItem(IDC_INDEX_LIST, 2);
    deleteIndex(ui, list, session, globalError);
    addThroughDialog("extra", "B");
    ui.answers = {true};
    saveIndex(ui, list, file, realFs);

    std::vector<std::string> expected = lines;
    expected.erase(expected.begin() + 1);
    expected.insert(expected.begin() + 48, "B extra");
    std::string expectedBytes;
    for (const std::string& line : expected) expectedBytes += line + "\r\n";
    EXPECT_EQ(readBytes(userInd()), expectedBytes);
    EXPECT_TRUE(ui.errors().empty());
    EXPECT_FALSE(list.isChanged());

    IndexList again;
    UserIndexFile reread{file.path, UserIndexFileState::NotLoaded, {}, {}};
    EXPECT_EQ(loadUserIndexFile(ui, again, reread, realFs), 50u);
    EXPECT_EQ(again.at(49).name, "extra");
    EXPECT_EQ(again.keptLines().size(), 11u);
}

// Lines behind the 49th entry come forward once entries are deleted; a line
// there that is no entry must not, or the next start-up finds a damaged file.
TEST_F(UserIndexFileTest, LinesBehindTheFortyNinthEntryThatAreNoEntryAreDropped) {
    std::string bytes;
    for (int i = 0; i < 49; ++i) bytes += "1 e" + std::to_string(i) + "\r\n";
    bytes += "   \r\n2 kept\r\nG bad\r\n3\r\n4 " + std::string(47, 'x') + "\r\n5 also kept\n";
    writeBytes(userInd(), bytes);
    EXPECT_EQ(startUp(), 50u);
    EXPECT_EQ(list.keptLines(), (std::vector<std::string>{"2 kept", "5 also kept"}));

    for (int deleted = 0; deleted < 3; ++deleted) {
        ui.selectListItem(IDC_INDEX_LIST, 1);
        deleteIndex(ui, list, session, globalError);
    }
    ui.answers = {true};
    saveIndex(ui, list, file, realFs);
    ASSERT_TRUE(ui.errors().empty());

    MemoryServices next;
    IndexList again;
    UserIndexFile reread{file.path, UserIndexFileState::NotLoaded, {}, {}};
    EXPECT_EQ(loadUserIndexFile(next, again, reread, realFs), 49u);
    EXPECT_TRUE(next.messages.empty());
    EXPECT_EQ(reread.state, UserIndexFileState::Loaded);
    EXPECT_EQ(again.at(47).name, "kept");
    EXPECT_EQ(again.at(48).name, "also kept");
}

TEST_F(UserIndexFileTest, SaveIndexWithOnlyKeptLinesLeftSavesThemInsteadOfOfferingToDelete) {
    std::string bytes;
    for (int i = 0; i < 55; ++i) bytes += "1 e" + std::to_string(i) + "\r\n";
    writeBytes(userInd(), bytes);
    startUp();
    while (ui.listItems.size() > 1) {
        ui.selectListItem(IDC_INDEX_LIST, 1);
        deleteIndex(ui, list, session, globalError);
    }
    ui.answers = {true};
    saveIndex(ui, list, file, realFs);
    EXPECT_EQ(ui.messages.back(),
              (ShownMessage{ShownMessage::question, "Save user index?", "Save...", Owner::dialog}));
    EXPECT_EQ(readBytes(userInd()), "1 e49\r\n1 e50\r\n1 e51\r\n1 e52\r\n1 e53\r\n1 e54\r\n");

    IndexList again;
    UserIndexFile reread{file.path, UserIndexFileState::NotLoaded, {}, {}};
    EXPECT_EQ(loadUserIndexFile(ui, again, reread, realFs), 7u);
}

TEST_F(UserIndexFileTest, AddedNamesAndValuesAlwaysReadBackWithoutDamage) {
    startUp();
    const struct {
        std::string name;
        std::string value;
        std::string storedName;  // empty: refused
    } cases[] = {
        {"two\r\nlines", "1", "two"},
        {"ends\nhere", "2", "ends"},
        {"before\x1A" "after", "3", "before"},
        {"\x1A" "hidden", "4", ""},
        {"  \nx", "5", ""},
        {std::string(50, 'L'), "6", std::string(46, 'L')},
        {"nine digits", "123456789", ""},
        {"prefixed nine", "0x0000010", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ui.texts[IDC_INDEX_NAME] = c.name;
        ui.texts[IDC_INDEX_VALUE] = c.value;
        if (c.storedName.empty()) {
            EXPECT_THROW(list.add(c.name, c.value), error);
            list.clearError();
        } else {
            EXPECT_EQ(list.add(c.name, c.value).name, c.storedName);
        }
    }
    ASSERT_TRUE(writeUserIndexFile(ui, list, file, realFs));
    IndexList again;
    const UserIndexRead read = readUserIndexFile(file.path, again);
    EXPECT_EQ(read.status, UserIndexStatus::loaded) << read.message;
    ASSERT_EQ(again.size(), list.size());
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_EQ(again.at(i).name, list.at(i).name);
}

TEST_F(UserIndexFileTest, SaveThenLoadGivesTheSameListAndTheSameBytes) {
    startUp();
    const std::vector<std::pair<std::string, std::string>> added = {
        {"game.exe", "F800"}, {"  spaced  name ", "0x-10"}, {std::string(46, 'w'), "12345678"},
        {"standard psx-exe index", "0"}};
    for (const auto& [name, value] : added) addThroughDialog(name, value);
    ui.answers = {true};
    saveIndex(ui, list, file, realFs);

    const std::string bytes = readBytes(userInd());
    EXPECT_EQ(bytes, "F800 game.exe\r\n0x-10   spaced  name \r\n12345678 " + std::string(46, 'w') +
                         "\r\n0 standard psx-exe index\r\n");

    IndexList reread;
    UserIndexFile again{file.path, UserIndexFileState::NotLoaded, {}, {}};
    MemoryServices dialog;
    EXPECT_EQ(loadUserIndexFile(dialog, reread, again, realFs), 5u);
    EXPECT_EQ(again.state, UserIndexFileState::Loaded);
    EXPECT_EQ(reread.lines(), list.lines());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(reread.at(i).value, list.at(i).value) << i;
        // The reader takes the spaces before a name as the separator.
        if (i != 2) {
            EXPECT_EQ(reread.at(i).name, list.at(i).name) << i;
        }
    }
    EXPECT_EQ(reread.at(2).name, "spaced  name ");

    ASSERT_TRUE(writeUserIndexFile(dialog, reread, again, realFs));
    EXPECT_EQ(readBytes(userInd()), bytes);
}

TEST_F(UserIndexFileTest, AnUnchangedFileIsWrittenBackWithoutBlankLinesAndWithCrLf) {
    writeBytes(userInd(), "  1   a \n\n\r\n2 b");
    startUp();
    ui.answers = {true};
    saveIndex(ui, list, file, realFs);
    EXPECT_EQ(ui.messages.back().text, "Save user index?");
    EXPECT_EQ(readBytes(userInd()), "  1   a \r\n2 b\r\n");
}

TEST_F(UserIndexFileTest, ACtrlZAtTheEndIsDroppedAtTheNextWrite) {
    writeBytes(userInd(), "1 a\r\n2 b\r\n\x1A");
    startUp();
    ui.answers = {true};
    saveIndex(ui, list, file, realFs);
    EXPECT_EQ(readBytes(userInd()), "1 a\r\n2 b\r\n");
}

TEST_F(UserIndexFileTest, KeptDamagedFileIsReplacedByTheNewEntryOnClosing) {
    const std::string damaged = "1 a\r\nG b\r\n";
    writeBytes(userInd(), damaged);
    ui.answers = {false};
    EXPECT_EQ(startUp(), 1u);
    ASSERT_EQ(file.state, UserIndexFileState::Damaged);
    EXPECT_EQ(readBytes(userInd()), damaged);

    addThroughDialog("fresh", "5");
    ui.answers = {true};
    closeDialog(ui, list, file, realFs);

    EXPECT_EQ(ui.messages.back(),
              (ShownMessage{ShownMessage::question, damagedQuestion, "Save...", Owner::dialog}));
    EXPECT_EQ(readBytes(userInd()), "5 fresh\r\n");
    EXPECT_EQ(file.state, UserIndexFileState::Damaged);
    EXPECT_TRUE(ui.ended);
}

enum class FileAfter { untouched, written, deleted };

struct PromptCase {
    const char* what;
    bool closing;  // closeDialog, else saveIndex
    UserIndexFileState state;
    int userEntries;
    bool changed;
    std::deque<bool> answers;
    std::vector<ShownMessage> messages;
    FileAfter fileAfter;
    bool changedAfter;
};
void PrintTo(const PromptCase& c, std::ostream* out) { *out << c.what; }

class UserIndexPromptTest : public UserIndexFileTest,
                            public ::testing::WithParamInterface<PromptCase> {};

TEST_P(UserIndexPromptTest, AsksWhatTheStateCallsForAndActsOnYesOnly) {
    const PromptCase& c = GetParam();
    const std::string oldBytes = "7 old\r\n";
    const bool fileExists = c.state != UserIndexFileState::NotLoaded;
    if (fileExists) writeBytes(userInd(), oldBytes);
    file.state = c.state;
    file.seen = readFileStamp(file.path);  // as start-up found it
    for (int i = 1; i <= c.userEntries; ++i) list.add("u" + std::to_string(i), std::to_string(i));
    list.setChanged(c.changed);
    fillIndexList(ui, list, session, list.size());
    const std::string newBytes = list.fileText();
    ui.answers = c.answers;

    if (c.closing) closeDialog(ui, list, file, realFs);
    else saveIndex(ui, list, file, realFs);

    EXPECT_EQ(ui.messages, c.messages);
    EXPECT_TRUE(ui.answers.empty()) << "questions not asked";
    const bool beeped = !c.closing || !c.messages.empty();
    EXPECT_EQ(ui.beeps, beeped ? std::vector<Beep>{Beep::exclamation} : std::vector<Beep>{});
    EXPECT_EQ(ui.ended, c.closing);
    EXPECT_EQ(list.isChanged(), c.changedAfter);
    switch (c.fileAfter) {
        case FileAfter::untouched:
            if (fileExists) {
                EXPECT_EQ(readBytes(userInd()), oldBytes);
            } else {
                EXPECT_FALSE(fs::exists(userInd()));
            }
            break;
        case FileAfter::written: EXPECT_EQ(readBytes(userInd()), newBytes); break;
        case FileAfter::deleted: EXPECT_FALSE(fs::exists(userInd())); break;
    }
    EXPECT_LE(filesIn(folder.path()).size(), 1u) << "nothing beside user.ind";
}

using S = UserIndexFileState;
const ShownMessage damagedAsk{ShownMessage::question, damagedQuestion, "Save...", Owner::dialog};
const ShownMessage saveAsk{ShownMessage::question, "Save user index?", "Save...", Owner::dialog};
const ShownMessage deleteAsk{ShownMessage::question, "    Nothing to save\n Delete user index file?",
                             "Delete...", Owner::dialog};
const ShownMessage nothingNotice{ShownMessage::notice, "Nothing to save", "Info...", Owner::dialog};

INSTANTIATE_TEST_SUITE_P(
    SaveIndex, UserIndexPromptTest,
    ::testing::Values(
        PromptCase{"damaged yes", false, S::Damaged, 1, true, {true}, {damagedAsk}, FileAfter::written, false},
        PromptCase{"damaged no", false, S::Damaged, 2, false, {false}, {damagedAsk}, FileAfter::untouched, false},
        PromptCase{"unchanged yes", false, S::Loaded, 2, false, {true}, {saveAsk}, FileAfter::written, false},
        PromptCase{"changed no", false, S::Loaded, 1, true, {false}, {saveAsk}, FileAfter::untouched, true},
        PromptCase{"no file yes", false, S::NotLoaded, 1, true, {true}, {saveAsk}, FileAfter::written, false},
        PromptCase{"nothing, delete yes", false, S::Loaded, 0, true, {true}, {deleteAsk}, FileAfter::deleted, false},
        PromptCase{"nothing, damaged, delete no", false, S::Damaged, 0, true, {false}, {deleteAsk}, FileAfter::untouched, true},
        PromptCase{"nothing, unchanged", false, S::Loaded, 0, false, {}, {nothingNotice}, FileAfter::untouched, false},
        PromptCase{"nothing, no file", false, S::NotLoaded, 0, true, {}, {nothingNotice}, FileAfter::untouched, true}),
    caseName<PromptCase>);

INSTANTIATE_TEST_SUITE_P(
    CloseDialog, UserIndexPromptTest,
    ::testing::Values(
        PromptCase{"changed yes", true, S::Loaded, 2, true, {true}, {saveAsk}, FileAfter::written, false},
        PromptCase{"damaged yes", true, S::Damaged, 1, true, {true}, {damagedAsk}, FileAfter::written, false},
        PromptCase{"changed no", true, S::Loaded, 1, true, {false}, {saveAsk}, FileAfter::untouched, true},
        PromptCase{"no file yes", true, S::NotLoaded, 1, true, {true}, {saveAsk}, FileAfter::written, false},
        PromptCase{"unchanged", true, S::Loaded, 2, false, {}, {}, FileAfter::untouched, false},
        PromptCase{"all entries deleted", true, S::Loaded, 0, true, {}, {}, FileAfter::untouched, true}),
    caseName<PromptCase>);

class FailingReplaceFileSystem : public RealFileSystem {
public:
    bool replaceFile(const std::string&, const std::string&) override { return false; }
};

struct SaveFault {
    const char* what;
    // Brings the fault about; false when this system cannot (permission bits do
    // not stop the user running the tests).
    std::function<bool(const fs::path& folder, const fs::path& userInd)> arrange;
    std::function<FileSystem*()> fileSystem;
};
void PrintTo(const SaveFault& c, std::ostream* out) { *out << c.what; }

class UserIndexSaveFaultTest : public UserIndexFileTest,
                               public ::testing::WithParamInterface<SaveFault> {};

TEST_P(UserIndexSaveFaultTest, KeepsTheOldFileLeavesNoTemporaryAndStaysChanged) {
    const SaveFault& c = GetParam();
    const std::string oldBytes = "7 old\r\n\r\n8  other\n";
    writeBytes(userInd(), oldBytes);
    startUp();
    addThroughDialog("new", "9");
    const std::vector<std::string> before = filesIn(folder.path());
    if (!c.arrange(folder.path(), userInd())) GTEST_SKIP() << c.what << " cannot be arranged here";
    std::unique_ptr<FileSystem> faulty(c.fileSystem());

    ui.answers = {true};
    saveIndex(ui, list, file, *faulty);

    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Can't save user index file"});
    EXPECT_EQ(readBytes(userInd()), oldBytes);
    EXPECT_TRUE(list.isChanged());
    for (const auto& item : fs::directory_iterator(folder.path())) {
        if (item.path() == userInd()) continue;
        EXPECT_TRUE(item.is_directory()) << "left behind: " << item.path();
    }

    // Closing still asks.
    ui.answers = {false};
    closeDialog(ui, list, file, *faulty);
    EXPECT_EQ(ui.messages.back().text, "Save user index?");
    EXPECT_TRUE(ui.ended);
    EXPECT_EQ(readBytes(userInd()), oldBytes);
}

bool noChange(const fs::path&, const fs::path&) { return true; }

// A read-only user.ind is refused by the save itself, so this holds also for root.
bool readOnlyFile(const fs::path&, const fs::path& userInd) {
    fs::permissions(userInd, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    return true;
}

bool readOnlyFolder(const fs::path& folder, const fs::path&) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    const fs::path probe = folder / "probe";
    if (std::ofstream(probe).is_open()) {
        fs::remove(probe);
        return false;
    }
    return true;
}

FileSystem* realFileSystem() { return new RealFileSystem; }

INSTANTIATE_TEST_SUITE_P(
    Faults, UserIndexSaveFaultTest,
    ::testing::Values(
        SaveFault{"write fails halfway", noChange, [] { return static_cast<FileSystem*>(new HalfWriteFileSystem); }},
        SaveFault{"replace fails", noChange, [] { return static_cast<FileSystem*>(new FailingReplaceFileSystem); }},
        SaveFault{"read-only file", readOnlyFile, realFileSystem},
        SaveFault{"read-only folder", readOnlyFolder, realFileSystem}),
    caseName<SaveFault>);

// Another program writes user.ind while the dialog is open.
struct SharedCase {
    const char* what;
    std::optional<std::string> atStart;  // nullopt: no file
    std::optional<std::string> external;  // what the other program leaves; nullopt: deleted
    bool closing;
    std::deque<bool> answers;  // to "Save user index?" and then to the changed-file question
    bool asksAboutTheChange;
    bool written;
};
void PrintTo(const SharedCase& c, std::ostream* out) { *out << c.what; }

class UserIndexSharedFileTest : public UserIndexFileTest,
                                public ::testing::WithParamInterface<SharedCase> {};

const ShownMessage changedAsk{ShownMessage::question,
                              "The user index file was changed by another program.\n Overwrite it?",
                              "Save...", Owner::dialog};

TEST_P(UserIndexSharedFileTest, AsksBeforeOverwritingWhatAnotherProgramWrote) {
    const SharedCase& c = GetParam();
    if (c.atStart) writeBytes(userInd(), *c.atStart);
    startUp();
    addThroughDialog("mine", "1");
    const std::string ours = list.fileText();
    if (c.external) writeBytes(userInd(), *c.external);
    else fs::remove(userInd());
    ui.answers = c.answers;

    if (c.closing) closeDialog(ui, list, file, realFs);
    else saveIndex(ui, list, file, realFs);

    std::vector<ShownMessage> expected = {
        {ShownMessage::question, "Save user index?", "Save...", Owner::dialog}};
    if (c.asksAboutTheChange) expected.push_back(changedAsk);
    EXPECT_EQ(ui.messages, expected);
    EXPECT_TRUE(ui.answers.empty());
    if (c.written) {
        EXPECT_EQ(readBytes(userInd()), ours);
    } else if (c.external) {
        EXPECT_EQ(readBytes(userInd()), *c.external);
    } else {
        EXPECT_FALSE(fs::exists(userInd()));
    }
    EXPECT_EQ(list.isChanged(), !c.written);
    // Closing ends the dialog unless the user kept the list from overwriting.
    EXPECT_EQ(ui.ended, c.closing && c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserIndexSharedFileTest,
    ::testing::Values(
        SharedCase{"untouched", "7 old\r\n", "7 old\r\n", false, {true}, false, true},
        SharedCase{"entry added, yes", "7 old\r\n", "7 old\r\n2 cli\r\n", false, {true, true}, true, true},
        SharedCase{"entry added, no", "7 old\r\n", "7 old\r\n2 cli\r\n", false, {true, false}, true, false},
        SharedCase{"same size other bytes", "7 old\r\n", "8 new\r\n", false, {true, false}, true, false},
        SharedCase{"created after start", std::nullopt, "2 cli\r\n", false, {true, false}, true, false},
        SharedCase{"deleted after start", "7 old\r\n", std::nullopt, false, {true, true}, true, true},
        SharedCase{"closing, no", "7 old\r\n", "2 cli\r\n", true, {true, false}, true, false},
        SharedCase{"closing, yes", "7 old\r\n", "2 cli\r\n", true, {true, true}, true, true}),
    caseName<SharedCase>);

TEST_F(UserIndexFileTest, OwnSavesAreNoChangeButALaterWriteOfAnotherProgramIs) {
    writeBytes(userInd(), "7 old\r\n");
    startUp();
    addThroughDialog("a", "1");
    ui.answers = {true};
    saveIndex(ui, list, file, realFs);
    addThroughDialog("b", "2");
    ui.answers = {true};
    saveIndex(ui, list, file, realFs);
    EXPECT_EQ(ui.messages.size(), 2u) << "no question about our own save";
    EXPECT_EQ(readBytes(userInd()), "7 old\r\n1 a\r\n2 b\r\n");

    writeBytes(userInd(), "7 old\r\n1 a\r\n2 b\r\n3 cli\r\n");
    addThroughDialog("c", "4");
    ui.answers = {true, false};
    saveIndex(ui, list, file, realFs);
    EXPECT_EQ(ui.messages.back(), changedAsk);
    EXPECT_EQ(readBytes(userInd()), "7 old\r\n1 a\r\n2 b\r\n3 cli\r\n");
}

TEST_F(UserIndexFileTest, DeletingAFileAnotherProgramChangedIsAskedToo) {
    writeBytes(userInd(), "7 old\r\n");
    startUp();
    ui.selectListItem(IDC_INDEX_LIST, 1);
    deleteIndex(ui, list, session, globalError);
    writeBytes(userInd(), "7 old\r\n2 cli\r\n");
    ui.answers = {true, false};
    saveIndex(ui, list, file, realFs);
    EXPECT_EQ(ui.messages.back(),
              (ShownMessage{ShownMessage::question, "The user index file was changed by another program.\n Delete it?",
                            "Delete...", Owner::dialog}));
    EXPECT_EQ(readBytes(userInd()), "7 old\r\n2 cli\r\n");
    EXPECT_TRUE(list.isChanged());

    ui.answers = {true, true};
    saveIndex(ui, list, file, realFs);
    EXPECT_FALSE(fs::exists(userInd()));
    EXPECT_FALSE(list.isChanged());
}

// The real file system, recording what a save asks of it.
class RecordingFileSystem : public RealFileSystem {
public:
    NewFile writeNewFile(const std::string& path, const std::string& bytes) override {
        created.push_back(path);
        return RealFileSystem::writeNewFile(path, bytes);
    }
    bool removeFile(const std::string& path) override {
        removed.push_back(path);
        return RealFileSystem::removeFile(path);
    }
    std::vector<std::string> created;
    std::vector<std::string> removed;
};

// With user.ind's path near the 259-character limit of the ANSI file functions,
// a longer temporary path would make every save fail.
TEST_F(UserIndexFileTest, TheTemporaryFileLiesBesideUserIndWithAPathNoLonger) {
    for (const std::string name : {"user.ind", "u"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder.path() / name).string();
        IndexList entries;
        entries.add("a", "1");
        RecordingFileSystem recording;
        ASSERT_TRUE(saveUserIndexFile(path, entries, recording).saved);
        ASSERT_EQ(recording.created.size(), 1u);
        EXPECT_EQ(recording.created[0].size(), path.size());
        EXPECT_EQ(fs::path(recording.created[0]).parent_path(), folder.path());
        EXPECT_EQ(readBytes(path), "1 a\r\n");
    }
}

TEST_F(UserIndexFileTest, FilesOfTheUserAtTheTemporaryNamesAreLeftAlone) {
    const std::vector<std::string> own = {"user.ind.tmp", ".tmp", "user.in~", "user.i~1"};
    for (const std::string& name : own) writeBytes(folder.path() / name, "mine " + name);
    fs::create_directory(folder.path() / "user.i~2");
    writeBytes(userInd(), "7 old\r\n");
    startUp();
    addThroughDialog("new", "9");
    RecordingFileSystem recording;
    ui.answers = {true};
    saveIndex(ui, list, file, recording);

    EXPECT_TRUE(ui.errors().empty());
    EXPECT_EQ(readBytes(userInd()), "7 old\r\n9 new\r\n");
    for (const std::string& name : own) EXPECT_EQ(readBytes(folder.path() / name), "mine " + name);
    EXPECT_TRUE(fs::is_directory(folder.path() / "user.i~2"));
    EXPECT_EQ(filesIn(folder.path()).size(), own.size() + 2);
    EXPECT_TRUE(recording.removed.empty());
}

// Every name taken: the save fails and removes nothing it did not create.
class CrowdedFileSystem : public RecordingFileSystem {
public:
    NewFile writeNewFile(const std::string& path, const std::string&) override {
        created.push_back(path);
        return NewFile::exists;
    }
};

TEST_F(UserIndexFileTest, ASaveWithEveryTemporaryNameTakenFailsAndRemovesNothing) {
    writeBytes(userInd(), "7 old\r\n");
    startUp();
    addThroughDialog("new", "9");
    CrowdedFileSystem crowded;
    EXPECT_FALSE(writeUserIndexFile(ui, list, file, crowded));
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Can't save user index file"});
    EXPECT_GT(crowded.created.size(), 1u);
    EXPECT_TRUE(crowded.removed.empty());
    EXPECT_EQ(readBytes(userInd()), "7 old\r\n");
    EXPECT_TRUE(list.isChanged());
}

// Start-up could not resolve the path of user.ind: files of those names in the
// current folder are neither read, nor written, nor removed.
TEST_F(UserIndexFileTest, WithoutAPathNothingIsReadDeletedOrWritten) {
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    writeBytes(".tmp", "mine");
    writeBytes("user.ind", "G damaged\r\n");
    writeBytes("user.ind.tmp", "mine too");
    file.path.clear();

    EXPECT_EQ(startUp(), 1u);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(file.state, UserIndexFileState::NotLoaded);

    addThroughDialog("new", "9");
    ui.answers = {true};
    saveIndex(ui, list, file, realFs);
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Can't save user index file"});
    EXPECT_TRUE(list.isChanged());
    ui.answers = {true};
    closeDialog(ui, list, file, realFs);
    EXPECT_EQ(ui.errors().size(), 2u);
    EXPECT_FALSE(ui.ended) << "the entries are not lost: the dialog stays open";

    const auto files = filesIn(".");
    fs::current_path(before);
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(readBytes(folder.path() / ".tmp"), "mine");
    EXPECT_EQ(readBytes(folder.path() / "user.ind"), "G damaged\r\n");
    EXPECT_EQ(readBytes(folder.path() / "user.ind.tmp"), "mine too");
}

TEST_F(UserIndexFileTest, SaveRecoversOnceTheFaultIsGone) {
    writeBytes(userInd(), "7 old\r\n");
    startUp();
    addThroughDialog("new", "9");
    HalfWriteFileSystem failing;
    ASSERT_FALSE(writeUserIndexFile(ui, list, file, failing));
    EXPECT_TRUE(list.isChanged());

    ASSERT_TRUE(writeUserIndexFile(ui, list, file, realFs));
    EXPECT_EQ(readBytes(userInd()), "7 old\r\n9 new\r\n");
    EXPECT_FALSE(list.isChanged());
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"user.ind"});
}

TEST_F(UserIndexFileTest, AFileThatWouldGrowPastTheLimitWithCrLfIsNotWritten) {
    // 49 lines of 52 characters with LF: 2597 bytes; with CR LF they would be 2646.
    std::string bytes;
    for (int i = 0; i < 49; ++i) {
        const std::string value = "000000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        bytes += value + " " + std::string(43, static_cast<char>('a' + i % 26)) + "\n";
    }
    ASSERT_EQ(bytes.size(), 2597u);
    writeBytes(userInd(), bytes);
    EXPECT_EQ(startUp(), 50u);

    ui.answers = {true};
    saveIndex(ui, list, file, realFs);
    ASSERT_EQ(ui.errors().size(), 1u);
    EXPECT_EQ(readBytes(userInd()), bytes);
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"user.ind"});

    // With one entry fewer the file fits and is written.
    ui.selectListItem(IDC_INDEX_LIST, 49);
    deleteIndex(ui, list, session, globalError);
    ui.answers = {true};
    saveIndex(ui, list, file, realFs);
    EXPECT_EQ(ui.errors().size(), 1u);
    EXPECT_EQ(readBytes(userInd()).size(), 48u * 54u);
    EXPECT_FALSE(list.isChanged());
}

#ifndef _WIN32
// The real file system, except that the process dies the moment it is asked to
// put the new file in place.
class DyingFileSystem : public RealFileSystem {
public:
    bool replaceFile(const std::string&, const std::string&) override {
        ::kill(::getpid(), SIGKILL);
        return false;
    }
};

TEST_F(UserIndexFileTest, AProcessKilledBeforeTheReplaceLeavesTheOldFileWhole) {
    const std::string old = "7 old\r\n";
    writeBytes(userInd(), old);
    startUp();
    addThroughDialog("new", "9");

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        DyingFileSystem dying;
        writeUserIndexFile(ui, list, file, dying);
        ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readBytes(userInd()), old);
    const fs::path leftover = folder.path() / "user.in~";
    EXPECT_EQ(readBytes(leftover), "7 old\r\n9 new\r\n") << "the new text was written before the kill";

    // The next start-up reads the old file. The leftover cannot be told from a
    // file of the user's, so it stays, and the next save goes round it.
    IndexList again;
    EXPECT_EQ(loadUserIndexFile(ui, again, file, realFs), 2u);
    EXPECT_EQ(again.at(1).name, "old");
    ASSERT_TRUE(writeUserIndexFile(ui, list, file, realFs));
    EXPECT_EQ(readBytes(userInd()), "7 old\r\n9 new\r\n");
    EXPECT_TRUE(fs::exists(leftover));
}
#endif

}  // namespace
}  // namespace tollivan
