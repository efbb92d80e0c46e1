#include "core/numbers/error.h"

#include <cstddef>

namespace tollivan {

namespace {

const char* const calculationMessages[] = {
    "Result value is too large",        "Input adress out of PSX ram",
    "Result value is too small",        "Index is more than address",
    "Adress is too large",              "Adress is too small",
    "Incorrect data in psx.exe header",
};

const char* const inputValueMessages[] = {
    "No correct index value",
    "No correct instruction index value",
    "No correct adress value",
};

const char* const userIndexMessages[] = {
    "Empty user index",          "Empty user index name",
    "User index value error",    "User index name duplicate",
    "This index cannot be removed", "User index sum out of limit",
};

const char* const exeFileMessages[] = {
    "Can't open exe file",
    "Exe file size is too large",
    "Exe file size is too small",
    "File format is not psx.exe",
};

const char* const clipboardMessages[] = {
    "Clipboard don't have the text data",
    "Clipboard data is too large",
    "Clipboard error",
};

template <std::size_t N>
const char* lookup(const char* const (&messages)[N], std::uint32_t code) {
    return code >= 1 && code <= N ? messages[code - 1] : nullptr;
}

}  // namespace

void clearError(error& record) { record = error{}; }

const char* errorMessage(const error& record) {
    if (const char* m = lookup(calculationMessages, record.calculation)) return m;
    if (const char* m = lookup(inputValueMessages, record.inputValue)) return m;
    if (record.undef1 == 1 || record.undef2 == 1) return "undef";
    if (const char* m = lookup(userIndexMessages, record.userIndex)) return m;
    if (const char* m = lookup(exeFileMessages, record.exeFile)) return m;
    return lookup(clipboardMessages, record.clipboard);
}

const char* reportedMessage(const error& record) {
    const char* message = errorMessage(record);
    return message != nullptr ? message : unknownErrorMessage;
}

void raise(error& owner, std::uint32_t error::*field, std::uint32_t code) {
    owner.*field = code;
    throw error(owner);
}

}  // namespace tollivan
