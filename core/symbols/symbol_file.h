// Symbol files as the field writes them: what each reader takes from the
// text, and which reader a text is for.
#ifndef TOLLIVAN_CORE_SYMBOLS_SYMBOL_FILE_H
#define TOLLIVAN_CORE_SYMBOLS_SYMBOL_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollivan {

enum class SymbolFormat { splat, map, nm, plain, psyq };

// "splat", "map", "nm", "plain", "psyq".
const char* symbolFormatName(SymbolFormat format);
std::optional<SymbolFormat> symbolFormatNamed(std::string_view name);

struct Symbol {
    std::string name;
    std::uint32_t address = 0;  // as the file writes it
    std::optional<std::uint32_t> size;
    // One past the last byte it may reach when it has no size: the end of its
    // section (ld and PsyQ maps). 64 bits, so that a section may end at 2^32.
    std::optional<std::uint64_t> limit;
    bool isFunction = false;
    bool allowDuplicated = false;  // splat's allow_duplicated:true
    std::size_t line = 0;          // in its file, from 1
    std::size_t file = 0;          // which file of a table, from 0
};

// Addresses from `start` up to, not including, `end`.
struct AddressSpan {
    std::uint32_t start = 0;
    std::uint64_t end = 0;
};

struct SymbolFileProblem {
    std::size_t line = 0;
    std::string message;
};

struct SymbolFile {
    SymbolFormat format = SymbolFormat::plain;
    std::vector<Symbol> symbols;
    std::vector<AddressSpan> ignored;  // splat's ignore:true: never named
    // Lines that could not be read, and duplicate splat names; the rest of
    // the file is read all the same.
    std::vector<SymbolFileProblem> problems;
};

// The format a text is in, from its first lines that say anything.
SymbolFormat recogniseSymbolFormat(std::string_view text);

SymbolFile readSymbolFile(std::string_view text, SymbolFormat format);
inline SymbolFile readSymbolFile(std::string_view text) { return readSymbolFile(text, recogniseSymbolFormat(text)); }

// The readers, each on the whole text.
SymbolFile readSplatSymbols(std::string_view text);
SymbolFile readLdMap(std::string_view text);
SymbolFile readNmSymbols(std::string_view text);
SymbolFile readPlainSymbols(std::string_view text);
SymbolFile readPsyqMap(std::string_view text);

}  // namespace tollivan

#endif
