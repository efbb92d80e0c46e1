#include "core/numbers/hex_text.h"

#include <gtest/gtest.h>

namespace tollivan {
namespace {

struct ParseCase {
    const char* text;
    bool valid;
    std::uint32_t value;
};
void PrintTo(const ParseCase& c, std::ostream* out) {
    // Control bytes and bytes above 127 are written as \xNN, so every case
    // keeps a printable name of its own.
    static const char digits[] = "0123456789ABCDEF";
    *out << '"';
    for (const unsigned char ch : std::string_view(c.text)) {
        if (ch < 0x20 || ch > 0x7E) {
            *out << "\\x" << digits[ch >> 4] << digits[ch & 15];
        } else {
            *out << ch;
        }
    }
    *out << '"';
}

class ParseHexTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHexTest, ReadsOrRefusesAndKeepsTheOldValue) {
    const ParseCase& c = GetParam();
    std::uint32_t value = 0xDEADBEEF;
    const bool failed = parseHex(c.text, value);
    EXPECT_EQ(failed, !c.valid) << '"' << c.text << '"';
    EXPECT_EQ(value, c.valid ? c.value : 0xDEADBEEFu) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseHexTest,
    ::testing::Values(
        // Nothing left after prefix and sign reads as 0.
        ParseCase{"", true, 0}, ParseCase{"0", true, 0}, ParseCase{"0x", true, 0},
        ParseCase{"-", true, 0}, ParseCase{"-0", true, 0}, ParseCase{"0x-", true, 0},
        // Digits of either case, leading zeros, the full range.
        ParseCase{"1a2B", true, 0x1A2B}, ParseCase{"00000010", true, 0x10},
        ParseCase{"FFFFFFFF", true, 0xFFFFFFFF}, ParseCase{"0x1A", true, 0x1A},
        ParseCase{"0x0000FFFF", true, 0xFFFF},
        // The sign negates modulo 2^32; the prefix comes before it.
        ParseCase{"0x-1A", true, 0xFFFFFFE6}, ParseCase{"-1", true, 0xFFFFFFFF},
        ParseCase{"-80000000", true, 0x80000000}, ParseCase{"-FFFFFFFF", true, 1},
        ParseCase{"-10", true, 0xFFFFFFF0},
        // Refused: upper-case prefix, sign before prefix, spaces, plus, other letters.
        ParseCase{"0X1A", false, 0}, ParseCase{"-0x1A", false, 0}, ParseCase{" 12", false, 0},
        ParseCase{"12 ", false, 0}, ParseCase{"+12", false, 0}, ParseCase{"G", false, 0},
        ParseCase{"1-2", false, 0}, ParseCase{"--1", false, 0}, ParseCase{"0x0x1", false, 0},
        ParseCase{"12\n", false, 0}, ParseCase{"\xC1", false, 0}, ParseCase{"x", false, 0},
        // More than eight digits is refused rather than truncated.
        ParseCase{"123456789", false, 0}, ParseCase{"0x123456789", false, 0},
        ParseCase{"-100000000", false, 0}));

TEST(ParseHexTest, StopsAtTheTextsLengthNotAtAZero) {
    std::uint32_t value = 7;
    EXPECT_TRUE(parseHex(std::string_view("1\0" "2", 3), value));
    EXPECT_EQ(value, 7u);
}

struct FormatCase {
    std::uint32_t value;
    unsigned radix;
    const char* text;
};
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.value << " in radix " << c.radix;
}

class FormatNumberTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatNumberTest, WritesTheValue) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(formatNumber(c.value, c.radix), c.text);
    if (c.radix == 16) {
        EXPECT_EQ(formatHex(c.value), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatNumberTest,
    ::testing::Values(FormatCase{0, 16, "0"}, FormatCase{0xFFFFFFFF, 16, "ffffffff"},
                      FormatCase{0xF800, 16, "f800"}, FormatCase{0x8000FFF0, 16, "8000fff0"},
                      FormatCase{0x10, 16, "10"}, FormatCase{0, 10, "0"},
                      FormatCase{334367, 10, "334367"}, FormatCase{0xFFFFFFFF, 10, "-1"},
                      FormatCase{0x7FFFFFFF, 10, "2147483647"},
                      FormatCase{0x80000000, 10, "-2147483648"}));

TEST(HexTextTest, EveryHexTextReadsBackToItsValue) {
    for (std::uint64_t v = 0; v <= 0xFFFFFFFFull; v += 0x10001ull * 257) {
        std::uint32_t back = 0;
        const auto value = static_cast<std::uint32_t>(v);
        ASSERT_FALSE(parseHex(formatHex(value), back));
        ASSERT_EQ(back, value);
    }
}

}  // namespace
}  // namespace tollivan
