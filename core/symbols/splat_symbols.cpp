// splat's symbol_addrs.txt, as splat's documentation and its reader
// (util/symbols.py) give it:
//     name = 0x801378C0; // type:func size:0x40 rom:0x1234
// The value is read as Python's int(text, 0): 0x, 0o or 0b before the
// digits, else decimal (a bare 80010000 is decimal there). After "//" come
// attributes, KEY:VALUE split on spaces; a boolean is true, on, yes or y
// (false, off, no, n) in any case, as splat lower-cases it. A line that
// starts with "//" is a comment.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "core/symbols/symbol_file.h"
#include "core/symbols/symbol_text.h"

namespace tollivan {

namespace {

using namespace symbol_text;

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Python's int(text, 0) for values of 32 bits; underscores may part digits.
std::optional<std::uint32_t> splatNumber(std::string_view text) {
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == '0') {
        const char form = static_cast<char>(text[1] | 0x20);
        base = form == 'x' ? 16 : form == 'o' ? 8 : form == 'b' ? 2 : 10;
        if (base != 10) text.remove_prefix(2);
    }
    if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
    // Decimal with a leading zero is refused by Python, unless all digits are zeros.
    if (base == 10 && text.size() > 1 && text.front() == '0' && text.find_first_not_of("0_") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    char previous = 0;
    for (const char c : text) {
        if (c == '_') {
            if (previous == '_') return std::nullopt;
            previous = c;
            continue;
        }
        const int digit = digitValue(c);
        if (digit >= static_cast<int>(base)) return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFu) return std::nullopt;
        previous = c;
    }
    return static_cast<std::uint32_t>(value);
}

// splat's booleans, in any case: true, on, yes, y; false, off, no, n.
std::optional<bool> splatBoolean(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* yes : {"true", "on", "yes", "y"})
        if (lowered == yes) return true;
    for (const char* no : {"false", "off", "no", "n"})
        if (lowered == no) return false;
    return std::nullopt;
}

struct Attributes {
    bool ignore = false;
    std::string error;
};

// Reads the attributes after "//" into `symbol`; those splat has and this
// program does not use (rom, segment, name_end, ...) are passed over.
Attributes readAttributes(std::string_view text, Symbol& symbol) {
    Attributes attributes;
    for (std::string_view rest = text;;) {
        const std::string_view word = nextWord(rest);
        if (word.empty()) break;
        const std::size_t colon = word.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = word.substr(0, colon);
        const std::string_view value = word.substr(colon + 1);
        if (key == "type") {
            symbol.isFunction = value == "func";
        } else if (key == "size") {
            const auto size = splatNumber(value);
            if (!size) {
                attributes.error = "size \"" + std::string(value) + "\" is not a number";
                return attributes;
            }
            symbol.size = *size;
        } else if (key == "ignore" || key == "allow_duplicated") {
            const std::optional<bool> yes = splatBoolean(value);
            if (!yes) {
                attributes.error = std::string(key) + " \"" + std::string(value) +
                                   "\" is not true, on, yes, y, false, off, no or n";
                return attributes;
            }
            (key == "ignore" ? attributes.ignore : symbol.allowDuplicated) = *yes;
        }
    }
    return attributes;
}

// splat refuses a name given twice unless both lines allow it.
void reportDuplicates(SymbolFile& file) {
    std::unordered_map<std::string_view, std::size_t> firstOf;  // name, index of its first symbol
    firstOf.reserve(file.symbols.size());
    const std::size_t before = file.problems.size();
    for (std::size_t k = 0; k < file.symbols.size(); ++k) {
        const Symbol& later = file.symbols[k];
        const auto [found, isNew] = firstOf.emplace(later.name, k);
        if (isNew) continue;
        const Symbol& earlier = file.symbols[found->second];
        if (earlier.allowDuplicated && later.allowDuplicated) continue;
        file.problems.push_back({later.line, "duplicate name \"" + later.name + "\" (first on line " +
                                                 std::to_string(earlier.line) +
                                                 "); allow_duplicated:true on both lines allows it"});
    }
    if (file.problems.size() != before)
        std::stable_sort(file.problems.begin(), file.problems.end(),
                         [](const SymbolFileProblem& a, const SymbolFileProblem& b) { return a.line < b.line; });
}

}  // namespace

SymbolFile readSplatSymbols(std::string_view text) {
    SymbolFile file;
    file.format = SymbolFormat::splat;
    file.symbols.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    Lines lines(text);
    for (std::string_view line; lines.next(line);) {
        line = trimmed(line);
        if (line.empty() || line.substr(0, 2) == "//") continue;
        const std::size_t comment = line.find("//");
        const std::string_view main = trimmed(line.substr(0, comment));
        const std::string_view extra = comment == std::string_view::npos ? std::string_view() : line.substr(comment + 2);
        const auto problem = [&](std::string message) { file.problems.push_back({lines.number(), std::move(message)}); };
        const std::size_t equals = main.find('=');
        if (equals == std::string_view::npos || main.back() != ';') {
            problem("not NAME = ADDRESS; // ATTRIBUTES");
            continue;
        }
        Symbol symbol;
        const std::string_view name = trimmed(main.substr(0, equals));
        const std::string_view value = trimmed(main.substr(equals + 1, main.size() - equals - 2));
        if (!isSymbolName(name)) {
            problem("\"" + std::string(name) + "\" is not a name (printable, without blanks, commas or '=')");
            continue;
        }
        const auto address = splatNumber(value);
        if (!address) {
            problem("\"" + std::string(value) + "\" is not a 32-bit number (0x... hexadecimal, else decimal)");
            continue;
        }
        const Attributes attributes = readAttributes(extra, symbol);
        if (!attributes.error.empty()) {
            problem(attributes.error);
            continue;
        }
        if (attributes.ignore) {
            file.ignored.push_back({*address, std::uint64_t{*address} + std::max<std::uint32_t>(symbol.size.value_or(1), 1)});
            continue;
        }
        symbol.name = std::string(name);
        symbol.address = *address;
        symbol.line = lines.number();
        file.symbols.push_back(std::move(symbol));
    }
    reportDuplicates(file);
    return file;
}

}  // namespace tollivan
