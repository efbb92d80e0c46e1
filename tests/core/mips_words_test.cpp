// Address halves and register names. Expected values come from the MIPS I
// definitions: lui puts its immediate in bits 16..31, addiu and the loads and
// stores add a sign-extended immediate, ori a zero-extended one.
#include <gtest/gtest.h>

#include "core/mips/address_halves.h"
#include "core/mips/registers.h"

namespace tollivan::mips {
namespace {

struct HalvesCase {
    std::uint32_t address;
    std::uint16_t hi, lo;
    std::int32_t loSigned;
    std::uint16_t oriHi, oriLo;
};
void PrintTo(const HalvesCase& c, std::ostream* out) { *out << std::hex << "0x" << c.address; }

class SplitAddressTest : public ::testing::TestWithParam<HalvesCase> {};

TEST_P(SplitAddressTest, GivesBothPairsAndJoinsBack) {
    const HalvesCase& c = GetParam();
    const AddressHalves halves = splitAddress(c.address);
    EXPECT_EQ(halves.hi, c.hi);
    EXPECT_EQ(halves.lo, c.lo);
    EXPECT_EQ(halves.loSigned, c.loSigned);
    EXPECT_EQ(halves.oriHi, c.oriHi);
    EXPECT_EQ(halves.oriLo, c.oriLo);
    EXPECT_EQ(joinAddiu(halves.hi, halves.lo), c.address);
    EXPECT_EQ(joinOri(halves.oriHi, halves.oriLo), c.address);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SplitAddressTest,
    ::testing::Values(
        // The carry begins at a lower half of 0x8000 ...
        HalvesCase{0x80018000, 0x8002, 0x8000, -0x8000, 0x8001, 0x8000},
        HalvesCase{0x80017FFF, 0x8001, 0x7FFF, 0x7FFF, 0x8001, 0x7FFF},
        HalvesCase{0x8001FFFF, 0x8002, 0xFFFF, -1, 0x8001, 0xFFFF},
        HalvesCase{0x80010000, 0x8001, 0x0000, 0, 0x8001, 0x0000},
        // ... and wraps around at the top of the address space.
        HalvesCase{0xFFFF8000, 0x0000, 0x8000, -0x8000, 0xFFFF, 0x8000},
        HalvesCase{0xFFFFFFFF, 0x0000, 0xFFFF, -1, 0xFFFF, 0xFFFF},
        HalvesCase{0x00000000, 0x0000, 0x0000, 0, 0x0000, 0x0000},
        HalvesCase{0x00007FFF, 0x0000, 0x7FFF, 0x7FFF, 0x0000, 0x7FFF}));

TEST(JoinAddress, AddiuSignExtendsAndOriDoesNot) {
    EXPECT_EQ(joinAddiu(0x8002, 0x8000), 0x80018000u);
    EXPECT_EQ(joinOri(0x8002, 0x8000), 0x80028000u);
    EXPECT_EQ(joinAddiu(0x0000, 0x8000), 0xFFFF8000u);  // modulo 2^32
    EXPECT_EQ(joinAddiu(0xFFFF, 0x7FFF), 0xFFFF7FFFu);
}

TEST(RegisterNames, AbiNamesBothWays) {
    const char* const expected[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                      "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                      "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    for (unsigned number = 0; number < 32; ++number) {
        EXPECT_STREQ(registerName(number), expected[number]);
        EXPECT_EQ(findRegister(expected[number]), number);
    }
    EXPECT_EQ(findRegister("S8"), 30u);
    EXPECT_EQ(findRegister("GP"), 28u);
    EXPECT_EQ(findRegister("$31"), 31u);
    EXPECT_EQ(findRegister("r4"), 4u);
    EXPECT_EQ(findRegister("$0"), 0u);
    for (const char* bad : {"", "$", "$32", "$04", "r", "x1", "t10", "gp ", "$-1"})
        EXPECT_EQ(findRegister(bad), std::nullopt) << '"' << bad << '"';
}

}  // namespace
}  // namespace tollivan::mips
