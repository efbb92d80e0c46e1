#include "cli/numbers.h"

#include <string>

#include "cli/record.h"

namespace tollivan::cli {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool startsWithHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// 1 to `maxDigits` hexadecimal digits and nothing else.
std::optional<std::uint64_t> hexDigits(std::string_view digits, std::size_t maxDigits) {
    if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(d);
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> readHexNumber(std::string_view text) {
    if (startsWithHexPrefix(text)) {
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        text.remove_prefix(1);
    } else if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) {
        text.remove_suffix(1);
    }
    const auto value = hexDigits(text, 8);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::int64_t> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    if (startsWithHexPrefix(text)) {
        const auto value = hexDigits(text.substr(2), 8);
        if (!value) return std::nullopt;
        magnitude = *value;
    } else {
        if (text.empty() || text.size() > 10) return std::nullopt;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude)
                                        : static_cast<std::int64_t>(magnitude);
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return value;
}

std::uint32_t hexArgument(std::string_view text) {
    if (const auto value = readHexNumber(text)) return *value;
    throw Refusal("not a hexadecimal number of 1 to 8 digits (forms: 80010000, 0x80010000, "
                  "$80010000, 80010000h)");
}

std::int64_t integerArgument(std::string_view text) {
    if (const auto value = readInteger(text)) return *value;
    throw Refusal("not a 32-bit integer (decimal, or hexadecimal after 0x, optionally after -)");
}

}  // namespace tollivan::cli
