#include "core/numbers/error.h"

#include <gtest/gtest.h>

#include <utility>

namespace tollivan {
namespace {

struct MessageCase {
    std::uint32_t error::*field;
    std::uint32_t code;
    const char* message;
};
void PrintTo(const MessageCase& c, std::ostream* out) {
    const std::pair<std::uint32_t error::*, const char*> names[] = {
        {&error::calculation, "calculation"}, {&error::inputValue, "inputValue"},
        {&error::undef1, "undef1"},           {&error::undef2, "undef2"},
        {&error::userIndex, "userIndex"},     {&error::exeFile, "exeFile"},
        {&error::clipboard, "clipboard"}};
    for (const auto& [field, name] : names) {
        if (field == c.field) {
            *out << name;
        }
    }
    *out << ' ' << c.code;
}

class ErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessageTest, EachCodeHasItsMessage) {
    const MessageCase& c = GetParam();
    error record;
    record.*(c.field) = c.code;
    ASSERT_NE(errorMessage(record), nullptr);
    EXPECT_STREQ(errorMessage(record), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorMessageTest,
    ::testing::Values(
        MessageCase{&error::calculation, 1, "Result value is too large"},
        MessageCase{&error::calculation, 2, "Input adress out of PSX ram"},
        MessageCase{&error::calculation, 3, "Result value is too small"},
        MessageCase{&error::calculation, 4, "Index is more than address"},
        MessageCase{&error::calculation, 5, "Adress is too large"},
        MessageCase{&error::calculation, 6, "Adress is too small"},
        MessageCase{&error::calculation, 7, "Incorrect data in psx.exe header"},
        MessageCase{&error::inputValue, 1, "No correct index value"},
        MessageCase{&error::inputValue, 2, "No correct instruction index value"},
        MessageCase{&error::inputValue, 3, "No correct adress value"},
        MessageCase{&error::undef1, 1, "undef"}, MessageCase{&error::undef2, 1, "undef"},
        MessageCase{&error::userIndex, 1, "Empty user index"},
        MessageCase{&error::userIndex, 2, "Empty user index name"},
        MessageCase{&error::userIndex, 3, "User index value error"},
        MessageCase{&error::userIndex, 4, "User index name duplicate"},
        MessageCase{&error::userIndex, 5, "This index cannot be removed"},
        MessageCase{&error::userIndex, 6, "User index sum out of limit"},
        MessageCase{&error::exeFile, 1, "Can't open exe file"},
        MessageCase{&error::exeFile, 2, "Exe file size is too large"},
        MessageCase{&error::exeFile, 3, "Exe file size is too small"},
        MessageCase{&error::exeFile, 4, "File format is not psx.exe"},
        MessageCase{&error::clipboard, 1, "Clipboard don't have the text data"},
        MessageCase{&error::clipboard, 2, "Clipboard data is too large"},
        MessageCase{&error::clipboard, 3, "Clipboard error"}));

TEST(ErrorMessageTest, PrecedenceAndUnknownCodes) {
    const struct {
        error record;
        const char* message;  // nullptr: nothing is shown
    } cases[] = {
        {error{}, nullptr},
        {error{8, 3, 0, 0, 0, 0, 0}, "No correct adress value"},
        {error{0, 0, 2, 0, 0, 0, 0}, nullptr},
        {error{0, 0, 0, 2, 0, 0, 0}, nullptr},
        {error{0, 0, 0, 0, 1, 4, 0}, "Empty user index"},
        {error{7, 0, 0, 0, 0, 4, 0}, "Incorrect data in psx.exe header"},
        {error{0, 2, 1, 0, 0, 0, 0}, "No correct instruction index value"},
        {error{0, 4, 1, 0, 0, 0, 0}, "undef"},
        {error{0, 0, 0, 0, 7, 5, 3}, "Clipboard error"},
        {error{0, 0, 0, 0, 7, 4, 3}, "File format is not psx.exe"},
        {error{0, 0, 0, 0, 0, 0, 3}, "Clipboard error"},
        {error{0, 0, 0, 0, 0, 0, 4}, nullptr},
        {error{0xFFFFFFFF, 0, 0, 0, 0, 0, 1}, "Clipboard don't have the text data"},
    };
    for (const auto& c : cases) {
        const char* message = errorMessage(c.record);
        if (c.message == nullptr) EXPECT_EQ(message, nullptr);
        else EXPECT_STREQ(message, c.message);
    }
}

TEST(ErrorRecordTest, RaiseKeepsTheCodeInTheOwnerAndThrowsACopy) {
    error owner;
    owner.clipboard = 2;  // an older code stays beside the new one
    try {
        raise(owner, &error::exeFile, 3);
        FAIL() << "raise returned";
    } catch (const error& thrown) {
        EXPECT_EQ(thrown.exeFile, 3u);
        EXPECT_EQ(thrown.clipboard, 2u);
    }
    EXPECT_EQ(owner.exeFile, 3u);
    clearError(owner);
    EXPECT_EQ(errorMessage(owner), nullptr);
    EXPECT_EQ(owner.clipboard, 0u);
}

}  // namespace
}  // namespace tollivan
