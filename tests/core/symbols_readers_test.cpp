// The readers of symbol files on small texts written from each format's
// documentation (splat's symbol_addrs.txt, binutils' nm, psx-spx "PsyQ .MAP
// File"); the GNU ld map and nm output of real programs are read in
// tests/mips/symbols_binutils_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/symbols/symbol_file.h"

namespace tollivan {
namespace {

struct Expected {
    std::string name;
    std::uint32_t address;
    std::optional<std::uint32_t> size;
    bool isFunction;
    std::size_t line;
};

struct ReaderCase {
    const char* what;
    SymbolFormat format;
    std::string text;
    std::vector<Expected> symbols;
    std::vector<std::size_t> problemLines;
};

std::ostream& operator<<(std::ostream& out, const ReaderCase& c) { return out << c.what; }

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, ReadsSymbolsAndReportsTheLinesItCannotRead) {
    const ReaderCase& c = GetParam();
    const SymbolFile file = readSymbolFile(c.text, c.format);
    ASSERT_EQ(file.symbols.size(), c.symbols.size());
    for (std::size_t k = 0; k < c.symbols.size(); ++k) {
        const Symbol& got = file.symbols[k];
        const Expected& want = c.symbols[k];
        EXPECT_EQ(got.name, want.name) << k;
        EXPECT_EQ(got.address, want.address) << want.name;
        EXPECT_EQ(got.size, want.size) << want.name;
        EXPECT_EQ(got.isFunction, want.isFunction) << want.name;
        EXPECT_EQ(got.line, want.line) << want.name;
    }
    std::vector<std::size_t> lines;
    for (const SymbolFileProblem& problem : file.problems) lines.push_back(problem.line);
    EXPECT_EQ(lines, c.problemLines);
    // Recognised from the text alone, the same reader is chosen.
    EXPECT_STREQ(symbolFormatName(recogniseSymbolFormat(c.text)), symbolFormatName(c.format));
}

constexpr std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Splat, ReaderTable,
    ::testing::Values(
        ReaderCase{"attributes, comments, a bare number is decimal",
                   SymbolFormat::splat,
                   "// symbol_addrs.txt\n"
                   "main = 0x80010000; // type:func size:0x40 rom:0x800 segment:main\n"
                   "\n"
                   "D_80020000 = 0x80020000;\n"
                   "decimal = 2147549200; // 0x80010010\n"
                   "  spaced   =   0X8001_0020 ;  //   size:16   type:data\n",
                   {{"main", 0x80010000, 0x40, true, 2},
                    {"D_80020000", 0x80020000, none, false, 4},
                    {"decimal", 0x80010010, none, false, 5},
                    {"spaced", 0x80010020, 16, false, 6}},
                   {}},
        ReaderCase{"lines it cannot read",
                   SymbolFormat::splat,
                   "good = 0x80010000;\n"
                   "no_semicolon = 0x80010004\n"
                   "leading_zero = 080010000;\n"
                   "too_large = 0x100000000;\n"
                   "bad_size = 0x80010008; // size:0xZZ\n"
                   "two words = 0x8001000C;\n"
                   "= 0x80010010;\n"
                   "after = 0x80010014;\n",
                   {{"good", 0x80010000, none, false, 1}, {"after", 0x80010014, none, false, 8}},
                   {2, 3, 4, 5, 6, 7}},
        ReaderCase{"duplicates unless both allow them; ignored addresses are no symbols",
                   SymbolFormat::splat,
                   "twice = 0x80010000;\n"
                   "twice = 0x80010100;\n"
                   "overlay = 0x80100000; // allow_duplicated:true\n"
                   "overlay = 0x80100000; // allow_duplicated:true\n"
                   "half = 0x80100100; // allow_duplicated:true\n"
                   "half = 0x80100200;\n"
                   "skipped = 0x80030000; // ignore:true size:0x100\n",
                   {{"twice", 0x80010000, none, false, 1},
                    {"twice", 0x80010100, none, false, 2},
                    {"overlay", 0x80100000, none, false, 3},
                    {"overlay", 0x80100000, none, false, 4},
                    {"half", 0x80100100, none, false, 5},
                    {"half", 0x80100200, none, false, 6}},
                   {2, 6}}));

INSTANTIATE_TEST_SUITE_P(
    Nm, ReaderTable,
    ::testing::Values(
        ReaderCase{"BSD form, sign-extended, with and without sizes, local and undefined",
                   SymbolFormat::nm,
                   "a.o:\n"
                   "ffffffff80010000 00000030 T main\n"
                   "ffffffff80010030 t helper\n"
                   "80020000 00000010 D table\n"
                   "         U printf\n"
                   "ffffffff80028020 b _gp\n",
                   {{"main", 0x80010000, 0x30, true, 2},
                    {"helper", 0x80010030, none, true, 3},
                    {"table", 0x80020000, 0x10, false, 4},
                    {"_gp", 0x80028020, none, false, 6}},
                   {}},
        ReaderCase{"POSIX form",
                   SymbolFormat::nm,
                   "main T ffffffff80010000 0000000000000030\n"
                   "helper t ffffffff80010030 \n"
                   "printf U\n"
                   "not an nm line at all\n",
                   {{"main", 0x80010000, 0x30, true, 1}, {"helper", 0x80010030, none, true, 2}},
                   {4}}));

INSTANTIATE_TEST_SUITE_P(
    Plain, ReaderTable,
    ::testing::Values(ReaderCase{"with and without 0x, comments",
                                 SymbolFormat::plain,
                                 "# from a debugger\n"
                                 "80010000 main\n"
                                 "0x80010040 helper\n"
                                 "; a comment\n"
                                 "8001zz00 bad\n"
                                 "80010080\n"
                                 "80010100 last\n",
                                 {{"main", 0x80010000, none, false, 2},
                                  {"helper", 0x80010040, none, false, 3},
                                  {"last", 0x80010100, none, false, 7}},
                                 {5, 6}}));

// The example of psx-spx "PsyQ .MAP File", shortened, both name lists.
const std::string psyqMap =
    "    Start     Stop   Length      Obj Group            Section name\n"
    " 80010000 80012D5B 00002D5C 80010000 text             .rdata\n"
    " 80012D5C 800C8417 000B56BC 80012D5C text             .text\n"
    " 800CFB64 800D5C07 000060A4 800CFB64 bss              .sbss\n"
    "\n"
    "  Address  Names alphabetically\n"
    " 8005E28C AddClippedTri\n"
    " 800CFE80 ACE_amount\n"
    " 8005DFEC AddVertex\n"
    "\n"
    "  Address  Names in address order\n"
    " 00000000 _cinemax_org\n"
    " 8005DFEC AddVertex\n"
    " 8005E28C AddClippedTri\n"
    " 800CFE80 ACE_amount\n"
    " 8005E2ZZ broken\n";

INSTANTIATE_TEST_SUITE_P(Psyq, ReaderTable,
                         ::testing::Values(ReaderCase{"the list in address order",
                                                      SymbolFormat::psyq,
                                                      psyqMap,
                                                      {{"_cinemax_org", 0, none, false, 12},
                                                       {"AddVertex", 0x8005DFEC, none, true, 13},
                                                       {"AddClippedTri", 0x8005E28C, none, true, 14},
                                                       {"ACE_amount", 0x800CFE80, none, false, 15}},
                                                      {16}}));

TEST(PsyqMap, SectionsBoundTheirNames) {
    const SymbolFile file = readPsyqMap(psyqMap);
    ASSERT_EQ(file.symbols.size(), 4u);
    EXPECT_EQ(file.symbols[0].limit, std::nullopt);  // in no section
    EXPECT_EQ(file.symbols[1].limit, 0x80012D5Cu + 0xB56BCu);
    EXPECT_EQ(file.symbols[3].limit, 0x800CFB64u + 0x60A4u);
}

TEST(PsyqMap, ReadsTheAlphabeticalListWhenItIsTheOnlyOne) {
    const std::string alphabetical = psyqMap.substr(0, psyqMap.find("  Address  Names in address order"));
    const SymbolFile file = readPsyqMap(alphabetical);
    ASSERT_EQ(file.symbols.size(), 3u);
    EXPECT_EQ(file.symbols[0].name, "AddClippedTri");
}

TEST(SymbolFormat, NamesAreTheOptionValues) {
    for (const char* name : {"splat", "map", "nm", "plain", "psyq"}) {
        const auto format = symbolFormatNamed(name);
        ASSERT_TRUE(format) << name;
        EXPECT_STREQ(symbolFormatName(*format), name);
    }
    EXPECT_FALSE(symbolFormatNamed("elf"));
}

TEST(LdMap, ReadsNothingWithoutItsHeading) {
    const SymbolFile file = readLdMap(" .text 0x80010000 0x10 a.o\n                0x80010000                main\n");
    EXPECT_TRUE(file.symbols.empty());
    ASSERT_EQ(file.problems.size(), 1u);
}

}  // namespace
}  // namespace tollivan
