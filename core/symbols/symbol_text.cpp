#include "core/symbols/symbol_text.h"

namespace tollivan::symbol_text {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::size_t splitWords(std::string_view line, std::string_view* words, std::size_t most) {
    std::size_t count = 0;
    for (;;) {
        const std::string_view word = nextWord(line);
        if (word.empty()) return count;
        if (count == most) return most + 1;
        words[count++] = word;
    }
}

std::optional<std::uint64_t> hexDigits(std::string_view text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::optional<std::uint64_t> hexNumber(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    return hexDigits(text);
}

bool isSymbolName(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == ',' || c == '=') return false;
    }
    return true;
}

bool isSymbolText(std::string_view text) {
    if (text.empty() || isSpace(text.front()) || isSpace(text.back())) return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"') return false;
    }
    return true;
}

}  // namespace tollivan::symbol_text
