// Reading PS-X EXE headers from files that the tests write, and showing the
// result in the dialog's "Index name" and "User index" boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/numbers/error.h"
#include "dialog/exe_chooser.h"
#include "dialog/exe_selection.h"
#include "core/index/exe_index.h"
#include "core/index/index_list.h"
#include "dialog/resources/resource.h"
#include "tests/support/memory_services.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const std::string& validIdentifier = testing::psxExeIdentifier;
using testing::psxExeHeader;

// Writes the first bytes of `header` and extends the file with zeros to `size`
// bytes (sparse where the file system allows). False when the file system
// cannot hold a file of that size.
bool writeExe(const fs::path& file, const std::string& header, std::uintmax_t size) {
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(header.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(size, header.size())));
        if (!out) return false;
    }
    std::error_code failed;
    fs::resize_file(file, size, failed);
    return !failed && fs::file_size(file) == size;
}

// True while this process still holds `file` open.
bool heldOpen(const fs::path& file) {
#if defined(__linux__)
    const fs::path target = fs::canonical(file);
    for (const fs::directory_entry& descriptor : fs::directory_iterator("/proc/self/fd")) {
        std::error_code gone;
        if (fs::read_symlink(descriptor.path(), gone) == target) return true;
    }
    return false;
#elif defined(_WIN32)
    // The C runtime opens files without delete sharing: an open file cannot be renamed.
    fs::path moved = file;
    moved += ".moved";
    std::error_code refused;
    fs::rename(file, moved, refused);
    if (refused) return true;
    fs::rename(moved, file);
    return false;
#else
    (void)file;
    return false;
#endif
}

enum class Record { none, global, list };

// What a load gives: an index, or a code in one of the two records.
struct Outcome {
    Record record = Record::none;
    std::uint32_t error::*field = nullptr;
    std::uint32_t code = 0;
    std::uint32_t index = 0;
};

Outcome yields(std::uint32_t value) { return {Record::none, nullptr, 0, value}; }
Outcome globalExeFile(std::uint32_t code) { return {Record::global, &error::exeFile, code, 0}; }
Outcome listExeFile(std::uint32_t code) { return {Record::list, &error::exeFile, code, 0}; }
Outcome listCalculation(std::uint32_t code) { return {Record::list, &error::calculation, code, 0}; }

bool sameRecord(const error& a, const error& b) {
    return a.calculation == b.calculation && a.inputValue == b.inputValue && a.undef1 == b.undef1 &&
           a.undef2 == b.undef2 && a.userIndex == b.userIndex && a.exeFile == b.exeFile &&
           a.clipboard == b.clipboard;
}

bool allZero(const error& record) { return sameRecord(record, error{}); }

std::string fields(const error& r) {
    return "calculation " + std::to_string(r.calculation) + ", inputValue " + std::to_string(r.inputValue) +
           ", userIndex " + std::to_string(r.userIndex) + ", exeFile " + std::to_string(r.exeFile) +
           ", clipboard " + std::to_string(r.clipboard);
}

// Loads `exe` and checks the result, the record that holds the code and that the
// other record stayed clear.
void expectLoad(PsxExeFile& exe, const Outcome& expected) {
    IndexList list;
    error globalError;
    std::optional<error> thrown;
    std::uint32_t result = 0;
    try {
        result = exe.loadIndex(list, globalError);
    } catch (const error& e) {
        thrown = e;
    }

    if (expected.record == Record::none) {
        ASSERT_FALSE(thrown) << "failed with " << fields(*thrown);
        EXPECT_EQ(result, expected.index);
        EXPECT_TRUE(allZero(globalError));
        EXPECT_TRUE(allZero(list.errorRecord()));
        return;
    }
    ASSERT_TRUE(thrown) << "gave index " << result;
    const error& owner = expected.record == Record::global ? globalError : list.errorRecord();
    const error& other = expected.record == Record::global ? list.errorRecord() : globalError;
    error only;
    only.*expected.field = expected.code;
    EXPECT_TRUE(sameRecord(*thrown, only)) << "thrown: " << fields(*thrown);
    EXPECT_TRUE(sameRecord(owner, only)) << "the code is kept in the record that raised it";
    EXPECT_TRUE(allZero(other)) << "only the raising record holds a code";
}

// ---------------------------------------------------------------------------
// Loading files of every size and header.

struct ExeFileCase {
    const char* name;
    std::uintmax_t size;
    std::string identifier;
    std::uint32_t loadAddress;
    Outcome expected;
};

void PrintTo(const ExeFileCase& c, std::ostream* out) { *out << c.name; }

class PsxExeFileLoadTest : public ::testing::TestWithParam<ExeFileCase> {};

TEST_P(PsxExeFileLoadTest, YieldsIndexOrRefusesInTheRightRecord) {
    const ExeFileCase& c = GetParam();
    TempFolder folder;
    const fs::path file = folder.path() / "GAME.EXE";
    if (!writeExe(file, psxExeHeader(c.identifier, c.loadAddress), c.size)) {
        GTEST_SKIP() << "this file system cannot hold a file of " << c.size << " bytes";
    }

    PsxExeFile exe;
    exe.path = file.string();
    expectLoad(exe, c.expected);
    EXPECT_EQ(exe.path, file.string());
    EXPECT_FALSE(heldOpen(file)) << "the file is closed on every path";
}

constexpr std::uintmax_t gib = std::uintmax_t{1} << 30;

INSTANTIATE_TEST_SUITE_P(
    Table, PsxExeFileLoadTest,
    ::testing::Values(
        ExeFileCase{"Exactly31Bytes", 31, validIdentifier, 0x80010000, yields(0xF800)},
        ExeFileCase{"Bytes30", 30, validIdentifier, 0x80010000, globalExeFile(3)},
        ExeFileCase{"Empty", 0, validIdentifier, 0x80010000, globalExeFile(3)},
        ExeFileCase{"Exactly2MiB", 0x200000, validIdentifier, 0x80010000, yields(0xF800)},
        // Refused by its size before the header is looked at.
        ExeFileCase{"OneByteOver2MiB", 0x200001, "XXXXXXXX", 0x80000000, globalExeFile(2)},
        ExeFileCase{"LowerCaseIdentifier", 2048, std::string("ps-x exe\0", 9), 0x80010000, listExeFile(4)},
        ExeFileCase{"NonZeroNinthByte", 2048, std::string("PS-X EXE\1", 9), 0x80010000, listExeFile(4)},
        ExeFileCase{"SpaceAsNinthByte", 2048, "PS-X EXE ", 0x80010000, listExeFile(4)},
        ExeFileCase{"LoadAddressGivingIndexZero", 2048, validIdentifier, 0x80000800, yields(0)},
        ExeFileCase{"LoadAddressInsideHeader", 2048, validIdentifier, 0x800007FF, listCalculation(7)},
        ExeFileCase{"LoadAddressZero", 2048, validIdentifier, 0, listCalculation(7)},
        ExeFileCase{"HighestLoadAddress", 2048, validIdentifier, 0x80FFFFFF, yields(0xFFF7FF)},
        ExeFileCase{"SegmentKuseg", 2048, validIdentifier, 0x00010000, yields(0xF800)},
        ExeFileCase{"SegmentKseg1", 2048, validIdentifier, 0xA0010000, yields(0xF800)},
        ExeFileCase{"SegmentBitsAlone", 2048, validIdentifier, 0x1F000000, listCalculation(7)},
        // Lengths that a 32-bit length would misread as negative or as 31.
        ExeFileCase{"Sparse2GiBPlus1", 2 * gib + 1, validIdentifier, 0x80010000, globalExeFile(2)},
        ExeFileCase{"Sparse4GiBPlus31", 4 * gib + 31, validIdentifier, 0x80010000, globalExeFile(2)}),
    [](const ::testing::TestParamInfo<ExeFileCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Paths that cannot be opened.

struct UnopenableCase {
    const char* name;
    std::string (*path)(const fs::path& folder);
};

void PrintTo(const UnopenableCase& c, std::ostream* out) { *out << c.name; }

class PsxExeFileOpenTest : public ::testing::TestWithParam<UnopenableCase> {};

TEST_P(PsxExeFileOpenTest, RefusedAsCannotOpenAndAValidFileLoadsRightAfter) {
    TempFolder folder;
    fs::create_directory(folder.path() / "FOLDER.EXE");
    const fs::path valid = folder.path() / "MAIN.EXE";
    ASSERT_TRUE(writeExe(valid, psxExeHeader(validIdentifier, 0x80010000), 2048));

    PsxExeFile exe;
    exe.path = GetParam().path(folder.path());
    expectLoad(exe, globalExeFile(1));

    exe.path = valid.string();
    expectLoad(exe, yields(0xF800));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PsxExeFileOpenTest,
    ::testing::Values(
        UnopenableCase{"Folder", [](const fs::path& f) { return (f / "FOLDER.EXE").string(); }},
        UnopenableCase{"MissingFile", [](const fs::path& f) { return (f / "MISSING.EXE").string(); }},
        UnopenableCase{"MissingFolder", [](const fs::path& f) { return (f / "NONE" / "MAIN.EXE").string(); }},
        UnopenableCase{"EmptyPath", [](const fs::path&) { return std::string(); }}),
    [](const ::testing::TestParamInfo<UnopenableCase>& info) { return std::string(info.param.name); });

TEST(PsxExeFileTest, EachLoadStartsAfreshAfterAFailure) {
    TempFolder folder;
    const fs::path good = folder.path() / "GOOD.EXE";
    const fs::path badHeader = folder.path() / "BAD.EXE";
    const fs::path inHeader = folder.path() / "LOW.EXE";
    const fs::path tooSmall = folder.path() / "SMALL.EXE";
    ASSERT_TRUE(writeExe(good, psxExeHeader(validIdentifier, 0x80020000), 4096));
    ASSERT_TRUE(writeExe(badHeader, psxExeHeader("MZ", 0x80010000), 4096));
    ASSERT_TRUE(writeExe(inHeader, psxExeHeader(validIdentifier, 0x80000000), 4096));
    ASSERT_TRUE(writeExe(tooSmall, psxExeHeader(validIdentifier, 0x80010000), 20));

    // One object for the whole run, as in the dialog.
    PsxExeFile exe;
    IndexList list;
    error globalError;
    const struct {
        const fs::path* file;
        Outcome expected;
    } sequence[] = {
        {&badHeader, listExeFile(4)}, {&good, yields(0x1F800)},  {&tooSmall, globalExeFile(3)},
        {&good, yields(0x1F800)},      {&inHeader, listCalculation(7)}, {&good, yields(0x1F800)},
    };
    for (const auto& step : sequence) {
        SCOPED_TRACE(step.file->filename().string());
        exe.path = step.file->string();
        try {
            const std::uint32_t result = exe.loadIndex(list, globalError);
            EXPECT_EQ(step.expected.record, Record::none);
            EXPECT_EQ(result, step.expected.index);
        } catch (const error& thrown) {
            ASSERT_NE(step.expected.record, Record::none) << fields(thrown);
            EXPECT_EQ(thrown.*step.expected.field, step.expected.code);
        }
        EXPECT_FALSE(heldOpen(*step.file));
        // The dialog clears the records after showing a failure.
        clearError(globalError);
        list.clearError();
    }
}

// ---------------------------------------------------------------------------
// fileLength.

struct LengthCase {
    const char* name;
    std::string content;
    void (*prepare)(std::istream&);
    std::int64_t length;
    std::ios::iostate stateAfter;
    std::streamoff positionAfter;
};

void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

class ExeFileLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ExeFileLengthTest, MeasuresAndRewindsOrLeavesAFailedStreamAlone) {
    const LengthCase& c = GetParam();
    std::istringstream stream(c.content);
    c.prepare(stream);

    EXPECT_EQ(fileLength(stream), c.length);
    EXPECT_EQ(stream.rdstate(), c.stateAfter);
    stream.clear();
    EXPECT_EQ(stream.tellg(), std::streampos(c.positionAfter));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExeFileLengthTest,
    ::testing::Values(
        LengthCase{"AtStart", "PS-X EXE", [](std::istream&) {}, 8, std::ios::goodbit, 0},
        LengthCase{"InTheMiddle", "PS-X EXE", [](std::istream& s) { s.seekg(5); }, 8, std::ios::goodbit, 0},
        LengthCase{"AtItsEnd", "PS-X EXE", [](std::istream& s) { s.ignore(100); }, 8, std::ios::goodbit, 0},
        LengthCase{"Empty", "", [](std::istream&) {}, 0, std::ios::goodbit, 0},
        LengthCase{"Failed", "PS-X EXE",
                   [](std::istream& s) {
                       s.seekg(3);
                       s.setstate(std::ios::failbit);
                   },
                   -1, std::ios::failbit, 3},
        LengthCase{"Bad", "PS-X EXE",
                   [](std::istream& s) {
                       s.seekg(3);
                       s.setstate(std::ios::badbit);
                   },
                   -1, std::ios::badbit, 3}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

TEST(ExeFileLengthTest, MeasuresFilesPast4GiB) {
    TempFolder folder;
    const fs::path file = folder.path() / "HUGE.BIN";
    const std::uintmax_t size = 4 * gib + 31;
    if (!writeExe(file, psxExeHeader(validIdentifier, 0x80010000), size)) {
        GTEST_SKIP() << "this file system cannot hold a file of " << size << " bytes";
    }
    std::ifstream stream(file, std::ios::binary);
    ASSERT_TRUE(stream.is_open());
    EXPECT_EQ(fileLength(stream), static_cast<std::int64_t>(size));
    EXPECT_EQ(stream.get(), 'P');
}

// ---------------------------------------------------------------------------
// File names shown for a path.

TEST(ExeFileNameTest, PartAfterTheLastBackslash) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\psx\\MAIN.EXE", "MAIN.EXE"},
        {"MAIN.EXE", "MAIN.EXE"},
        {"C:\\psx\\", ""},
        {"", ""},
        {"\\", ""},
        {"C:MAIN.EXE", "C:MAIN.EXE"},
        {"/home/psx/main.exe", "/home/psx/main.exe"},
        {"C:\\psx/cd/SLUS_123.45", "psx/cd/SLUS_123.45"},
        {"\\\\server\\share\\a b\\GAME NAME LONGER THAN FORTY-SIX CHARACTERS OF TEXT.EXE",
         "GAME NAME LONGER THAN FORTY-SIX CHARACTERS OF TEXT.EXE"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileNameOf(c.path), c.name) << "path: " << c.path;
}

// ---------------------------------------------------------------------------
// Showing a file's index: by itself, through "Get index" and by a drop.

// A file-open dialog with a scripted answer; it records the path it was offered.
class ScriptedChooser : public ExeChooser {
public:
    std::optional<std::string> answer;  // nullopt: the user cancels
    std::vector<std::string> offered;

    bool choose(std::string& path) override {
        offered.push_back(path);
        if (!answer) return false;
        path = *answer;
        return true;
    }
};

class ExeSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui.texts[IDC_INDEX_NAME] = "typed name";
        ui.texts[IDC_INDEX_VALUE] = "1234";
        before = ui.texts;
    }

    // A PS-X EXE at <folder>\psx\<name>: the last backslash comes before `name`
    // on every system (elsewhere the backslash is part of the file's name).
    std::string writeInPsxFolder(const std::string& name, const std::string& header,
                                 std::uintmax_t size = 4096) {
#ifdef _WIN32
        fs::create_directories(folder.path() / "psx");
#endif
        const std::string path = (folder.path() / "psx").string() + "\\" + name;
        EXPECT_TRUE(writeExe(fs::path(path), header, size));
        return path;
    }

    TempFolder folder;
    testing::MemoryServices ui;
    std::map<int, std::string> before;
    PsxExeFile exe;
    IndexList list;
    error globalError;
};

TEST_F(ExeSelectionTest, ShowsFileNameAndIndexInLowerCaseHex) {
    const struct {
        std::uint32_t loadAddress;
        const char* shown;
    } cases[] = {{0x80010000, "f800"}, {0x80000800, "0"}, {0x80FFFFFF, "fff7ff"}, {0x801ABC00, "1ab400"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        exe.path = writeInPsxFolder("MAIN.EXE", psxExeHeader(validIdentifier, c.loadAddress));
        showExeIndex(ui, exe, list, globalError);
        EXPECT_EQ(ui.texts[IDC_INDEX_NAME], "MAIN.EXE");
        EXPECT_EQ(ui.texts[IDC_INDEX_VALUE], c.shown);
    }
}

TEST_F(ExeSelectionTest, AFailedLoadLeavesTheBoxesAsTheyWere) {
    const struct {
        const char* name;
        std::string header;
        std::uintmax_t size;
        Outcome expected;
    } cases[] = {
        {"NOTEXE.EXE", psxExeHeader("MZ", 0x80010000), 4096, listExeFile(4)},
        {"LOW.EXE", psxExeHeader(validIdentifier, 0x80000400), 4096, listCalculation(7)},
        {"TINY.EXE", psxExeHeader(validIdentifier, 0x80010000), 16, globalExeFile(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exe.path = writeInPsxFolder(c.name, c.header, c.size);
        try {
            showExeIndex(ui, exe, list, globalError);
            ADD_FAILURE() << "the load succeeded";
        } catch (const error& thrown) {
            EXPECT_EQ(thrown.*c.expected.field, c.expected.code);
        }
        EXPECT_EQ(ui.texts, before);
    }
    exe.path = (folder.path() / "MISSING.EXE").string();
    EXPECT_THROW(showExeIndex(ui, exe, list, globalError), error);
    EXPECT_EQ(globalError.exeFile, exe_file_code::cannotOpen);
    EXPECT_EQ(ui.texts, before);
}

TEST_F(ExeSelectionTest, CancelledGetIndexChangesNothing) {
    // The file chosen last no longer exists: loading it again would fail.
    const std::string last = (folder.path() / "GONE.EXE").string();
    exe.path = last;
    ScriptedChooser chooser;

    EXPECT_NO_THROW(getIndex(ui, chooser, exe, list, globalError));
    EXPECT_EQ(chooser.offered, std::vector<std::string>{last});
    EXPECT_EQ(exe.path, last);
    EXPECT_EQ(ui.texts, before);
    EXPECT_TRUE(allZero(globalError));
}

TEST_F(ExeSelectionTest, GetIndexStartsAtTheFileChosenLastAndShowsTheNewOne) {
    const std::string failing = writeInPsxFolder("BROKEN.EXE", psxExeHeader("CPE", 0x80010000));
    const std::string good = writeInPsxFolder("SCUS_944.55", psxExeHeader(validIdentifier, 0x80018000));
    ScriptedChooser chooser;

    chooser.answer = failing;
    EXPECT_THROW(getIndex(ui, chooser, exe, list, globalError), error);
    EXPECT_EQ(exe.path, failing) << "the choice is kept although its load failed";
    EXPECT_EQ(ui.texts, before);
    list.clearError();

    chooser.answer = good;
    getIndex(ui, chooser, exe, list, globalError);
    EXPECT_EQ(exe.path, good);
    EXPECT_EQ(ui.texts[IDC_INDEX_NAME], "SCUS_944.55");
    EXPECT_EQ(ui.texts[IDC_INDEX_VALUE], "17800");

    EXPECT_EQ(chooser.offered, (std::vector<std::string>{"", failing}));
    EXPECT_TRUE(ui.beeps.empty());
    EXPECT_EQ(ui.maximizeRequests, 0);
}

}  // namespace
}  // namespace tollivan
