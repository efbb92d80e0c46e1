// The .MAP text of the PsyQ linker (psx-spx, "PsyQ .MAP File"): a table of
// sections,
//       Start     Stop   Length      Obj Group            Section name
//    80010000 80012D5B 00002D5C 80010000 text             .rdata
// then the names twice, under "Address  Names alphabetically" and under
// "Address  Names in address order", one "ADDRESS NAME" a line. One list is
// read, the one in address order when both are there. The section a name
// lies in (from its Obj address, where the code runs, for Length bytes)
// bounds it; names in sections of the group "text" are taken for code.
#include <algorithm>
#include <string>

#include "core/symbols/symbol_file.h"
#include "core/symbols/symbol_text.h"

namespace tollivan {

namespace {

using namespace symbol_text;

struct Section {
    std::uint32_t start = 0;
    std::uint64_t end = 0;
    bool isText = false;
};

enum class Part { none, sections, alphabetical, byAddress };

Part headingOf(std::string_view line) {
    if (line.find("Section name") != std::string_view::npos && line.find("Start") != std::string_view::npos)
        return Part::sections;
    if (line.find("Names alphabetically") != std::string_view::npos) return Part::alphabetical;
    if (line.find("Names in address order") != std::string_view::npos) return Part::byAddress;
    return Part::none;
}

std::optional<std::uint32_t> address32(std::string_view word) {
    const auto value = hexDigits(word);
    if (!value || *value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}  // namespace

SymbolFile readPsyqMap(std::string_view text) {
    SymbolFile file;
    file.format = SymbolFormat::psyq;
    std::vector<Section> sections;
    std::vector<Symbol> lists[2];  // alphabetical, in address order
    Part part = Part::none;
    Lines lines(text);
    for (std::string_view line; lines.next(line);) {
        const Part heading = headingOf(line);
        if (heading != Part::none) {
            part = heading;
            continue;
        }
        std::string_view w[6];
        const std::size_t count = splitWords(line, w, 6);
        if (count == 0 || part == Part::none) continue;
        if (part == Part::sections) {
            // Start Stop Length Obj Group [Section name]
            const auto length = count >= 5 && count <= 6 ? address32(w[2]) : std::nullopt;
            const auto obj = count >= 5 && count <= 6 ? address32(w[3]) : std::nullopt;
            if (!length || !obj || !address32(w[0]) || !address32(w[1])) {
                file.problems.push_back({lines.number(), "not START STOP LENGTH OBJ GROUP SECTION"});
                continue;
            }
            sections.push_back({*obj, std::uint64_t{*obj} + *length, w[4] == "text"});
            continue;
        }
        const auto address = count == 2 ? address32(w[0]) : std::nullopt;
        if (!address || !isSymbolName(w[1])) {
            file.problems.push_back({lines.number(), "not ADDRESS NAME"});
            continue;
        }
        Symbol symbol;
        symbol.name = std::string(w[1]);
        symbol.address = *address;
        symbol.line = lines.number();
        lists[part == Part::byAddress ? 1 : 0].push_back(std::move(symbol));
    }
    file.symbols = std::move(lists[1].empty() ? lists[0] : lists[1]);
    for (Symbol& symbol : file.symbols) {
        // The smallest section that holds it: an overlay's section lies inside the area it replaces.
        const Section* holder = nullptr;
        for (const Section& section : sections) {
            if (symbol.address < section.start || symbol.address >= section.end) continue;
            if (holder == nullptr || section.end - section.start < holder->end - holder->start) holder = &section;
        }
        if (holder == nullptr) continue;
        symbol.limit = holder->end;
        symbol.isFunction = holder->isText;
    }
    return file;
}

}  // namespace tollivan
