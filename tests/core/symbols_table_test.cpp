// The symbol table: an address's containing symbol by the RAM byte it
// reaches, the bounds of symbols without a size, names at one address,
// ignored addresses, names and their places.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/symbols/symbol_table.h"

namespace tollivan {
namespace {

SymbolTable tableOf(const std::string& splat) { return SymbolTable({readSplatSymbols(splat)}); }

// "" when nothing contains the address.
std::string nameOf(const SymbolTable& table, std::uint32_t address, const std::optional<AddressSpan>& loaded = {}) {
    const auto hit = table.containing(address, loaded);
    return hit ? table.describe(*hit, loaded) : "";
}

struct LookupCase {
    std::uint32_t address;
    const char* name;
};

std::ostream& operator<<(std::ostream& out, const LookupCase& c) { return out << std::hex << c.address; }

// main is sized; helper is not and ends at the next symbol; data's section
// ends before the next symbol; last has nothing after it; inner lies inside
// outer; the two names at 0x80040000 are an overlay's; 0x80050000 is ignored.
const char* const symbols =
    "main = 0x80010000; // type:func size:0x40\n"
    "helper = 0x80010100; // type:func\n"
    "after_gap = 0x80010180;\n"
    "outer = 0x80030000; // size:0x100\n"
    "inner = 0x80030010; // size:0x10\n"
    "ovl_a = 0x80040000; // size:0x20\n"
    "ovl_b = 0x80040000; // size:0x80\n"
    "skipped = 0x80050000; // ignore:true size:0x10\n"
    "before_skip = 0x8004fff0;\n"
    "last = 0x80060000;\n";

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, NamesTheContainingSymbol) {
    const SymbolTable table = tableOf(symbols);
    EXPECT_EQ(nameOf(table, GetParam().address), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lookup,
    ::testing::Values(LookupCase{0x80010000, "main"}, LookupCase{0x8001003F, "main+0x3f"},
                      LookupCase{0x80010040, ""},                       // past its size
                      LookupCase{0x0001003F, "main+0x3f"},              // KUSEG
                      LookupCase{0xA0010010, "main+0x10"},              // KSEG1
                      LookupCase{0x80610010, "main+0x10"},              // the third mirror
                      LookupCase{0x8000FFFF, ""},                       // below every symbol
                      LookupCase{0x8001017F, "helper+0x7f"},            // up to the next symbol
                      LookupCase{0x80030008, "outer+0x8"},              //
                      LookupCase{0x80030015, "inner+0x5"},              // the nearest that covers it
                      LookupCase{0x80030020, "outer+0x20"},             // past inner, still in outer
                      LookupCase{0x80040010, "ovl_a,ovl_b+0x10"},       // both names at once
                      LookupCase{0x80040030, "ovl_b+0x30"},             // only the larger one reaches
                      LookupCase{0x8004FFFF, "before_skip+0xf"},        // ignored addresses bound it
                      LookupCase{0x80050004, ""},                       // never named
                      LookupCase{0x80060000, "last"},                   //
                      LookupCase{0x80060001, ""},                       // nothing bounds last
                      LookupCase{0x1F800000, ""}));                     // the scratchpad

TEST(SymbolTable, SectionsAndTheLoadedPartBoundSymbolsWithoutSize) {
    Symbol inSection;
    inSection.name = "in_section";
    inSection.address = 0x80010000;
    inSection.limit = 0x80010010;
    Symbol code;
    code.name = "last_function";
    code.address = 0x80010100;
    Symbol bss;
    bss.name = "bss_variable";
    bss.address = 0x80070000;
    SymbolFile file;
    file.symbols = {inSection, code, bss};
    const SymbolTable table({file});
    EXPECT_EQ(nameOf(table, 0x8001000F), "in_section+0xf");
    EXPECT_EQ(nameOf(table, 0x80010010), "");
    // Without an EXE, last_function reaches up to the next symbol ...
    EXPECT_EQ(nameOf(table, 0x8005F000), "last_function+0x4ef00");
    // ... and with one, no further than its loaded part.
    const AddressSpan loaded{0x80010000, 0x80018000};
    EXPECT_EQ(nameOf(table, 0x80017FFF, loaded), "last_function+0x7eff");
    EXPECT_EQ(nameOf(table, 0x80018000, loaded), "");
    EXPECT_EQ(nameOf(table, 0x80070000, loaded), "bss_variable");
    EXPECT_EQ(nameOf(table, 0x80070004, loaded), "");
}

TEST(SymbolTable, NamesGiveTheirPlacesAndNearNames) {
    SymbolFile other = readPlainSymbols("80010000 main\n00010000 twice\n80020000 helper_b\n");
    const SymbolTable table({readSplatSymbols("main = 0x80010000;\ntwice = 0x80020000;\nhelper_a = 0x80030000;\n"),
                             other});
    // The same place in two files is one place; a KUSEG form of a place is the same place too.
    ASSERT_EQ(table.named("main").size(), 1u);
    EXPECT_EQ(table.named("main")[0]->file, 0u);
    const auto twice = table.named("twice");
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0]->address, 0x80020000u);
    EXPECT_EQ(twice[1]->address, 0x00010000u);
    EXPECT_TRUE(table.named("absent").empty());

    EXPECT_EQ(table.closestNames("mian"), std::vector<std::string>{"main"});
    EXPECT_EQ(table.closestNames("helper_c"), (std::vector<std::string>{"helper_a", "helper_b"}));
    EXPECT_TRUE(table.closestNames("completely_different").empty());

    ASSERT_EQ(table.duplicateNames().size(), 1u);
    EXPECT_EQ(table.duplicateNames()[0][0]->name, "twice");
}

// A PsyQ map lists the linker's constants (header_len, _bss_size) with the
// names; their values lie in no section and are no places in RAM.
TEST(SymbolTable, APsyqNameOutsideEverySectionNamesItsOwnAddressOnly) {
    const SymbolTable table({readPsyqMap("    Start     Stop   Length      Obj Group            Section name\n"
                                         " 80010000 8001FFFF 00010000 80010000 text             .text\n"
                                         "  Address  Names in address order\n"
                                         " 00000012 header_len\n"
                                         " 80010000 main\n")});
    EXPECT_EQ(nameOf(table, 0x80000012), "header_len");
    EXPECT_EQ(nameOf(table, 0x80000013), "");
    EXPECT_EQ(nameOf(table, 0x8001FFFF), "main+0xffff");
}

TEST(SymbolTable, ReportsSizedSymbolsRunningIntoTheNext) {
    const SymbolTable table = tableOf("a = 0x80010000; // size:0x20\nb = 0x80010010; // size:0x4\nc = 0x80010020;\n");
    const auto overlaps = table.overlaps();
    ASSERT_EQ(overlaps.size(), 1u);
    EXPECT_EQ(overlaps[0].first->name, "a");
    EXPECT_EQ(overlaps[0].second->name, "b");
}

TEST(SymbolTable, CountsFunctionsThatCannotBeCodeOfTheExe) {
    const SymbolTable table = tableOf(
        "in_exe = 0x80010000; // type:func\n"
        "kseg1_form = 0xA0010100; // type:func\n"
        "off_by_1c = 0x8001001C; // type:func\n"
        "shifted = 0x80010022; // type:func\n"
        "past_end = 0x80018000; // type:func\n"
        "below = 0x8000F000; // type:func\n"
        "data_past_end = 0x80019000;\n");
    const StaleFunctions stale = table.staleFunctions({0x80010000, 0x80018000});
    EXPECT_EQ(stale.functions, 6u);
    EXPECT_EQ(stale.outside, 2u);
    EXPECT_EQ(stale.unaligned, 1u);
}

}  // namespace
}  // namespace tollivan
