#include "core/symbols/symbol_file.h"

#include <array>

#include "core/symbols/symbol_text.h"

namespace tollivan {

namespace {

using namespace symbol_text;

constexpr std::array<std::pair<SymbolFormat, const char*>, 5> formatNames{{
    {SymbolFormat::splat, "splat"},
    {SymbolFormat::map, "map"},
    {SymbolFormat::nm, "nm"},
    {SymbolFormat::plain, "plain"},
    {SymbolFormat::psyq, "psyq"},
}};

// How many of the first lines that say anything each line-based reader reads.
constexpr std::size_t linesLookedAt = 64;

// "    Start     Stop   Length      Obj Group            Section name": a
// PsyQ map may hold nothing else.
bool hasPsyqSectionHeading(std::string_view text) {
    for (std::size_t at = text.find("Section name"); at != std::string_view::npos;
         at = text.find("Section name", at + 1)) {
        const std::size_t newline = text.rfind('\n', at);
        const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
        std::string_view rest = text.substr(begin, at - begin);
        bool heading = true;
        for (const std::string_view word : {"Start", "Stop", "Length", "Obj", "Group"})
            heading = heading && nextWord(rest) == word;
        if (heading && trimmed(rest).empty()) return true;
    }
    return false;
}

}  // namespace

const char* symbolFormatName(SymbolFormat format) {
    for (const auto& [value, name] : formatNames)
        if (value == format) return name;
    return "plain";
}

std::optional<SymbolFormat> symbolFormatNamed(std::string_view name) {
    for (const auto& [value, text] : formatNames)
        if (text == name) return value;
    return std::nullopt;
}

// The two maps say what they are in a heading; the line formats are told apart
// by which reader reads most of the first lines.
SymbolFormat recogniseSymbolFormat(std::string_view text) {
    if (text.find("Linker script and memory map") != std::string_view::npos) return SymbolFormat::map;
    if (text.find("Names in address order") != std::string_view::npos ||
        text.find("Names alphabetically") != std::string_view::npos || hasPsyqSectionHeading(text))
        return SymbolFormat::psyq;
    std::size_t taken = 0;
    std::size_t end = 0;
    for (Lines lines(text); taken < linesLookedAt;) {
        std::string_view line;
        if (!lines.next(line)) {
            end = text.size();
            break;
        }
        end = static_cast<std::size_t>(line.data() + line.size() - text.data());
        if (!trimmed(line).empty()) ++taken;
    }
    const std::string_view head = text.substr(0, end);
    // The most symbols read wins; between equals, the fewest lines refused.
    SymbolFormat best = SymbolFormat::plain;
    std::size_t bestRead = 0;
    std::size_t bestProblems = 0;
    for (const SymbolFormat format : {SymbolFormat::splat, SymbolFormat::nm, SymbolFormat::plain}) {
        const SymbolFile file = readSymbolFile(head, format);
        const std::size_t read = file.symbols.size() + file.ignored.size();
        if (read > bestRead || (read == bestRead && read > 0 && file.problems.size() < bestProblems)) {
            best = format;
            bestRead = read;
            bestProblems = file.problems.size();
        }
    }
    return best;
}

SymbolFile readSymbolFile(std::string_view text, SymbolFormat format) {
    switch (format) {
        case SymbolFormat::splat: return readSplatSymbols(text);
        case SymbolFormat::map: return readLdMap(text);
        case SymbolFormat::nm: return readNmSymbols(text);
        case SymbolFormat::plain: return readPlainSymbols(text);
        case SymbolFormat::psyq: return readPsyqMap(text);
    }
    return readPlainSymbols(text);
}

}  // namespace tollivan
