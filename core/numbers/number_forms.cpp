#include "core/numbers/number_forms.h"

namespace tollivan {

namespace {

// The value of each byte as a hexadecimal digit, or -1: one lookup per digit
// (a million lines of standard input are read digit by digit).
struct HexDigitTable {
    signed char value[256];
    constexpr HexDigitTable() : value() {
        for (int c = 0; c < 256; ++c) value[c] = -1;
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<signed char>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<signed char>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<signed char>(c - 'A' + 10);
    }
};
constexpr HexDigitTable hexDigits{};

int hexDigit(char c) { return hexDigits.value[static_cast<unsigned char>(c)]; }

bool startsWithHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

std::optional<std::uint32_t> readHexDigits(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    int invalid = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        invalid |= d;  // negative once any byte is no digit
        value = value << 4 | static_cast<std::uint32_t>(d & 0xF);
    }
    if (invalid < 0) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> readHexNumber(std::string_view text) {
    if (startsWithHexPrefix(text)) {
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        text.remove_prefix(1);
    } else if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) {
        text.remove_suffix(1);
    }
    return readHexDigits(text);
}

std::optional<std::int64_t> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    if (startsWithHexPrefix(text)) {
        const auto value = readHexDigits(text.substr(2));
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

std::optional<std::uint32_t> readLoadStoreOffset(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const auto magnitude = readHexNumber(text);
    if (!magnitude || *magnitude > (negative ? 0x8000u : 0xFFFFu)) return std::nullopt;
    return negative ? 0u - *magnitude : *magnitude;
}

std::optional<std::string> readHexBytes(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ':') digits += c;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const std::optional<std::uint32_t> value = readHexDigits(std::string_view(digits).substr(i, 2));
        if (!value) return std::nullopt;
        bytes += static_cast<char>(*value);
    }
    return bytes;
}

std::string hexBytesText(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0xF];
    }
    return text;
}

}  // namespace tollivan
