// Cheat-device code lines, after psx-spx "Cheat Devices" (30aaaaaa 00dd
// writes the byte dd at aaaaaa, 80aaaaaa dddd the halfword, D0aaaaaa dddd
// runs the next code when the halfword there is dddd, 5000nnbb dddd repeats
// the next write nn times, the address bb and the value dddd further each
// time) and DuckStation's code reference (90 a word, A7XXXXXX YYYYZZZZ
// writes ZZZZ where YYYY is, C0 up to 00000000 FFFF, 1F000XXX the
// scratchpad at 1F800XXX). The console is little-endian: a halfword's low
// byte is at its address.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/psx/cheat_code.h"
#include "core/psx/cheat_file.h"

namespace tollivan {
namespace {

struct DecodeCase {
    const char* text;
    CheatAction action;
    unsigned width;
    std::uint32_t address;
    std::uint32_t value;
    const char* comparison;
    bool block;
};

std::ostream& operator<<(std::ostream& out, const DecodeCase& c) { return out << c.text; }

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, ReadsTypeWidthAddressAndValue) {
    const DecodeCase& c = GetParam();
    CheatReader reader;
    const CheatLine line = reader.next(c.text, 7);
    EXPECT_EQ(line.line, 7u);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.width, c.width);
    EXPECT_EQ(line.address, c.address);
    EXPECT_EQ(line.value, c.value);
    EXPECT_EQ(line.comparison, c.comparison);
    EXPECT_EQ(line.block, c.block);
}

INSTANTIATE_TEST_SUITE_P(
    Types, DecodeTable,
    ::testing::Values(DecodeCase{"30012345 00ab", CheatAction::write, 1, 0x80012345, 0xAB, "", false},
                      DecodeCase{"80012344 2400", CheatAction::write, 2, 0x80012344, 0x2400, "", false},
                      DecodeCase{"90012344 3C028001", CheatAction::write, 4, 0x80012344, 0x3C028001, "", false},
                      DecodeCase{"1F000010 1234", CheatAction::write, 2, 0x1F800010, 0x1234, "", false},
                      DecodeCase{"10012344 0001", CheatAction::increment, 2, 0x80012344, 1, "", false},
                      DecodeCase{"11012344 0001", CheatAction::decrement, 2, 0x80012344, 1, "", false},
                      DecodeCase{"20012345 0002", CheatAction::increment, 1, 0x80012345, 2, "", false},
                      DecodeCase{"21012345 0002", CheatAction::decrement, 1, 0x80012345, 2, "", false},
                      DecodeCase{"D0012344 0001", CheatAction::condition, 2, 0x80012344, 1, "==", false},
                      DecodeCase{"D1012344 0001", CheatAction::condition, 2, 0x80012344, 1, "!=", false},
                      DecodeCase{"D2012344 0001", CheatAction::condition, 2, 0x80012344, 1, "<", false},
                      DecodeCase{"D3012344 0001", CheatAction::condition, 2, 0x80012344, 1, ">", false},
                      DecodeCase{"E0012345 0001", CheatAction::condition, 1, 0x80012345, 1, "==", false},
                      DecodeCase{"E3012345 0001", CheatAction::condition, 1, 0x80012345, 1, ">", false},
                      DecodeCase{"A2012344 00010000", CheatAction::condition, 4, 0x80012344, 0x10000, "<", false},
                      DecodeCase{"C0012344 0001", CheatAction::condition, 2, 0x80012344, 1, "==", true},
                      DecodeCase{"C5012344 0001", CheatAction::condition, 2, 0x80012344, 1, "<", true},
                      DecodeCase{"D4000000 0040", CheatAction::joker, 0, 0, 0x40, "", false},
                      DecodeCase{"D5000000 0040", CheatAction::codesOn, 0, 0, 0x40, "", false},
                      DecodeCase{"C1000000 4000", CheatAction::delay, 0, 0, 0x4000, "", false},
                      DecodeCase{"91012344 00000100", CheatAction::bitSet, 4, 0x80012344, 0x100, "", false},
                      DecodeCase{"82012344 0100", CheatAction::bitClear, 2, 0x80012344, 0x100, "", false},
                      DecodeCase{"00000000 FFFF", CheatAction::blockEnd, 0, 0, 0xFFFF, "", false}));

TEST(CheatCode, WritesLowByteFirstInEveryWidth) {
    CheatReader reader;
    const std::vector<std::pair<const char*, std::string>> cases{
        {"30012345 00AB", std::string("\xab", 1)},
        {"80012344 2400", std::string("\x00\x24", 2)},
        {"90012344 3C028001", std::string("\x01\x80\x02\x3c", 4)}};
    for (const auto& [text, bytes] : cases) {
        const std::vector<CheatWrite> writes = constantWrites(reader.next(text, 1));
        ASSERT_EQ(writes.size(), 1u) << text;
        EXPECT_EQ(writes[0].bytes, bytes) << text;
        EXPECT_EQ(writeCodeOf(writes[0].address, writes[0].bytes), text);
    }
}

TEST(CheatCode, SlideRepeatsItsWriteLine) {
    CheatReader reader;
    const CheatLine slide = reader.next("50000302 0001", 1);
    EXPECT_EQ(slide.action, CheatAction::slide);
    EXPECT_EQ(slide.count, 3u);
    const std::vector<CheatWrite> writes = constantWrites(reader.next("801CCFBC 0001", 2));
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].address, 0x801CCFBCu);
    EXPECT_EQ(writes[1].address, 0x801CCFBEu);
    EXPECT_EQ(writes[2].address, 0x801CCFC0u);
    EXPECT_EQ(writes[2].bytes, std::string("\x03\x00", 2));
    EXPECT_FALSE(reader.pending());
}

TEST(CheatCode, WriteIfEqualCarriesTheTestedValue) {
    CheatReader reader;
    const CheatLine line = reader.next("A70365AA 10402400", 1);
    EXPECT_EQ(line.action, CheatAction::writeIfEqual);
    EXPECT_EQ(line.expect, 0x1040u);
    EXPECT_EQ(line.value, 0x2400u);
    EXPECT_TRUE(line.restores);
}

TEST(CheatCode, BlockWriteReadsItsDataLines) {
    CheatReader reader;
    reader.next("A9010000 00000003", 1);
    const std::vector<CheatWrite> first = constantWrites(reader.next("3C028001 8C420010", 2));
    const std::vector<CheatWrite> second = constantWrites(reader.next("24420001 00000000", 3));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);  // the odd count's last value is ignored
    EXPECT_EQ(first[1].address, 0x80010004u);
    EXPECT_EQ(second[0].address, 0x80010008u);
    EXPECT_EQ(second[0].bytes, std::string("\x01\x00\x42\x24", 4));
}

struct BadCase {
    const char* text;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const BadCase& c) { return out << c.text; }

class BadLineTable : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadLineTable, IsRefusedWithItsReason) {
    CheatReader reader;
    try {
        reader.next(GetParam().text, 1);
        FAIL() << "read";
    } catch (const CheatError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    // The reader goes on with the next line.
    EXPECT_EQ(reader.next("80012344 2400", 2).action, CheatAction::write);
}

INSTANTIATE_TEST_SUITE_P(Refusals, BadLineTable,
                         ::testing::Values(BadCase{"8001234 2400", "has 7 digits"},
                                           BadCase{"80012344 240", "value of 4 digits, not 3"},
                                           BadCase{"90012344 2400", "value of 8 digits, not 4"},
                                           BadCase{"8001234G 2400", "'G' in the address field"},
                                           BadCase{"80012344 24X0", "'X' in the value"},
                                           BadCase{"7F012344 2400", "type 7F is not a code type"},
                                           BadCase{"30012345 0124", "8-bit type's value is 00YY"},
                                           BadCase{"80012344", "no value"},
                                           BadCase{"1F000400 0001", "at most 3FF"}));

TEST(CheatCode, ACodeCutShortIsNamedByItsLine) {
    CheatReader reader;
    reader.next("50000302 0000", 4);
    try {
        reader.finish();
        FAIL() << "finished";
    } catch (const CheatError& e) {
        EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
    }
}

TEST(CheatFile, ReadsSectionsOptionsAndProblemsAndGoesOn) {
    const CheatFile file = readCheatFile(
        "; a comment\n"
        "[Infinite Health]\n"
        "Type = Gameshark\n"
        "Activation = EndFrame\n"
        "8005DF0A 0000\n"
        "[Lives]\n"
        "OptionRange = 1:100\n"
        "80001234 00??\n"
        "8000123G 0001\n"
        "[Asm]\n"
        "Type = Assembly\n"
        "nop\n"
        "[Slide]\n"
        "50000302 0000\n");
    ASSERT_EQ(file.codes.size(), 3u);
    EXPECT_EQ(file.codes[0].name, "Infinite Health");
    EXPECT_EQ(file.codes[0].code.line, 5u);
    EXPECT_EQ(file.codes[1].name, "Lives");
    EXPECT_EQ(file.codes[1].options, "range 1:100");
    EXPECT_TRUE(file.codes[1].code.placeholder);
    EXPECT_EQ(file.codes[2].code.action, CheatAction::slide);
    ASSERT_EQ(file.problems.size(), 3u);
    EXPECT_EQ(file.problems[0].line, 9u);
    EXPECT_TRUE(file.problems[0].isError);
    EXPECT_EQ(file.problems[1].line, 11u);
    EXPECT_FALSE(file.problems[1].isError);  // another type of code, not read
    EXPECT_EQ(file.problems[2].line, 14u);   // the slide cut off by the end of the file
    EXPECT_TRUE(file.problems[2].isError);
}

TEST(CheatFile, ReadsABareListOfNamesAndCodes) {
    const CheatFile file = readCheatFile("Infinite Health\n80012344 2400\nMax Money\n8001234G 0001\n30001234 0001\n");
    ASSERT_EQ(file.codes.size(), 2u);
    EXPECT_EQ(file.codes[0].name, "Infinite Health");
    EXPECT_EQ(file.codes[1].name, "Max Money");
    EXPECT_EQ(file.codes[1].code.line, 5u);
    ASSERT_EQ(file.problems.size(), 1u);
    EXPECT_EQ(file.problems[0].line, 4u);
}

TEST(CheatFile, ReadsLibretroCodesJoinedByPlus) {
    const CheatFile file = readCheatFile(
        "cheats = 2\n"
        "cheat0_desc = \"Both\"\n"
        "cheat0_code = \"D0012344 0001+80012344 2400\"\n"
        "cheat0_enable = false\n"
        "cheat1_desc = \"Cut\"\n"
        "cheat1_code = \"80012344 24\n");
    ASSERT_EQ(file.codes.size(), 2u);
    EXPECT_EQ(file.codes[1].name, "Both");
    EXPECT_EQ(file.codes[1].code.value, 0x2400u);
    ASSERT_EQ(file.problems.size(), 1u);
    EXPECT_EQ(file.problems[0].line, 6u);
}

}  // namespace
}  // namespace tollivan
