// What the symbol readers share: lines, words and numbers of a text.
#ifndef TOLLIVAN_CORE_SYMBOLS_SYMBOL_TEXT_H
#define TOLLIVAN_CORE_SYMBOLS_SYMBOL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/numbers/words.h"

namespace tollivan::symbol_text {

// The lines of a text, LF or CR LF, numbered from 1.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}

    bool next(std::string_view& line) {
        if (rest_.empty()) return false;
        const std::size_t end = rest_.find('\n');
        line = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }

private:
    std::string_view rest_;
    std::size_t number_ = 0;
};

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text);

// The next word of `rest` (bytes between blanks), taken off it; empty at the end.
using tollivan::nextWord;

// Up to `most` words of a line; the count found, or most + 1 when there are more.
std::size_t splitWords(std::string_view line, std::string_view* words, std::size_t most);

// 1 to 16 hexadecimal digits, nothing else, as a 64-bit value.
std::optional<std::uint64_t> hexDigits(std::string_view text);
// The same after an optional 0x or 0X.
std::optional<std::uint64_t> hexNumber(std::string_view text);
// binutils prints 32-bit MIPS addresses sign-extended to 64 bits: the low 32 are the address.
inline std::uint32_t low32(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

// A name that can stand in a key=value answer: printable bytes, no blank, no
// comma (the separator of names at one address), no '=' (the key's).
bool isSymbolName(std::string_view text);
// A name as a map of a C++ program writes it, demangled: printable bytes with
// blanks between them ("DrawObject(__object *, GsOT *)"), no double quote.
bool isSymbolText(std::string_view text);

}  // namespace tollivan::symbol_text

#endif
