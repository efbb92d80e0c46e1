#include "cli/record.h"

#include "core/numbers/hex_text.h"

namespace tollivan::cli {

namespace {

// The length of the UTF-8 sequence at `text[at]`, 0 when it is not one
// (RFC 3629, section 4: no overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (at + length > text.size() || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return length;
}

void escapeByte(std::string& out, unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

}  // namespace

std::string terminalText(std::string_view text) {
    std::size_t safe = 0;
    while (safe < text.size() && text[safe] >= 0x20 && text[safe] < 0x7F) ++safe;
    if (safe == text.size()) return std::string(text);
    std::string out(text.substr(0, safe));
    for (std::size_t at = safe; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        const std::size_t length = c >= 0x80 ? utf8Length(text, at) : 0;
        const bool c1 = c == 0xC2 && length == 2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if (length == 0 || c1) {
            const std::size_t count = c1 ? 2 : 1;
            for (std::size_t k = 0; k < count; ++k) escapeByte(out, static_cast<unsigned char>(text[at + k]));
            at += count;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

Field hexField(std::string key, std::uint32_t value) {
    return Field{std::move(key), "0x" + formatHex(value), FieldKind::hex, {}};
}

Field decimalField(std::string key, std::int64_t value) {
    return Field{std::move(key), std::to_string(value), FieldKind::decimal, {}};
}

Field wordField(std::string key, std::string value) {
    return Field{std::move(key), std::move(value), FieldKind::word, {}};
}

Field textField(std::string key, std::string value) {
    return Field{std::move(key), std::move(value), FieldKind::text, {}};
}

}  // namespace tollivan::cli
