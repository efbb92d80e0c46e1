#include "core/numbers/address_operation.h"

#include <gtest/gtest.h>

namespace tollivan {
namespace {

struct ConversionCase {
    unsigned position;
    std::uint32_t value;
    std::uint32_t index;
    std::uint32_t result;  // when code is 0
    std::uint32_t code;    // expected calculation code, 0 for success
};
void PrintTo(const ConversionCase& c, std::ostream* out) {
    *out << std::hex << "value 0x" << c.value << ", index 0x" << c.index;
}

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, GivesResultOrRefuses) {
    const ConversionCase& c = GetParam();
    OperationSet set;
    AddressOperation& op = set.operationAt(c.position);
    op.setInputs(c.value, c.index);
    if (c.code == 0) {
        EXPECT_EQ(op.calculate(), c.result);
        EXPECT_EQ(op.storedValue(), c.result);
        EXPECT_EQ(op.errorRecord().calculation, 0u);
        op.clearInputs();
        EXPECT_EQ(op.storedValue(), 0u);
        EXPECT_EQ(op.storedIndex(), 0u);
    } else {
        try {
            op.calculate();
            FAIL() << "no refusal";
        } catch (const error& e) {
            EXPECT_EQ(e.calculation, c.code);
            EXPECT_EQ(e.inputValue + e.undef1 + e.undef2 + e.userIndex + e.exeFile + e.clipboard, 0u);
        }
        EXPECT_EQ(op.errorRecord().calculation, c.code);
        op.clearError();
        EXPECT_EQ(op.errorRecord().calculation, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RamToExe, ConversionTest,
    ::testing::Values(ConversionCase{0, 0x80010000, 0xF800, 0x800, 0},
                      ConversionCase{0, 0xA0010000, 0xF800, 0x800, 0},
                      ConversionCase{0, 0x00010000, 0xF800, 0x800, 0},
                      ConversionCase{0, 0x8001F7FF, 0xF800, 0xFFFF, 0},
                      ConversionCase{0, 0x8000F800, 0xF800, 0, 0},
                      ConversionCase{0, 0x801FFFFF, 0xF800, 0x1F07FF, 0},
                      ConversionCase{0, 0x80200000, 0xF800, 0, 2},
                      ConversionCase{0, 0x80000100, 0xF800, 0, 4},
                      ConversionCase{0, 0x00300000, 0x00400000, 0, 4},
                      ConversionCase{0, 0x0, 0xF800, 0, 4}));

INSTANTIATE_TEST_SUITE_P(
    ExeToRam, ConversionTest,
    ::testing::Values(ConversionCase{1, 0x800, 0xF800, 0x80010000, 0},
                      ConversionCase{1, 0x1F07FF, 0xF800, 0x801FFFFF, 0},
                      ConversionCase{1, 0x1F0800, 0xF800, 0, 1},
                      ConversionCase{1, 0x100, 0x80010000, 0x80010100, 0},
                      ConversionCase{1, 0, 0x1FFFFF, 0x801FFFFF, 0},
                      ConversionCase{1, 1, 0x1FFFFF, 0, 1}));

INSTANTIATE_TEST_SUITE_P(
    LoadStore, ConversionTest,
    ::testing::Values(ConversionCase{2, 0x80010000, 0x10, 0x80010010, 0},
                      ConversionCase{2, 0x80010000, 0xFFF0, 0x8000FFF0, 0},
                      ConversionCase{2, 0x80010000, 0x1234FFF0, 0x8000FFF0, 0},
                      ConversionCase{2, 0x80010000, 0x8000, 0x80008000, 0},
                      ConversionCase{2, 0x80010000, 0x7FFF, 0x80017FFF, 0},
                      ConversionCase{2, 0x80000000, 0xFFF0, 0x8000FFF0, 0},
                      ConversionCase{2, 0x8FFFFFFF, 0, 0x8FFFFFFF, 0},
                      ConversionCase{2, 0x8FFFFFF0, 0xFFF0, 0, 1},
                      ConversionCase{2, 0x90000000, 0, 0, 5},
                      ConversionCase{2, 0xFFFFFFFF, 0xFFFF, 0, 5}));

INSTANTIATE_TEST_SUITE_P(
    CdLba, ConversionTest,
    ::testing::Values(ConversionCase{3, 2352, 0, 1, 0}, ConversionCase{3, 4703, 0, 1, 0},
                      ConversionCase{3, 4704, 0xFFFFFFFF, 2, 0},
                      ConversionCase{3, 786432000, 0, 334367, 0},
                      ConversionCase{3, 2351, 0, 0, 6}, ConversionCase{3, 0, 0, 0, 6},
                      ConversionCase{3, 786432001, 0, 0, 5}));

TEST(OperationSetTest, HoldsOneConversionOfEachKindInModeOrder) {
    OperationSet set;
    EXPECT_NE(dynamic_cast<RamToExeOperation*>(&set.operationAt(0)), nullptr);
    EXPECT_NE(dynamic_cast<ExeToRamOperation*>(&set.operationAt(1)), nullptr);
    EXPECT_NE(dynamic_cast<LoadStoreOperation*>(&set.operationAt(2)), nullptr);
    EXPECT_NE(dynamic_cast<CdLbaOperation*>(&set.operationAt(3)), nullptr);
    EXPECT_EQ(&set.operationAt(2), &set.operationAt(2));
}

}  // namespace
}  // namespace tollivan
