// nm output (binutils' nm documentation) and plain ADDRESS NAME lines.
//   BSD form:   VALUE [SIZE] TYPE NAME      (nm, nm -S)
//   POSIX form: NAME TYPE VALUE [SIZE]      (nm -P, nm -P -S)
// VALUE and SIZE are hexadecimal, VALUE padded to 8 or 16 digits; binutils
// writes 32-bit MIPS addresses sign-extended to 16. An undefined symbol has
// no value (TYPE U, w or v). "file.o:" lines head the symbols of each file
// of an archive or of several objects.
#include <string>

#include "core/symbols/symbol_file.h"
#include "core/symbols/symbol_text.h"

namespace tollivan {

namespace {

using namespace symbol_text;

bool isTypeLetter(std::string_view word) {
    if (word.size() != 1) return false;
    const char c = word[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '?' || c == '-';
}

// A value as nm pads it.
bool isPaddedValue(std::string_view word) { return (word.size() == 8 || word.size() == 16) && hexDigits(word); }

// Symbols with no address of their own: undefined, and debugging entries.
bool hasNoAddress(char type) { return type == 'U' || type == 'w' || type == 'v' || type == 'N' || type == '-' || type == '?'; }

struct NmLine {
    std::string_view name;
    char type = 0;
    std::string_view value;
    std::string_view size;
};

enum class Layout { bsd, posix };

// The fields of one line in each layout it can be read in.
struct NmReadings {
    std::optional<NmLine> bsd;
    std::optional<NmLine> posix;
};

NmReadings readNmLine(std::string_view line) {
    std::string_view w[4];
    NmReadings read;
    switch (splitWords(line, w, 4)) {
        case 2:
            if (isTypeLetter(w[0])) read.bsd = NmLine{w[1], w[0][0], {}, {}};  // undefined
            if (isTypeLetter(w[1])) read.posix = NmLine{w[0], w[1][0], {}, {}};
            break;
        case 3:
            if (isTypeLetter(w[1]) && isPaddedValue(w[0])) read.bsd = NmLine{w[2], w[1][0], w[0], {}};
            if (isTypeLetter(w[1]) && hexDigits(w[2])) read.posix = NmLine{w[0], w[1][0], w[2], {}};
            break;
        case 4:
            if (isTypeLetter(w[2]) && isPaddedValue(w[0])) read.bsd = NmLine{w[3], w[2][0], w[0], w[1]};
            if (isTypeLetter(w[1]) && hexDigits(w[2])) read.posix = NmLine{w[0], w[1][0], w[2], w[3]};
            break;
        default: break;
    }
    return read;
}

// The layout of a whole listing, from the lines that can be read in one
// layout only: "deadbeef T 80010000" is a BSD line with the name 80010000,
// or a POSIX line (nm -P) of a symbol named deadbeef, as the rest of the
// listing says. BSD, nm's default, when nothing says.
Layout layoutOf(std::string_view text) {
    std::size_t bsd = 0;
    std::size_t posix = 0;
    Lines lines(text);
    for (std::string_view line; lines.next(line);) {
        const NmReadings read = readNmLine(trimmed(line));
        if (read.bsd.has_value() != read.posix.has_value()) ++(read.bsd ? bsd : posix);
    }
    return posix > bsd ? Layout::posix : Layout::bsd;
}

}  // namespace

SymbolFile readNmSymbols(std::string_view text) {
    SymbolFile file;
    file.format = SymbolFormat::nm;
    const Layout layout = layoutOf(text);
    Lines lines(text);
    for (std::string_view line; lines.next(line);) {
        line = trimmed(line);
        if (line.empty() || line.back() == ':') continue;
        const NmReadings read = readNmLine(line);
        const std::optional<NmLine>& fields =
            read.bsd && read.posix ? (layout == Layout::bsd ? read.bsd : read.posix) : read.bsd ? read.bsd : read.posix;
        const std::uint64_t size = fields && !fields->size.empty() ? hexDigits(fields->size).value_or(~0ull) : 0;
        if (!fields || !isSymbolName(fields->name) || size > 0xFFFFFFFFu) {
            file.problems.push_back({lines.number(), "not VALUE [SIZE] TYPE NAME or NAME TYPE VALUE [SIZE]"});
            continue;
        }
        if (fields->value.empty() || hasNoAddress(fields->type)) continue;
        Symbol symbol;
        symbol.name = std::string(fields->name);
        symbol.address = low32(*hexDigits(fields->value));
        if (!fields->size.empty()) symbol.size = static_cast<std::uint32_t>(size);
        symbol.isFunction = fields->type == 'T' || fields->type == 't';
        symbol.line = lines.number();
        file.symbols.push_back(std::move(symbol));
    }
    return file;
}

// ADDRESS NAME, as emulators' debuggers and Ghidra scripts exchange them; the
// address hexadecimal, with or without 0x. Lines starting with #, ; or // are
// comments.
SymbolFile readPlainSymbols(std::string_view text) {
    SymbolFile file;
    file.format = SymbolFormat::plain;
    Lines lines(text);
    for (std::string_view line; lines.next(line);) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#' || line.front() == ';' || line.substr(0, 2) == "//") continue;
        std::string_view w[2];
        const bool pair = splitWords(line, w, 2) == 2;
        const auto address = pair ? hexNumber(w[0]) : std::nullopt;
        if (!address || *address > 0xFFFFFFFFu || !isSymbolName(w[1])) {
            file.problems.push_back({lines.number(), "not ADDRESS NAME (a hexadecimal address and a name)"});
            continue;
        }
        Symbol symbol;
        symbol.name = std::string(w[1]);
        symbol.address = low32(*address);
        symbol.line = lines.number();
        file.symbols.push_back(std::move(symbol));
    }
    return file;
}

}  // namespace tollivan
