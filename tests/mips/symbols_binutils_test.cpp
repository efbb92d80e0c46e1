// The symbol readers on what GNU binutils write for a program built here:
// the map of mipsel-linux-gnu-ld -Map and the four forms of nm output. What
// each must find is read from the linked program with objdump -t, a reader
// of the ELF symbol table that none of them shares; the names themselves are
// the assembler's own labels.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "core/symbols/symbol_table.h"
#include "tests/mips/binutils_tools.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

// Functions with sizes (.size, for nm -S), a label without one, code in a
// section whose name is long enough for ld to wrap its address onto the next
// line, data and BSS. The default linker script adds its own assignments
// (_ftext, _gp, _end ...) and PROVIDE lines.
const char* const program = R"(
    .set noreorder
    .text
    .globl main
    .type main, @function
main:
    jr    $ra
    nop
    .size main, . - main
local_label:
    nop
    nop
    .section .text.a_section_name_long_enough_to_wrap, "ax", @progbits
    .globl wrapped_function
    .type wrapped_function, @function
wrapped_function:
    nop
    nop
    nop
    .size wrapped_function, . - wrapped_function
    .data
    .globl table
    .type table, @object
table:
    .word 1, 2, 3
    .size table, . - table
    .bss
    .globl buffer
buffer:
    .space 0x100
)";

std::string plusHex(std::uint32_t offset) {
    std::ostringstream text;
    text << "+0x" << std::hex << offset;
    return text.str();
}

struct ElfSymbol {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    std::string section;
    bool global = false;
};

class SymbolsOfLinkedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const auto source = folder_.path() / "program.s";
        const auto object = folder_.path() / "program.o";
        elf_ = folder_.path() / "program.elf";
        map_ = folder_.path() / "program.map";
        testing::writeFile(source, program);
        const auto log = folder_.path() / "tool.out";
        ASSERT_TRUE(testing::runTool(MIPSEL_AS, "-EL -march=r3000 -mabi=32 -mno-pdr -o " + testing::shellQuoted(object) +
                                                    " " + testing::shellQuoted(source), log));
        ASSERT_TRUE(testing::runTool(MIPSEL_LD, "-EL -Ttext=0x80010000 -e main -Map " + testing::shellQuoted(map_) +
                                                    " -o " + testing::shellQuoted(elf_) + " " +
                                                    testing::shellQuoted(object), log));
        // The assembler's labels, and where the linker put them.
        const std::map<std::string, ElfSymbol> labels = symbolTable(object);
        const std::map<std::string, ElfSymbol> linked = symbolTable(elf_);
        for (const auto& [name, symbol] : labels) {
            ASSERT_EQ(linked.count(name), 1u) << name;
            labels_[name] = linked.at(name);
        }
        ASSERT_EQ(labels_.size(), 5u);  // main, local_label, wrapped_function, table, buffer
    }

    // "80010000 g     F .text  00000008 main" for each symbol that is not a section's or a file's.
    std::map<std::string, ElfSymbol> symbolTable(const std::filesystem::path& file) {
        const auto out = folder_.path() / (file.filename().string() + ".t");
        EXPECT_TRUE(testing::runTool(MIPSEL_OBJDUMP, "-t " + testing::shellQuoted(file), out));
        std::map<std::string, ElfSymbol> symbols;
        std::istringstream lines(testing::readFile(out));
        for (std::string line; std::getline(lines, line);) {
            if (line.size() < 17 || line[8] != ' ' || line.find_first_not_of("0123456789abcdef") != 8) continue;
            const std::string flags = line.substr(9, 7);
            if (flags.find('d') != std::string::npos || flags.find('f') != std::string::npos) continue;
            std::istringstream fields(line.substr(17));
            ElfSymbol symbol;
            std::string size, name;
            fields >> symbol.section >> size >> name;
            if (name.empty() || symbol.section == "*UND*") continue;
            symbol.address = static_cast<std::uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
            symbol.size = static_cast<std::uint32_t>(std::stoul(size, nullptr, 16));
            symbol.global = flags[0] == 'g';
            symbols[name] = symbol;
        }
        return symbols;
    }

    std::string nm(const std::string& options) {
        const auto out = folder_.path() / "nm.out";
        EXPECT_TRUE(testing::runTool(MIPSEL_NM, options + " " + testing::shellQuoted(elf_), out));
        return testing::readFile(out);
    }

    testing::TempFolder folder_{"mips-symbols"};
    std::filesystem::path elf_;
    std::filesystem::path map_;
    std::map<std::string, ElfSymbol> labels_;
};

TEST_F(SymbolsOfLinkedProgram, NmOutputInEveryFormGivesEachLabelItsAddressAndSize) {
    for (const std::string options : {"", "-S", "-P", "-P -S"}) {
        const std::string text = nm(options);
        ASSERT_STREQ(symbolFormatName(recogniseSymbolFormat(text)), "nm") << options;
        const SymbolFile file = readNmSymbols(text);
        EXPECT_TRUE(file.problems.empty()) << options << ": line " << file.problems.front().line;
        std::map<std::string, const Symbol*> read;
        for (const Symbol& symbol : file.symbols) read[symbol.name] = &symbol;
        for (const auto& [name, label] : labels_) {
            ASSERT_EQ(read.count(name), 1u) << options << ": " << name;
            const Symbol& symbol = *read.at(name);
            EXPECT_EQ(symbol.address, label.address) << options << ": " << name;
            EXPECT_EQ(symbol.isFunction, label.section.rfind(".text", 0) == 0) << options << ": " << name;
            // -S and the POSIX form print a size, only for a symbol that has one.
            const bool sized = !options.empty() && label.size != 0;
            EXPECT_EQ(symbol.size, sized ? std::optional<std::uint32_t>(label.size) : std::nullopt)
                << options << ": " << name;
        }
    }
}

TEST_F(SymbolsOfLinkedProgram, LdMapGivesEachGlobalLabelBoundedByItsInputSection) {
    const std::string text = testing::readFile(map_);
    ASSERT_STREQ(symbolFormatName(recogniseSymbolFormat(text)), "map");
    const SymbolFile file = readLdMap(text);
    EXPECT_TRUE(file.problems.empty()) << "line " << file.problems.front().line << ": " << file.problems.front().message;
    std::map<std::string, const Symbol*> read;
    for (const Symbol& symbol : file.symbols) read[symbol.name] = &symbol;
    std::size_t globals = 0;
    for (const auto& [name, label] : labels_) {
        if (!label.global) {
            EXPECT_EQ(read.count(name), 0u) << name;  // the map lists global symbols only
            continue;
        }
        ++globals;
        ASSERT_EQ(read.count(name), 1u) << name;
        EXPECT_EQ(read.at(name)->address, label.address) << name;
        EXPECT_EQ(read.at(name)->isFunction, label.section.rfind(".text", 0) == 0) << name;
    }
    // Nothing else: the linker script's assignments and PROVIDEs are not symbols of the program.
    EXPECT_EQ(file.symbols.size(), globals);

    // Names by address: main's input section (.text of program.o) holds
    // local_label too, which the map does not list; the wrapped section ends
    // with wrapped_function's last byte.
    const SymbolTable table({file});
    const auto name = [&](std::uint32_t address) {
        const auto hit = table.containing(address);
        return hit ? table.describe(*hit) : std::string();
    };
    const ElfSymbol& main = labels_.at("main");
    const ElfSymbol& local = labels_.at("local_label");
    const ElfSymbol& wrapped = labels_.at("wrapped_function");
    EXPECT_EQ(name(main.address), "main");
    EXPECT_EQ(name(local.address + 4), "main" + plusHex(local.address + 4 - main.address));
    EXPECT_EQ(name(wrapped.address + wrapped.size - 1), "wrapped_function" + plusHex(wrapped.size - 1));
    EXPECT_EQ(name(0xA0000000 | (labels_.at("buffer").address + 0xFF)), "buffer+0xff");
    EXPECT_EQ(name(labels_.at("buffer").address + 0x100), "");
}

}  // namespace
}  // namespace tollivan
