// hilo, join, decode and refs through the command line, in-process: the
// examples of their help texts, refusals and exit statuses, the formats.
#include <filesystem>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::CliCase;
using testing::CliCaseTest;
using testing::runCli;

INSTANTIATE_TEST_SUITE_P(
    Mips, CliCaseTest,
    ::testing::Values(
        // hilo: the carry for addiu, none for ori.
        CliCase{{"hilo", "80018000", "0x80017fff"},
                 "hi=0x8002 lo=0x8000 lo_signed=-0x8000 ori_hi=0x8001 ori_lo=0x8000\n"
                 "hi=0x8001 lo=0x7fff lo_signed=0x7fff ori_hi=0x8001 ori_lo=0x7fff\n",
                 "", 0},
        CliCase{{"--format", "json", "hilo", "ffff8000"},
                 R"({"input":"ffff8000","hi":"0x0","lo":"0x8000","lo_signed":"-0x8000","ori_hi":"0xffff",)"
                 R"("ori_lo":"0x8000","error":null})" "\n",
                 "", 0},
        CliCase{{"hilo", "123456789"}, "\n",
                 "tollivan-cli: 123456789: not a hexadecimal number of 1 to 8 digits (forms: 80010000, "
                 "0x80010000, $80010000, 80010000h)\n", 1},
        // join: addiu's lower half may be written negative; ori's may not.
        CliCase{{"join", "8002", "8000"}, "80018000\n", "", 0},
        CliCase{{"join", "8002", "-8000"}, "80018000\n", "", 0},
        CliCase{{"join", "0x8001", "$8000", "--ori"}, "80018000\n", "", 0},
        CliCase{{"join", "0", "8000"}, "ffff8000\n", "", 0},
        CliCase{{"join", "-"}, "80018000\n\n\n80008000\n\n",
                 "tollivan-cli: line 5: 1 2 3: not a pair of HI and LO\n", 1, "8002 8000\n\n# comment\n8001 -8000\n1 2 3\n"},
        CliCase{{"join", "10000", "0"}, "\n",
                 "tollivan-cli: 10000 0: not a 16-bit half (up to 4 hexadecimal digits)\n", 1},
        CliCase{{"join", "1", "-8001"}, "\n",
                 "tollivan-cli: 1 -8001: not a 16-bit half (up to 4 hexadecimal digits, optionally after -)\n", 1},
        CliCase{{"join", "1", "-1", "--ori"}, "\n",
                 "tollivan-cli: 1 -1: not a 16-bit half (up to 4 hexadecimal digits)\n", 1},
        // decode: the issue's examples; values carried from word to word.
        CliCase{{"decode", "3c028001", "8c440010"},
                 "pc=0x80010000 word=0x3c028001 asm=\"lui v0, 0x8001\"\n"
                 "pc=0x80010004 word=0x8c440010 asm=\"lw a0, 0x10(v0)\" ea=0x80010010\n",
                 "", 0},
        CliCase{{"decode", "--bytes", "07801c3c"}, "pc=0x80010000 word=0x3c1c8007 asm=\"lui gp, 0x8007\"\n", "",
                 0},
        CliCase{{"decode", "--pc", "80020000", "--set", "gp=80070000", "--set", "a0=10", "8f828010", "0c000000",
                  "8c850004", "8c850004"},
                 "pc=0x80020000 word=0x8f828010 asm=\"lw v0, -0x7ff0(gp)\" ea=0x80068010\n"
                 "pc=0x80020004 word=0x0c000000 asm=\"jal 0x80000000\" target=0x80000000\n"
                 "pc=0x80020008 word=0x8c850004 asm=\"lw a1, 0x4(a0)\" ea=0x14\n"
                 "pc=0x8002000c word=0x8c850004 asm=\"lw a1, 0x4(a0)\"\n",
                 "", 0},
        CliCase{{"decode", "-", "--bytes"}, 
                 "pc=0x80010000 word=0x3c1c8007 asm=\"lui gp, 0x8007\"\n"
                 "pc=0x80010004 word=0xffffffff asm=\"unknown\"\n\n",
                 "tollivan-cli: line 3: 078: not four bytes (8 hexadecimal digits, as in 07801c3c)\n", 1, "07 80 1c 3c\nffffffff\n078\n"},
        CliCase{{"--format", "tsv", "decode", "10000003"},
                 "input\tpc\tword\tasm\ttarget\tea\tmessage\n"
                 "10000003\t0x80010000\t0x10000003\tbeq zero, zero, 0x80010010\t0x80010010\t\t\n",
                 "", 0},
        CliCase{{"decode", "--set", "xx=1", "0"}, "",
                 "tollivan-cli: --set: \"xx=1\" is not REG=VALUE (a register name and a hexadecimal value)\n"
                 "Run with --help for more information.\n", 2}));

TEST(MipsCommandHelp, EachCommandShowsAnExample) {
    for (const char* command : {"hilo", "join", "decode", "refs"}) {
        const auto run = runCli({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find(std::string("tollivan-cli ") + command + " "), std::string::npos) << command;
    }
}

// A PS-X EXE loaded at 0x80010000 whose code forms 0x80018000 three times.
class RefsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<std::uint32_t> code = {
            0x3C028002,  // lui v0, 0x8002
            0x24428000,  // addiu v0, v0, -0x8000
            0x3C038001,  // lui v1, 0x8001
            0x34638000,  // ori v1, v1, 0x8000
            0x0C006000,  // jal 0x80018000
            0x00000000,  // nop
        };
        std::string exe = testing::psxExeHeader(testing::psxExeIdentifier, 0x80010000, 0x800);
        exe[0x1C] = static_cast<char>(code.size() * 4);
        std::string raw;
        for (const std::uint32_t word : code)
            for (int k = 0; k < 4; ++k) raw += static_cast<char>(word >> (8 * k) & 0xFF);
        exePath = (folder.path() / "GAME.EXE").string();
        std::ofstream(exePath, std::ios::binary) << exe << raw;
        rawPath = (folder.path() / "OVERLAY.BIN").string();
        std::ofstream(rawPath, std::ios::binary) << raw;
    }
    testing::TempFolder folder;
    std::string exePath;
    std::string rawPath;
};

TEST_F(RefsCommand, ListsEveryPlaceInEachFormat) {
    const std::string places =
        "address=0x80010004 file=0x804 kind=lui+addiu reg=v0 asm=\"addiu v0, v0, -0x8000\"\n"
        "address=0x8001000c file=0x80c kind=lui+ori reg=v1 asm=\"ori v1, v1, 0x8000\"\n"
        "address=0x80010010 file=0x810 kind=jal asm=\"jal 0x80018000\"\n";
    auto run = runCli({"refs", exePath, "80018000"});
    EXPECT_EQ(run.out, places);
    EXPECT_EQ(run.status, 0);
    run = runCli({"refs", exePath, "a0018000"});
    EXPECT_EQ(run.out, places);

    run = runCli({"--format", "json", "refs", exePath, "18000"});
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              R"({"input":"18000","address":"0x80010004","file":"0x804","kind":"lui+addiu","reg":"v0",)"
              R"("asm":"addiu v0, v0, -0x8000","error":null})");
    run = runCli({"--format", "tsv", "refs", exePath, "80018000"});
    EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1),
              "80018000\t0x80010010\t0x810\tjal\t\tjal 0x80018000\t\n");
}

TEST_F(RefsCommand, RawFilesWindowsAndExitStatuses) {
    // Loaded whole at 0x80010000: file offsets count from 0.
    auto run = runCli({"refs", rawPath, "80018000", "--load", "80010000"});
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "address=0x80010004 file=0x4 kind=lui+addiu reg=v0 asm=\"addiu v0, v0, -0x8000\"");
    EXPECT_EQ(run.status, 0);
    // Nothing found: status 1 and no output, as grep.
    run = runCli({"refs", exePath, "80018004"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    // One address found is enough for 0.
    run = runCli({"refs", exePath, "80018004", "80018000"});
    EXPECT_EQ(run.status, 0);
    // A window of 1 still reaches the adjacent halves.
    EXPECT_EQ(runCli({"refs", exePath, "80018000", "--window", "1"}).out,
              runCli({"refs", exePath, "80018000"}).out);
    EXPECT_EQ(runCli({"refs", exePath, "80018000", "--window", "0"}).status, 2);
}

TEST_F(RefsCommand, FilesThatCannotBeScanned) {
    // Files of 3 GiB, sparse: a PS-X EXE that says it loads nearly all of
    // them, and raw data. Neither is read whole.
    const std::string hugeExe = (folder.path() / "HUGE.EXE").string();
    testing::PsxExeFields fields;
    fields.t_size = 0xBFFFF800;
    std::ofstream(hugeExe, std::ios::binary) << testing::psxExeHeader(fields);
    std::filesystem::resize_file(hugeExe, 0xC0000000);
    const std::string hugeRaw = (folder.path() / "HUGE.BIN").string();
    std::ofstream(hugeRaw, std::ios::binary).put('\0');
    std::filesystem::resize_file(hugeRaw, 0xC0000000);
    const std::string missing = (folder.path() / "missing.exe").string();
    const std::string folderPath = folder.path().string();

    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{rawPath}, rawPath + ": shorter than the 2048-byte PS-X EXE header"},
        {{missing}, missing + ": cannot open the file"},
        {{folderPath}, folderPath + ": not a file"},
        {{folderPath, "--load", "80010000"}, folderPath + ": not a file"},
        {{hugeExe}, hugeExe + ": t_size 0xbffff800 is more than the 8 MiB of RAM a program is loaded into"},
        {{hugeRaw, "--load", "80010000"},
         hugeRaw + ": 0xc0000000 bytes are more than the 8 MiB of RAM a program is loaded into"},
    };
    for (const auto& [arguments, message] : cases) {
        std::vector<std::string> args = {"refs", arguments[0], "80018000"};
        args.insert(args.end(), arguments.begin() + 1, arguments.end());
        const auto run = runCli(args);
        EXPECT_EQ(run.err, "tollivan-cli: " + message + "\n");
        EXPECT_EQ(run.status, 1) << message;
    }
}

}  // namespace
}  // namespace tollivan
