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

struct SymbolCase {
    std::vector<std::string> args;  // "@NAME" stands for the file NAME in the test's folder
    std::string out;
    std::string err;  // "@" stands for the folder, with its final separator
    int status;
    std::string in = {};
};

std::ostream& operator<<(std::ostream& out, const SymbolCase& c) {
    for (const auto& a : c.args) out << a << ' ';
    return out;
}

class SymbolCli : public ::testing::TestWithParam<SymbolCase> {
protected:
    void SetUp() override {
        write("syms.txt", splatText);
        write("bad.txt", "main = 0x80010000; // size:0x30\nbroken line\n");
        write("stale.txt", "start = 0x80010000; // type:func\nshifted = 0x8001001e; // type:func\n"
                           "past_end = 0x80010900; // type:func\nbss_data = 0x80010a00;\n");
        write("nm.txt", "ffffffff80010000 00000030 T main\nffffffff80010030 t local\n");
        testing::PsxExeFields fields;
        fields.t_size = 0x800;
        write("MAIN.EXE", testing::psxExeHeader(fields) + std::string(0x800, '\0'));
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_.path() / name, std::ios::binary) << bytes;
    }
    std::string substituted(std::string text) const {
        const std::string folder = folder_.path().string() + "/";
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
            text.replace(at, 1, folder);
        return text;
    }

    testing::TempFolder folder_{"tollivan-symbol-cli"};
};

TEST_P(SymbolCli, AnswersWithNamesAndTakesNames) {
    const SymbolCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(substituted(arg));
    const auto run = runCli(args, c.in);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, substituted(c.err));
    EXPECT_EQ(run.status, c.status);
}

const std::string notHex =
    ": not a hexadecimal number of 1 to 8 digits (forms: 80010000, 0x80010000, $80010000, 80010000h)\n";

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

}  // namespace
}  // namespace tollivan
