// ram2exe, exe2ram, ldst and lba: results, refusals, number forms, standard
// input, output formats, and agreement with the dialog's Calc.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "core/numbers/address_operation.h"
#include "dialog/calc_session.h"
#include "core/numbers/error.h"
#include "core/numbers/hex_text.h"
#include "dialog/resources/resource.h"
#include "tests/support/memory_services.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::CliCase;
using testing::CliCaseTest;
using testing::runCli;

TEST_P(CliCaseTest, WritesResultsAndRefusals) {
    const CliCase& c = GetParam();
    const auto run = runCli(c.args, c.in);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
}

const std::string notHex =
    ": not a hexadecimal number of 1 to 8 digits (forms: 80010000, 0x80010000, $80010000, 80010000h)\n";

INSTANTIATE_TEST_SUITE_P(
    Conversions, CliCaseTest,
    ::testing::Values(
        // Every number form gives the same value; the segment bits are masked.
        CliCase{{"ram2exe", "80010000", "0x80010000", "0X80010000", "$80010000", "80010000h", "80010000H",
              "A0010000", "00010000"},
             "800\n800\n800\n800\n800\n800\n800\n800\n", "", 0},
        CliCase{{"ram2exe", "8001f7ff", "f800"}, "ffff\n0\n", "", 0},
        CliCase{{"ram2exe", "--index", "0x10000", "80010100"}, "100\n", "", 0},
        CliCase{{"ram2exe", "80200000", "80000100"}, "\n\n",
             "tollivan-cli: 80200000: Input adress out of PSX ram\n"
             "tollivan-cli: 80000100: Index is more than address\n",
             1},
        CliCase{{"ram2exe", "--index", "400000", "300000"}, "\n", "tollivan-cli: 300000: Index is more than address\n", 1},
        // One bad value does not stop the others.
        CliCase{{"ram2exe", "zz", "80010000", "123456789", "0x", "$", "h", "-10", "0x-10"}, "\n800\n\n\n\n\n\n\n",
         "tollivan-cli: zz" + notHex + "tollivan-cli: 123456789" + notHex + "tollivan-cli: 0x" + notHex +
             "tollivan-cli: $" + notHex + "tollivan-cli: h" + notHex + "tollivan-cli: -10" + notHex +
             "tollivan-cli: 0x-10" + notHex,
         1},
        CliCase{{"exe2ram", "800", "1f07ff", "1f0800"}, "80010000\n801fffff\n\n",
             "tollivan-cli: 1f0800: Result value is too large\n", 1},
        CliCase{{"exe2ram", "--index", "80010000", "100"}, "80010100\n", "", 0},
        CliCase{{"ldst", "80010000", "10"}, "80010010\n", "", 0},
        CliCase{{"ldst", "80010000", "fff0"}, "8000fff0\n", "", 0},
        CliCase{{"ldst", "80010000", "0xfff0"}, "8000fff0\n", "", 0},
        CliCase{{"ldst", "80010000", "-10"}, "8000fff0\n", "", 0},
        CliCase{{"ldst", "80000000", "fff0"}, "8000fff0\n", "", 0},
        CliCase{{"ldst", "8ffffff0", "fff0"}, "\n", "tollivan-cli: 8ffffff0 fff0: Result value is too large\n", 1},
        CliCase{{"ldst", "90000000", "0"}, "\n", "tollivan-cli: 90000000 0: Adress is too large\n", 1},
        CliCase{{"ldst", "80010000", "10000"}, "\n",
             "tollivan-cli: 80010000 10000: not a 16-bit offset (up to 4 hexadecimal digits, optionally after -)\n", 1},
        CliCase{{"lba", "930", "125f", "1260", "2ee00000"}, "1\n1\n2\n334367\n", "", 0},
        CliCase{{"lba", "92f", "2ee00001"}, "\n\n",
             "tollivan-cli: 92f: Adress is too small\ntollivan-cli: 2ee00001: Adress is too large\n", 1}));

// Usage errors: exit status 2, a message on standard error, nothing converted.
class CliUsageTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CliUsageTest, RefusesWithStatus2) {
    const auto run = runCli(GetParam());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("tollivan-cli: "), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Usage, CliUsageTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"nosuchcommand"},
                                           std::vector<std::string>{"ram2exe"},
                                           std::vector<std::string>{"ram2exe", "--index", "zz", "1"},
                                           std::vector<std::string>{"ram2exe", "--index", "1", "--exe", "a", "1"},
                                           std::vector<std::string>{"ram2exe", "--format", "xml", "1"},
                                           std::vector<std::string>{"ldst", "80010000"},
                                           std::vector<std::string>{"lba", "--bogus", "1"}));

TEST(CliHelp, ProgramAndSubcommandHelpGoToStandardOutput) {
    const auto program = runCli({"--help"});
    EXPECT_EQ(program.status, 0);
    EXPECT_NE(program.out.find("ram2exe"), std::string::npos);
    const auto sub = runCli({"ldst", "--help"});
    EXPECT_EQ(sub.status, 0);
    EXPECT_NE(sub.out.find("tollivan-cli ldst 80010000 fff0"), std::string::npos);
    const auto version = runCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tollivan-cli ", 0), 0u);
}

TEST(CliStandardInput, KeepsOneOutputLinePerInputLineAndNumbersRefusals) {
    const auto run = runCli({"ram2exe", "-"}, "80010000\n\n# a comment\n  8001f7ff \r\nzz\n80200000\r\n0x80010800");
    EXPECT_EQ(run.out, "800\n\n\nffff\n\n\n1000\n");
    EXPECT_EQ(run.err, "tollivan-cli: line 5: zz" + notHex + "tollivan-cli: line 6: 80200000: Input adress out of PSX ram\n");
    EXPECT_EQ(run.status, 1);
}

TEST(CliStandardInput, LoadStorePairsOnePerLine) {
    const auto run = runCli({"ldst", "-"}, "80010000 -10\n80010000\n");
    EXPECT_EQ(run.out, "8000fff0\n\n");
    EXPECT_EQ(run.err, "tollivan-cli: line 2: 80010000: not a pair of BASE and OFFSET\n");
}

TEST(CliFormats, TsvHasAHeaderAndOneRowPerValue) {
    const auto run = runCli({"--format", "tsv", "exe2ram", "-"}, "800\n\n1f0800\n");
    EXPECT_EQ(run.out, "input\tresult\tmessage\n800\t80010000\t\n1f0800\t\tResult value is too large\n");
    EXPECT_EQ(run.status, 1);
}

TEST(CliFormats, JsonLinesOneObjectPerValue) {
    // The global options may follow the subcommand too.
    const auto run = runCli({"lba", "2ee00000", "1", "--format", "json"});
    EXPECT_EQ(run.out,
              "{\"input\":\"2ee00000\",\"result\":\"334367\",\"error\":null}\n"
              "{\"input\":\"1\",\"result\":null,\"error\":\"Adress is too small\"}\n");
    EXPECT_EQ(run.status, 1);
}

// The index of a PS-X EXE comes from the dialog's own reader, with its messages.
TEST(CliExeIndex, TakesTheLoadAddressOrTheDialogsMessage) {
    testing::TempFolder folder;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        const std::string path = (folder.path() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string good = write("good.exe", testing::psxExeHeader(testing::psxExeIdentifier, 0x80020000, 0x800));
    const std::string bad = write("bad.exe", testing::psxExeHeader("ps-x exe", 0x80020000, 0x800));
    const std::string low = write("low.exe", testing::psxExeHeader(testing::psxExeIdentifier, 0x800007FF, 0x800));

    auto run = runCli({"ram2exe", "--exe", good, "80020000", "0x8001f800"});
    EXPECT_EQ(run.out, "800\n0\n");
    EXPECT_EQ(run.status, 0);
    run = runCli({"exe2ram", "--exe", good, "800"});
    EXPECT_EQ(run.out, "80020000\n");

    const struct {
        std::string path;
        std::string message;
    } refused[] = {{bad, "File format is not psx.exe"},
                   {low, "Incorrect data in psx.exe header"},
                   {(folder.path() / "missing.exe").string(), "Can't open exe file"},
                   // A path, not a Windows-style option "/nowhere", on every system.
                   {"/nowhere/main.exe", "Can't open exe file"}};
    for (const auto& r : refused) {
        run = runCli({"ram2exe", "--exe", r.path, "80020000"});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tollivan-cli: " + r.path + ": " + r.message + "\n");
        EXPECT_EQ(run.status, 1);
    }
}

// The same question asked through the dialog's Calc and through the command
// line gives the same answer or the same message.
struct SharedCase {
    int mode;
    std::string address;
    std::string indexOrInstruction;  // hexadecimal index, or the load/store offset
};

std::string dialogAnswer(const SharedCase& c) {
    testing::MemoryServices ui;
    OperationSet operations;
    CalcSession session(operations);
    error globalError;
    selectMode(ui, session, operations, c.mode);
    ui.texts[IDC_IN_ADDRESS] = c.address;
    if (c.mode == IDC_MODE_LOAD_STORE) {
        ui.texts[IDC_IN_INSTRUCTION] = c.indexOrInstruction;
    } else if (!c.indexOrInstruction.empty()) {
        std::uint32_t index = 0;
        EXPECT_FALSE(parseHex(c.indexOrInstruction, index));
        session.selectedIndexValue = index;
    }
    try {
        calc(ui, session, globalError);
        return ui.texts[IDC_OUT_ADDRESS];
    } catch (const error& e) {
        return errorMessage(e);
    }
}

std::string cliAnswer(const SharedCase& c) {
    std::vector<std::string> args;
    switch (c.mode) {
    case IDC_MODE_RAM_TO_EXE: args = {"ram2exe", c.address}; break;
    case IDC_MODE_EXE_TO_RAM: args = {"exe2ram", c.address}; break;
    case IDC_MODE_LOAD_STORE: args = {"ldst", c.address, c.indexOrInstruction}; break;
    default: args = {"lba", c.address}; break;
    }
    if (c.mode != IDC_MODE_LOAD_STORE && c.mode != IDC_MODE_CD_LBA && !c.indexOrInstruction.empty()) {
        args.push_back("--index");
        args.push_back(c.indexOrInstruction);
    }
    const auto run = runCli(args);
    if (run.status == 0) return run.out.substr(0, run.out.size() - 1);
    const auto colon = run.err.rfind(": ");
    return run.err.substr(colon + 2, run.err.size() - colon - 3);
}

TEST(CliAgreesWithTheDialog, OnEverySharedCase) {
    const SharedCase cases[] = {
        {IDC_MODE_RAM_TO_EXE, "80010000", ""},       {IDC_MODE_RAM_TO_EXE, "a0010000", ""},
        {IDC_MODE_RAM_TO_EXE, "8001F7FF", "f800"},   {IDC_MODE_RAM_TO_EXE, "f800", ""},
        {IDC_MODE_RAM_TO_EXE, "80200000", ""},       {IDC_MODE_RAM_TO_EXE, "80000100", ""},
        {IDC_MODE_RAM_TO_EXE, "00300000", "400000"}, {IDC_MODE_RAM_TO_EXE, "ffffffff", "0"},
        {IDC_MODE_RAM_TO_EXE, "10000000", "0"},      {IDC_MODE_EXE_TO_RAM, "800", ""},
        {IDC_MODE_EXE_TO_RAM, "1f07ff", ""},         {IDC_MODE_EXE_TO_RAM, "1f0800", ""},
        {IDC_MODE_EXE_TO_RAM, "100", "80010000"},    {IDC_MODE_EXE_TO_RAM, "0", "ffffffff"},
        {IDC_MODE_EXE_TO_RAM, "ffffffff", "0"},      {IDC_MODE_LOAD_STORE, "80010000", "10"},
        {IDC_MODE_LOAD_STORE, "80010000", "fff0"},   {IDC_MODE_LOAD_STORE, "80010000", "-10"},
        {IDC_MODE_LOAD_STORE, "80000000", "fff0"},   {IDC_MODE_LOAD_STORE, "8fffffff", "0"},
        {IDC_MODE_LOAD_STORE, "8ffffff0", "fff0"},   {IDC_MODE_LOAD_STORE, "90000000", "0"},
        {IDC_MODE_LOAD_STORE, "8000ffff", "8000"},   {IDC_MODE_LOAD_STORE, "0", "-8000"},
        {IDC_MODE_LOAD_STORE, "1234", "7fff"},       {IDC_MODE_CD_LBA, "930", ""},
        {IDC_MODE_CD_LBA, "1260", ""},               {IDC_MODE_CD_LBA, "2ee00000", ""},
        {IDC_MODE_CD_LBA, "92f", ""},                {IDC_MODE_CD_LBA, "2ee00001", ""},
        {IDC_MODE_CD_LBA, "ffffffff", ""},
    };
    for (const SharedCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " " + c.address + " " + c.indexOrInstruction);
        EXPECT_EQ(cliAnswer(c), dialogAnswer(c));
    }
}

}  // namespace
}  // namespace tollivan
