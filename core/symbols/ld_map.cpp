// The memory map GNU ld writes with -Map (binutils' ld documentation, "-Map";
// the layout as mipsel-linux-gnu-ld writes it):
//
//   Linker script and memory map
//   .text           0x80010000      0x40                  output section
//    .text          0x80010000      0x30 main.o           input section
//                   0x80010000                main        symbol
//    .text.a_long_section_name                            name, wrapped:
//                   0x80010030      0x10 other.o          address and size
//                   0x80010040                . = ALIGN (0x10)   assignment
//                   [!provide]                PROVIDE (end = .)
//                   0x80010050                Draw(__object *, GsOT *)   demangled
//
// A symbol lies in the input section above it, whose end bounds it. Nothing
// before "Linker script and memory map" is read (the discarded sections and
// the memory configuration come there), nor anything from the cross reference
// table on.
#include <string>

#include "core/symbols/symbol_file.h"
#include "core/symbols/symbol_text.h"

namespace tollivan {

namespace {

using namespace symbol_text;

constexpr std::string_view mapHeading = "Linker script and memory map";

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool isHexToken(std::string_view word) { return startsWith(word, "0x") && hexNumber(word); }

// An assignment of the linker script, as ld writes it after its address:
// ". = ALIGN (0x10)", "_gp = (. + 0x7ff0)", "x += 4", "PROVIDE (end = .)",
// and with no blanks in older versions, "_ftext=.". The '=' of a demangled
// operator ("Vec::operator=(Vec const &)", "operator<=") is none.
bool isAssignment(std::string_view text) {
    if (startsWith(text, "PROVIDE")) return true;
    for (std::size_t at = text.find('='); at != std::string_view::npos; at = text.find('=', at + 1)) {
        std::size_t begin = at;
        while (begin > 0 && std::string_view("+-*/%&|^<>!=").find(text[begin - 1]) != std::string_view::npos) --begin;
        const std::string_view before = text.substr(0, begin);
        if (before.size() < 8 || before.substr(before.size() - 8) != "operator") return true;
    }
    return false;
}

struct InputSection {
    bool open = false;
    bool isText = false;
    std::uint32_t start = 0;
    std::uint64_t end = 0;
};

InputSection inputSection(std::string_view name, std::string_view address, std::string_view size) {
    InputSection section;
    section.open = true;
    section.isText = name == ".text" || startsWith(name, ".text.");
    section.start = low32(*hexNumber(address));
    section.end = std::uint64_t{section.start} + low32(*hexNumber(size));
    return section;
}

}  // namespace

SymbolFile readLdMap(std::string_view text) {
    SymbolFile file;
    file.format = SymbolFormat::map;
    Lines lines(text);
    std::string_view line;
    bool found = false;
    while (!found && lines.next(line)) found = startsWith(line, mapHeading);
    if (!found) {
        file.problems.push_back({0, "no \"Linker script and memory map\" line: not a map of GNU ld"});
        return file;
    }
    InputSection section;
    std::string_view wrapped;     // an input section's name whose address is on the next line
    bool outputWrapped = false;   // the same for an output section
    while (lines.next(line)) {
        if (startsWith(line, "Cross Reference Table")) break;
        std::string_view w[4];
        const std::size_t count = splitWords(line, w, 4);
        if (count == 0) continue;
        if (!isSpace(line.front())) {
            // An output section, or LOAD, OUTPUT(...), START GROUP and the like.
            section = InputSection{};
            wrapped = {};
            outputWrapped = count == 1;
            continue;
        }
        if (outputWrapped) {
            outputWrapped = false;
            if (count >= 2 && isHexToken(w[0]) && isHexToken(w[1])) continue;
        }
        if (!wrapped.empty()) {
            const std::string_view name = wrapped;
            wrapped = {};
            if (count >= 2 && isHexToken(w[0]) && isHexToken(w[1])) {
                section = inputSection(name, w[0], w[1]);
                continue;
            }
        }
        if (isHexToken(w[0])) {
            // All after the address is the name: a C++ program's names come demangled, with blanks.
            const auto afterAddress = static_cast<std::size_t>(w[0].data() + w[0].size() - line.data());
            const std::string_view name = trimmed(line.substr(afterAddress));
            if (isAssignment(name)) continue;
            if (count < 2 || isHexToken(w[1]) || !section.open) {
                file.problems.push_back({lines.number(), "not ADDRESS NAME in an input section"});
                continue;
            }
            if (!isSymbolText(name)) {
                file.problems.push_back({lines.number(), "\"" + std::string(name) + "\" is not a name"});
                continue;
            }
            Symbol symbol;
            symbol.name = std::string(name);
            symbol.address = low32(*hexNumber(w[0]));
            symbol.limit = section.end;
            symbol.isFunction = section.isText;
            symbol.line = lines.number();
            file.symbols.push_back(std::move(symbol));
            continue;
        }
        if (w[0] == "[!provide]" || startsWith(w[0], "*")) {
            // *(.text) patterns and *fill* padding: no input section of a file.
            if (startsWith(w[0], "*fill*")) section = InputSection{};
            continue;
        }
        if (count == 1 && (w[0].front() == '.' || w[0] == "COMMON")) {
            section = InputSection{};
            wrapped = w[0];
            continue;
        }
        if (count >= 3 && isHexToken(w[1]) && isHexToken(w[2])) {
            section = inputSection(w[0], w[1], w[2]);
            continue;
        }
        // LONG, FILL, KEEP, SORT and other lines of the script: no symbols.
        section = InputSection{};
    }
    return file;
}

}  // namespace tollivan
