// What every symbol reader must hold on any text, and what a table made of
// its symbols must answer: shared by the targets of the five readers.
//
// The reader reads the text without failing; each symbol has a name that can
// stand in a key=value answer (quoted, for a map's demangled names) and the number of a line of the text; each
// problem names a line of the text (or 0, the whole file). The table finds
// every symbol by its name and at its address, names nothing at an ignored
// address, and each hit lies at or after the place of the symbols it names.
#ifndef TOLLIVAN_FUZZ_SYMBOL_READER_CHECK_H
#define TOLLIVAN_FUZZ_SYMBOL_READER_CHECK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/symbols/symbol_table.h"
#include "core/symbols/symbol_text.h"
#include "fuzz/fuzz_check.h"

namespace tollivan::fuzz {

inline std::size_t lineCount(std::string_view text) {
    if (text.empty()) return 0;
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
}

inline bool printableName(const std::string& name) {
    if (name.empty()) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || c == ',' || c == '=';
    });
}

inline void checkSymbolFile(std::string_view text, const SymbolFile& file) {
    const std::size_t lines = lineCount(text);
    for (const Symbol& symbol : file.symbols) {
        // A map's names may be demangled C++, with blanks and commas.
        FUZZ_CHECK(file.format == SymbolFormat::map ? symbol_text::isSymbolText(symbol.name)
                                                    : printableName(symbol.name));
        FUZZ_CHECK(symbol.line >= 1 && symbol.line <= lines);
    }
    for (const SymbolFileProblem& problem : file.problems) {
        FUZZ_CHECK(problem.line <= lines);
        FUZZ_CHECK(!problem.message.empty());
    }
    for (const AddressSpan& span : file.ignored) FUZZ_CHECK(span.end > span.start);

    const SymbolTable table({file});
    FUZZ_CHECK(table.symbols().size() == file.symbols.size());
    for (const Symbol& symbol : table.symbols()) {
        const auto places = table.named(symbol.name);
        FUZZ_CHECK(!places.empty());
        FUZZ_CHECK(std::any_of(places.begin(), places.end(), [&](const Symbol* found) {
            return symbolPlace(found->address) == symbolPlace(symbol.address);
        }));
        for (const std::uint32_t delta : {0u, 1u, 3u, 0x40u, 0xFFFFFFFFu}) {
            const std::uint32_t address = symbol.address + delta;
            const auto hit = table.containing(address);
            if (!hit) continue;
            const std::string name = table.describe(*hit);
            FUZZ_CHECK(!name.empty());
            const Symbol& first = table.first(*hit);
            FUZZ_CHECK(symbolPlace(first.address) + hit->offset == symbolPlace(address));
            // The text starts with the first name that reaches the address.
            FUZZ_CHECK(name.compare(0, first.name.size(), first.name) == 0);
        }
    }
    for (const AddressSpan& span : file.ignored) FUZZ_CHECK(!table.containing(span.start));
    (void)table.closestNames(file.symbols.empty() ? "x" : file.symbols.front().name + "x");
    (void)table.overlaps();
    (void)table.duplicateNames();
    (void)table.staleFunctions({0x80010000, 0x80018000});
}

}  // namespace tollivan::fuzz

#endif
