// sym, and --symbols on the commands that take and print addresses: names
// for addresses, addresses for names, refusals, the files' problems on the
// error stream, --strict and the stale-symbols warning. The symbol files are
// written by the tests, in splat's documented syntax unless said otherwise.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::runCli;

// main is sized; helper ends where twice begins; twice is given twice, as
// overlays do; add reads as a number; the bad line is refused.
const char* const splatText =
    "main = 0x80010000; // type:func size:0x30\n"
    "helper = 0x80010100; // type:func\n"
    "twice = 0x80020000; // allow_duplicated:true\n"
    "twice = 0x80020100; // allow_duplicated:true\n"
    "add = 0x80030000; // size:0x10\n"
    "ovl_a = 0x80040000; // size:0x10\n"
    "ovl_b = 0x80040000; // size:0x10\n";

// Runs the command-line tool on parameterised cases that use symbol files and EXEs written into a
// fresh temporary folder. SetUp writes every file any case may name. The one test swaps each "@"
// in the arguments, expected output and expected error text for that folder's path, then runs the
// CLI with the case's arguments and input. It compares standard output, the error stream and the
// exit status exactly. Four suites instantiate it: sym itself, reading the different symbol-file
// syntaxes, where, and the other address-taking commands.
struct SymbolCase {
    std::vector<std::string> args;  // "@NAME" stands for the file NAME in the test's folder
    // The whole expected standard output, compared byte for byte; an input that gets no answer
    // still shows up as an empty line here.
    std::string out;
    std::string err;  // in both, "@" stands for the folder, with its final separator
    // Expected exit status: the cases use 0 when every input is answered, 1 when some input or
    // file is refused, and 2 for a usage error, which also prints the --help hint.
    int status;
    // Text passed to runCli as the run's input; it is empty unless a case reads its inputs from
    // "-".
    std::string in = {};
};

// GoogleTest prints a parameter through this operator in failure messages, so a failing case is
// identified by its arguments, each followed by a space.
std::ostream& operator<<(std::ostream& out, const SymbolCase& c) {
    for (const auto& a : c.args) out << a << ' ';
    return out;
}

class SymbolCli : public ::testing::TestWithParam<SymbolCase> {
protected:
    // GoogleTest builds a new fixture for each case, so each case gets its own folder, and every
    // file below exists whether or not the case uses it.
    void SetUp() override {
        write("syms.txt", splatText);
        write("bad.txt", "main = 0x80010000; // size:0x30\nbroken line\n");
        // Three functions and one plain symbol: start fits, shifted (0x1e) is not a multiple of 4,
        // and past_end lies beyond the 0x800 loaded bytes that start at 0x80010000. bss_data has
        // no type:func, so the warning counts 2 of 3 functions.
        write("stale.txt", "start = 0x80010000; // type:func\nshifted = 0x8001001e; // type:func\n"
                           "past_end = 0x80010900; // type:func\nbss_data = 0x80010a00;\n");
        // nm's own layout, with 16-digit sign-extended addresses, a size column on the first line
        // and a type letter; read as plain ADDRESS NAME lines, both lines are refused.
        write("nm.txt", "ffffffff80010000 00000030 T main\nffffffff80010030 t local\n");
        testing::PsxExeFields fields;
        // 0x800 bytes of text; the loaded part then runs from 0x80010000 to 0x800107ff, which
        // bounds helper and decides which functions are stale.
        fields.t_size = 0x800;
        // The header output reports size 0x1000 for this file, so the header is 0x800 bytes and
        // RAM offset 0 maps to file offset 0x800; ram2exe main gives 800 and helper+4 gives 0x904.
        write("MAIN.EXE", testing::psxExeHeader(fields) + std::string(0x800, '\0'));
        // lui v0,0x8002; addiu v0,v0,-0x8000; lui v1,0x8001; ori v1,v1,0x8000; jal 0x80018000; nop
        std::string code;
        // Each word is stored low byte first; for example, 0x3c028002 becomes the bytes 02 80 02
        // 3c. The six words fill file offsets 0x800 to 0x817, so the jal is at 0x80010010, just
        // past main's 0x10 bytes in game.txt.
        for (const std::uint32_t word : {0x3c028002u, 0x24428000u, 0x3c038001u, 0x34638000u, 0x0c006000u, 0u})
            for (int k = 0; k < 4; ++k) code += static_cast<char>(word >> (8 * k) & 0xFF);
        // The rest of the text is padded with zero bytes to the same 0x800 as t_size.
        write("GAME.EXE", testing::psxExeHeader(fields) + code + std::string(0x800 - code.size(), '\0'));
        // A GNU ld style map whose second symbol is a demangled C++ name containing blanks and a
        // comma; it starts 0x10 bytes after main.
        write("cpp.map", "Linker script and memory map\n\n.text 0x80010000 0x40\n .text 0x80010000 0x40 main.o\n"
                         "                0x80010000                main\n"
                         "                0x80010010                DrawObject(__object *, GsOT *)\n");
        // A PsyQ style map with CRLF line endings; header_len sits at 0x12, an address outside
        // RAM's segments, and the entry point line must be read without a complaint, because one
        // case uses --strict.
        write("MAIN.MAP", "    Start     Stop   Length      Obj Group            Section name\r\n"
                          " 80010000 8001FFFF 00010000 80010000 text             .text\r\n\r\n"
                          "Program entry point : 00000000\r\n\r\n"
                          "  Address  Names alphabetically\r\n 00000012 header_len\r\n 80010000 main\r\n");
        // main is only 0x10 bytes here, so the jal at 0x80010010 falls outside every function;
        // callee is the jal's target 0x80018000.
        write("game.txt", "main = 0x80010000; // type:func size:0x10\ncallee = 0x80018000; // type:func\n");
    }
    // Binary mode keeps the CRLF endings and the NUL padding byte for byte.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_.path() / name, std::ios::binary) << bytes;
    }
    std::string substituted(std::string text) const {
        // The expected texts use "/" after the folder, so the substitution always appends that
        // separator.
        const std::string folder = folder_.path().string() + "/";
        // Searching again from just past the inserted path means an "@" inside the folder's own
        // path is never replaced; for example, "@syms.txt" becomes the folder path, "/", then
        // "syms.txt".
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
            text.replace(at, 1, folder);
        return text;
    }

    // Declared after the methods but built with the fixture, before SetUp runs.
    testing::TempFolder folder_{"tollivan-symbol-cli"};
};

TEST_P(SymbolCli, AnswersWithNamesAndTakesNames) {
    const SymbolCase& c = GetParam();
    std::vector<std::string> args;
    // Only the arguments that start with "@" change, but every argument passes through the
    // substitution.
    for (const std::string& arg : c.args) args.push_back(substituted(arg));
    const auto run = runCli(args, c.in);
    // The expected texts hold "@" too, so they are substituted the same way before comparing.
    EXPECT_EQ(run.out, substituted(c.out));
    EXPECT_EQ(run.err, substituted(c.err));
    EXPECT_EQ(run.status, c.status);
}

// The tail of the message for an input that is not hexadecimal; a case prefixes it with
// "tollivan-cli: " and the input itself.
const std::string notHex =
    ": not a hexadecimal number of 1 to 8 digits (forms: 80010000, 0x80010000, $80010000, 80010000h)\n";

// Offsets are hexadecimal, so main+10 is 0x80010010; helper-4 is 0x800100fc, past main's 0x30
// bytes, so it gets no name; helper has no size, yet helper+0x7f is still named. The second case's
// four forms are main+4 seen through kuseg and kseg1 and 2 MiB and 6 MiB further on. Overlays at
// one address join as ovl_a,ovl_b. "add" reads as the number 0xadd, while "sym:add" forces a name.
// In the "-" case, each line of the input is one query. --list merges both files by address and
// warns about twice but still exits 0.
INSTANTIATE_TEST_SUITE_P(
    Sym, SymbolCli,
    ::testing::Values(
        SymbolCase{{"sym", "--symbols", "@syms.txt", "main", "80010010", "main+10", "helper-4", "helper+0x7f"},
                   "name=main address=0x80010000 size=0x30\n"
                   "address=0x80010010 symbol=main+0x10\n"
                   "address=0x80010010 symbol=main+0x10\n"
                   "address=0x800100fc\n"  // between main's end and helper: no name
                   "address=0x8001017f symbol=helper+0x7f\n",
                   "", 0},
        // One RAM byte, every form of its address.
        SymbolCase{{"sym", "--symbols", "@syms.txt", "00010004", "a0010004", "80210004", "80610004"},
                   "address=0x10004 symbol=main+0x4\naddress=0xa0010004 symbol=main+0x4\n"
                   "address=0x80210004 symbol=main+0x4\naddress=0x80610004 symbol=main+0x4\n",
                   "", 0},
        SymbolCase{{"sym", "--symbols", "@syms.txt", "80040004", "80010030", "mian", "twice", "add", "sym:add"},
                   "address=0x80040004 symbol=ovl_a,ovl_b+0x4\n\n\n\n\nname=add address=0x80030000 size=0x10\n",
                   "tollivan-cli: 80010030: no symbol contains this address\n"
                   "tollivan-cli: mian: not a number, and no symbol is named \"mian\"; closest: main\n"
                   "tollivan-cli: twice: \"twice\" names 2 places: 0x80020000 (@syms.txt:3), 0x80020100 "
                   "(@syms.txt:4); give the address instead\n"
                   "tollivan-cli: add: no symbol contains this address\n",
                   1},
        SymbolCase{{"sym", "--symbols", "@syms.txt", "-"}, "name=main address=0x80010000 size=0x30\n\naddress=0x80030004 symbol=add+0x4\n",
                   "", 0, "main\n# comment\nsym:add+4\n"},
        SymbolCase{{"--format", "json", "sym", "--symbols", "@syms.txt", "helper", "helper+8"},
                   "{\"input\":\"helper\",\"name\":\"helper\",\"address\":\"0x80010100\",\"error\":null}\n"
                   "{\"input\":\"helper+8\",\"address\":\"0x80010108\",\"symbol\":\"helper+0x8\",\"error\":null}\n",
                   "", 0},
        SymbolCase{{"sym", "--symbols", "@syms.txt", "--symbols", "@nm.txt", "--list"},
                   "name=main address=0x80010000 size=0x30\n"
                   "name=main address=0x80010000 size=0x30\n"
                   "name=local address=0x80010030\n"
                   "name=helper address=0x80010100\n"
                   "name=twice address=0x80020000\n"
                   "name=twice address=0x80020100\n"
                   "name=add address=0x80030000 size=0x10\n"
                   "name=ovl_a address=0x80040000 size=0x10\n"
                   "name=ovl_b address=0x80040000 size=0x10\n",
                   "tollivan-cli: warning: \"twice\" names 2 places: 0x80020000 (@syms.txt:3) 0x80020100 (@syms.txt:4)\n",
                   0}));

// Without --strict, the bad line is reported and the rest of the file answers, with status 0;
// --strict answers nothing and exits 1. In key=value output, names with blanks are quoted, but in
// JSON they are not. With --strict, MAIN.MAP exits 1 only because 80000013 has no symbol. helper
// ends with the EXE's loaded part, so helper+0x6ff at 0x800107ff is named and 0x80010800 is not.
// The stale warning is printed, but the query still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Files, SymbolCli,
    ::testing::Values(
        // A line that cannot be read is reported and the rest read; --strict answers nothing.
        SymbolCase{{"sym", "--symbols", "@bad.txt", "main"}, "name=main address=0x80010000 size=0x30\n",
                   "tollivan-cli: @bad.txt:2: not NAME = ADDRESS; // ATTRIBUTES\n", 0},
        SymbolCase{{"sym", "--symbols", "@bad.txt", "--strict", "main"}, "",
                   "tollivan-cli: @bad.txt:2: not NAME = ADDRESS; // ATTRIBUTES\n", 1},
        // nm output forced to be read as ADDRESS NAME lines.
        SymbolCase{{"sym", "--symbols", "@nm.txt", "--symbols-format", "plain", "80010000"}, "\n",
                   "tollivan-cli: @nm.txt:1: not ADDRESS NAME (a hexadecimal address and a name)\n"
                   "tollivan-cli: @nm.txt:2: not ADDRESS NAME (a hexadecimal address and a name)\n"
                   "tollivan-cli: 80010000: no symbol contains this address\n",
                   1},
        // A C++ program's demangled names, quoted where blanks part them.
        SymbolCase{{"sym", "--symbols", "@cpp.map", "80010014", "DrawObject(__object *, GsOT *)", "main+4"},
                   "address=0x80010014 symbol=\"DrawObject(__object *, GsOT *)+0x4\"\n"
                   "name=\"DrawObject(__object *, GsOT *)\" address=0x80010010\n"
                   "address=0x80010004 symbol=main+0x4\n",
                   "", 0},
        SymbolCase{{"--format", "json", "sym", "--symbols", "@cpp.map", "80010010"},
                   "{\"input\":\"80010010\",\"address\":\"0x80010010\",\"symbol\":\"DrawObject(__object *, GsOT "
                   "*)\",\"error\":null}\n",
                   "", 0},
        // Every PsyQ map has its entry point line; header_len is a constant, no place in RAM.
        SymbolCase{{"sym", "--strict", "--symbols", "@MAIN.MAP", "header_len", "80000013", "main+4"},
                   "name=header_len address=0x12\n\naddress=0x80010004 symbol=main+0x4\n",
                   "tollivan-cli: 80000013: no symbol contains this address\n", 1},
        SymbolCase{{"sym", "--symbols", "@absent.txt", "main"}, "",
                   "tollivan-cli: cannot read @absent.txt: cannot open the file\n", 1},
        // The EXE's loaded part (0x800 bytes) bounds helper and shows the
        // functions that cannot be its code.
        SymbolCase{{"sym", "--symbols", "@syms.txt", "--exe", "@MAIN.EXE", "helper+0x6ff", "helper+0x700"},
                   "address=0x800107ff symbol=helper+0x6ff\naddress=0x80010800\n", "", 0},
        SymbolCase{{"sym", "--symbols", "@stale.txt", "--exe", "@MAIN.EXE", "shifted"},
                   "name=shifted address=0x8001001e\n",
                   "tollivan-cli: warning: @MAIN.EXE: symbols: 2 of 3 functions do not fit the EXE (1 outside its "
                   "loaded part 0x80010000-0x800107ff, 1 off a word boundary): the symbol file may be older or "
                   "newer than the EXE, and its names off by some bytes\n",
                   0}));

// The physical address is the low 29 bits, so 0xbf800000 gives 0x1f800000; the RAM offset repeats
// every 2 MiB, so 0x210004 is mirror 1 of 0x10004. "face" is read as hexadecimal. A sym:NAME input
// without a symbol file fails on that input with status 1, but sym without any --symbols is a
// usage error with status 2.
INSTANTIATE_TEST_SUITE_P(
    Where, SymbolCli,
    ::testing::Values(
        SymbolCase{{"where", "--symbols", "@syms.txt", "main+4", "a0210004", "bf800000", "face"},
                   "segment=kseg0 physical=0x10004 region=ram ram=0x10004 mirror=0 symbol=main+0x4\n"
                   "segment=kseg1 physical=0x210004 region=ram ram=0x10004 mirror=1 symbol=main+0x4\n"
                   "segment=kseg1 physical=0x1f800000 region=unmapped\n"
                   "segment=kuseg physical=0xface region=ram ram=0xface mirror=0\n",
                   "", 0},
        // Without a symbol file a name is what it always was: not a number.
        SymbolCase{{"where", "main"}, "\n", "tollivan-cli: main" + notHex, 1},
        SymbolCase{{"where", "sym:main"}, "\n", "tollivan-cli: sym:main: a name needs a symbol file (--symbols FILE)\n", 1},
        SymbolCase{{"sym", "main"}, "", "tollivan-cli: --symbols: sym needs a symbol file\nRun with --help for more information.\n", 2}));

// Every command that takes an address takes a name; those that print
// addresses name them.
INSTANTIATE_TEST_SUITE_P(
    Commands, SymbolCli,
    ::testing::Values(
        SymbolCase{{"ram2exe", "--symbols", "@syms.txt", "main", "helper+4"}, "800\n904\n", "", 0},
        SymbolCase{{"ldst", "--symbols", "@syms.txt", "helper", "-10"}, "800100f0\n", "", 0},
        SymbolCase{{"hilo", "--symbols", "@syms.txt", "twice"}, "\n",
                   "tollivan-cli: twice: \"twice\" names 2 places: 0x80020000 (@syms.txt:3), 0x80020100 "
                   "(@syms.txt:4); give the address instead\n",
                   1},
        SymbolCase{{"disc", "--symbols", "@syms.txt", "--exe", "@MAIN.EXE", "--lba", "24", "main+8", "helper+0x6ff"},
                   "file=0x808 lba=25 raw=0xe5d0 symbol=main+0x8\nfile=0xfff lba=25 raw=0xedc7 symbol=helper+0x6ff\n",
                   "", 0},
        // The jal's target and the addresses that lui pairs form.
        SymbolCase{{"decode", "--symbols", "@game.txt", "3c028002", "24428000", "0c006000"},
                   "pc=0x80010000 word=0x3c028002 asm=\"lui v0, 0x8002\"\n"
                   "pc=0x80010004 word=0x24428000 asm=\"addiu v0, v0, -0x8000\"\n"
                   "pc=0x80010008 word=0x0c006000 asm=\"jal 0x80018000\" target=0x80018000 target_symbol=callee\n",
                   "", 0},
        SymbolCase{{"decode", "--symbols", "@game.txt", "--pc", "main+8", "0c006000"},
                   "pc=0x80010008 word=0x0c006000 asm=\"jal 0x80018000\" target=0x80018000 target_symbol=callee\n", "", 0},
        SymbolCase{{"decode", "--symbols", "@game.txt", "--pc", "mian", "0"}, "",
                   "tollivan-cli: --pc: not a number, and no symbol is named \"mian\"; closest: main\n"
                   "Run with --help for more information.\n",
                   2},
        // main is 0x10 bytes: 0x80010010 is nobody's.
        SymbolCase{{"decode", "--symbols", "@game.txt", "3c028001", "8c440008", "8c450010"},
                   "pc=0x80010000 word=0x3c028001 asm=\"lui v0, 0x8001\"\n"
                   "pc=0x80010004 word=0x8c440008 asm=\"lw a0, 0x8(v0)\" ea=0x80010008 ea_symbol=main+0x8\n"
                   "pc=0x80010008 word=0x8c450010 asm=\"lw a1, 0x10(v0)\" ea=0x80010010\n",
                   "", 0},
        // The function each place is in; the jal lies past main's size.
        SymbolCase{{"refs", "--symbols", "@game.txt", "@GAME.EXE", "callee"},
                   "address=0x80010004 file=0x804 kind=lui+addiu reg=v0 asm=\"addiu v0, v0, -0x8000\" symbol=main+0x4\n"
                   "address=0x8001000c file=0x80c kind=lui+ori reg=v1 asm=\"ori v1, v1, 0x8000\" symbol=main+0xc\n"
                   "address=0x80010010 file=0x810 kind=jal asm=\"jal 0x80018000\"\n",
                   "tollivan-cli: warning: @GAME.EXE: symbols: 1 of 2 functions do not fit the EXE (1 outside its "
                   "loaded part 0x80010000-0x800107ff, 0 off a word boundary): the symbol file may be older or "
                   "newer than the EXE, and its names off by some bytes\n",
                   0},
        SymbolCase{{"--format", "tsv", "header", "--symbols", "@syms.txt", "@MAIN.EXE"},
                   "input\tsize\tmagic\tpc0\tgp0\tt_addr\tt_size\td_addr\td_size\tb_addr\tb_size\ts_addr\ts_size\t"
                   "region\tindex\tpc0_symbol\tgp0_symbol\tt_addr_symbol\td_addr_symbol\tb_addr_symbol\t"
                   "s_addr_symbol\tfindings\tmessage\n"
                   "@MAIN.EXE\t0x1000\tok\t0x80010000\t0x0\t0x80010000\t0x800\t0x0\t0x0\t0x0\t0x0\t"
                   "0x801ffff0\t0x0\tSony Computer Entertainment Inc. for North America area\t0xf800\tmain\t\t"
                   "main\t\t\t\t\t\n",
                   "", 0}));

}  // namespace
}  // namespace tollivan
