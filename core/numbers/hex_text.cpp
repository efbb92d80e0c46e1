#include "core/numbers/hex_text.h"

namespace tollivan {

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool parseHex(std::string_view text, std::uint32_t& value) {
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') text.remove_prefix(2);
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.size() > maxHexDigits) return true;
    std::uint32_t magnitude = 0;
    for (char c : text) {
        const int digit = digitValue(c);
        if (digit < 0) return true;
        magnitude = (magnitude << 4) | static_cast<std::uint32_t>(digit);
    }
    value = negative ? 0u - magnitude : magnitude;
    return false;
}

std::string formatNumber(std::uint32_t value, unsigned radix) {
    char buffer[12];
    char* end = buffer + sizeof buffer;
    char* p = end;
    if (radix == 16) {
        do {
            *--p = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
    } else {
        const bool negative = (value & 0x80000000u) != 0;
        std::uint32_t magnitude = negative ? 0u - value : value;
        do {
            *--p = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) *--p = '-';
    }
    return std::string(p, end);
}

std::string formatHex(std::uint32_t value) { return formatNumber(value, 16); }

}  // namespace tollivan
