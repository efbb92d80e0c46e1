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
                   {2, 6}},
        // splat lower-cases its booleans: projects write allow_duplicated:True.
        ReaderCase{"booleans in any case; one that is none is refused",
                   SymbolFormat::splat,
                   "cluts = 0x8017AFEC; // type:func allow_duplicated:True\n"
                   "cluts = 0x8017ABD4; // type:func allow_duplicated:YES\n"
                   "skipped = 0x80030000; // ignore:True\n"
                   "kept = 0x80030004; // ignore:n\n"
                   "unsure = 0x80030008; // allow_duplicated:maybe\n",
                   {{"cluts", 0x8017AFEC, none, true, 1},
                    {"cluts", 0x8017ABD4, none, true, 2},
                    {"kept", 0x80030004, none, false, 4}},
                   {5}}));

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
                   {4}},
        // "deadbeef T 80010040" would be a BSD line too; the other lines say POSIX.
        ReaderCase{"POSIX form with names of 8 and 16 hexadecimal digits",
                   SymbolFormat::nm,
                   "main T 80010000 30\n"
                   "deadbeef T 80010040 \n"
                   "0123456789abcdef D 80020000\n"
                   "table D 80020010 10\n",
                   {{"main", 0x80010000, 0x30, true, 1},
                    {"deadbeef", 0x80010040, none, true, 2},
                    {"0123456789abcdef", 0x80020000, none, false, 3},
                    {"table", 0x80020010, 0x10, false, 4}},
                   {}}));

// A map of GNU ld as binutils' documentation shows it (-Map); a C++ program's
// names come demangled, with blanks and commas.
INSTANTIATE_TEST_SUITE_P(
    Map, ReaderTable,
    ::testing::Values(ReaderCase{"demangled names; assignments of the script are no symbols",
                                 SymbolFormat::map,
                                 "Linker script and memory map\n"
                                 "\n"
                                 ".text           0x80010000       0x60\n"
                                 " .text          0x80010000       0x60 main.o\n"
                                 "                0x80010000                main\n"
                                 "                0x80010010                DrawObject(__object *, GsOT *)\n"
                                 "                0x80010030                Vec::operator=(Vec const &)\n"
                                 "                0x80010040                . = ALIGN (0x10)\n"
                                 "                0x80010040                _gp = (. + 0x7ff0)\n"
                                 "                0x80010040                count += 0x4\n"
                                 "                0x80010040                _ftext=.\n"
                                 "                0x80010050                0x10 stray\n",
                                 {{"main", 0x80010000, none, true, 5},
                                  {"DrawObject(__object *, GsOT *)", 0x80010010, none, true, 6},
                                  {"Vec::operator=(Vec const &)", 0x80010030, none, true, 7}},
                                 {12}}));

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
    "Program entry point : 00000000\n"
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
                                                      {{"_cinemax_org", 0, none, false, 14},
                                                       {"AddVertex", 0x8005DFEC, none, true, 15},
                                                       {"AddClippedTri", 0x8005E28C, none, true, 16},
                                                       {"ACE_amount", 0x800CFE80, none, false, 17}},
                                                      {18}},
                                           // A map may hold its sections only (no list of names).
                                           ReaderCase{"the section table alone",
                                                      SymbolFormat::psyq,
                                                      psyqMap.substr(0, psyqMap.find("\n  Address")),
                                                      {},
                                                      {}}));

TEST(PsyqMap, SectionsBoundTheirNames) {
    const SymbolFile file = readPsyqMap(psyqMap);
    ASSERT_EQ(file.symbols.size(), 4u);
    EXPECT_EQ(file.symbols[0].limit, 1u);  // in no section: a linker's constant names its own address
    EXPECT_EQ(file.symbols[1].limit, 0x80012D5Cu + 0xB56BCu);
    EXPECT_EQ(file.symbols[3].limit, 0x800CFB64u + 0x60A4u);
}

// Sections nested in others (an overlay's inside the area it replaces), given
// in no order: each name gets the smallest that holds it.
TEST(PsyqMap, TheSmallestSectionThatHoldsANameBoundsIt) {
    const SymbolFile file = readPsyqMap(
        "    Start     Stop   Length      Obj Group            Section name\n"
        " 80100000 801007FF 00000800 80100000 ovl              .ovl_b\n"
        " 80010000 801FFFFF 001F0000 80010000 text             .all\n"
        " 80100000 80100FFF 00001000 80100000 text             .ovl_a\n"
        " 80100000 801007FF 00000800 80100000 text             .ovl_c\n"
        "  Address  Names in address order\n"
        " 80100900 in_a\n"
        " 80010000 in_all\n"
        " 80100010 in_b\n"
        " 80200000 past\n");
    ASSERT_EQ(file.symbols.size(), 4u);
    EXPECT_EQ(file.symbols[0].limit, 0x80101000u);
    EXPECT_TRUE(file.symbols[0].isFunction);
    EXPECT_EQ(file.symbols[1].limit, 0x80200000u);
    EXPECT_EQ(file.symbols[2].limit, 0x80100800u);  // .ovl_b, the first of two of its size
    EXPECT_FALSE(file.symbols[2].isFunction);
    EXPECT_EQ(file.symbols[3].limit, 0x80200001u);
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
