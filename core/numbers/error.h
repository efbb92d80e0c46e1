// The failure record shared by the whole program and the selection of its message.
#ifndef TOLLIVAN_CORE_NUMBERS_ERROR_H
#define TOLLIVAN_CORE_NUMBERS_ERROR_H

#include <cstdint>

namespace tollivan {

// One field per failure category; 0 means "nothing recorded". A component sets
// one field of its own record and throws a copy of the whole record.
struct error {
    std::uint32_t calculation = 0;
    std::uint32_t inputValue = 0;
    std::uint32_t undef1 = 0;
    std::uint32_t undef2 = 0;
    std::uint32_t userIndex = 0;
    std::uint32_t exeFile = 0;
    std::uint32_t clipboard = 0;
};

namespace calculation_code {
constexpr std::uint32_t resultTooLarge = 1;
constexpr std::uint32_t addressOutOfRam = 2;
constexpr std::uint32_t resultTooSmall = 3;
constexpr std::uint32_t indexAboveAddress = 4;
constexpr std::uint32_t addressTooLarge = 5;
constexpr std::uint32_t addressTooSmall = 6;
constexpr std::uint32_t badExeHeader = 7;
}  // namespace calculation_code

namespace input_value_code {
constexpr std::uint32_t badIndex = 1;
constexpr std::uint32_t badInstruction = 2;
constexpr std::uint32_t badAddress = 3;
}  // namespace input_value_code

namespace user_index_code {
constexpr std::uint32_t emptyValue = 1;
constexpr std::uint32_t emptyName = 2;
constexpr std::uint32_t badValue = 3;
constexpr std::uint32_t duplicateName = 4;
constexpr std::uint32_t cannotRemove = 5;
constexpr std::uint32_t listFull = 6;
}  // namespace user_index_code

namespace exe_file_code {
constexpr std::uint32_t cannotOpen = 1;
constexpr std::uint32_t tooLarge = 2;
constexpr std::uint32_t tooSmall = 3;
constexpr std::uint32_t notPsxExe = 4;
}  // namespace exe_file_code

namespace clipboard_code {
constexpr std::uint32_t noText = 1;
constexpr std::uint32_t tooLarge = 2;
constexpr std::uint32_t failed = 3;
}  // namespace clipboard_code

inline constexpr const char* unknownErrorMessage = "Unknown error";
inline constexpr const char* errorCaption = "Error...";

// Sets all seven fields to 0.
void clearError(error& record);

// The message of the first field, in order of precedence, that holds one of its
// codes; nullptr when no field does (unknown codes count as 0).
const char* errorMessage(const error& record);

// What a report of the record says: errorMessage, or "Unknown error" when no
// field holds a code.
const char* reportedMessage(const error& record);

// Sets one field of the owner's record and throws a copy of the whole record.
[[noreturn]] void raise(error& owner, std::uint32_t error::*field, std::uint32_t code);

}  // namespace tollivan

#endif
