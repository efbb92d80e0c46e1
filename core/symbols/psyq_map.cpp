// The .MAP text of the PsyQ linker (psx-spx, "PsyQ .MAP File"): a table of
// sections,
//       Start     Stop   Length      Obj Group            Section name
//    80010000 80012D5B 00002D5C 80010000 text             .rdata
// and the program's entry point ("Program entry point : 00000000"), then the
// names twice, under "Address  Names alphabetically" and under
// "Address  Names in address order", one "ADDRESS NAME" a line. One list is
// read, the one in address order when both are there. The section a name
// lies in (from its Obj address, where the code runs, for Length bytes)
// bounds it; names in sections of the group "text" are taken for code.
#include <algorithm>
#include <queue>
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

constexpr std::string_view entryPoint = "Program entry point";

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

// Gives each name the smallest section that holds it (an overlay's section
// lies inside the area it replaces; between equals, the first listed): its
// end bounds the name. A name outside every section, such as a linker
// constant (_bss_size, header_len), names only its own address. The names
// are taken in address order, and the sections that have started kept by
// length, so that each name costs a logarithm of the sections.
void boundBySections(std::vector<Symbol>& symbols, const std::vector<Section>& sections) {
    if (sections.empty()) return;
    std::vector<std::size_t> order(symbols.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return symbols[a].address < symbols[b].address; });
    std::vector<std::size_t> byStart(sections.size());
    for (std::size_t k = 0; k < byStart.size(); ++k) byStart[k] = k;
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](std::size_t a, std::size_t b) { return sections[a].start < sections[b].start; });
    // The sections that start at or below the current name, smallest first.
    const auto larger = [&](std::size_t a, std::size_t b) {
        const std::uint64_t lengthA = sections[a].end - sections[a].start;
        const std::uint64_t lengthB = sections[b].end - sections[b].start;
        return lengthA != lengthB ? lengthA > lengthB : a > b;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(larger)> started(larger);
    std::size_t next = 0;
    for (const std::size_t k : order) {
        Symbol& symbol = symbols[k];
        for (; next < byStart.size() && sections[byStart[next]].start <= symbol.address; ++next)
            started.push(byStart[next]);
        // A section that ends at or below this name ends below every later one.
        while (!started.empty() && sections[started.top()].end <= symbol.address) started.pop();
        if (started.empty()) {
            symbol.limit = std::uint64_t{symbol.address} + 1;
            continue;
        }
        symbol.limit = sections[started.top()].end;
        symbol.isFunction = sections[started.top()].isText;
    }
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
        // "Program entry point : 00000000" ends the sections; it names nothing.
        if (trimmed(line).substr(0, entryPoint.size()) == entryPoint) {
            part = Part::none;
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
    boundBySections(file.symbols, sections);
    return file;
}

}  // namespace tollivan
