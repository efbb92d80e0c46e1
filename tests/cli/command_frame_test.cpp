// The frame around every command: JSON that stays valid whatever bytes come
// in, negative values on the command line, lines of standard input too long
// to be a value, and the exit status of bad option values.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::CliCase;
using testing::CliCaseTest;
using testing::runCli;

const std::string notHex =
    ": not a hexadecimal number of 1 to 8 digits (forms: 80010000, 0x80010000, $80010000, 80010000h)\n";
const std::string notOffset = ": not a 16-bit offset (up to 4 hexadecimal digits, optionally after -)\n";
const std::string notBytes = ": not four bytes (8 hexadecimal digits, as in 07801c3c)\n";
const std::string seeHelp = "Run with --help for more information.\n";
const std::string outsideDisc = " is outside a disc: LBAs run from -150 (00:00:00) to 449849 (99:59:74)\n";

INSTANTIATE_TEST_SUITE_P(
    Frame, CliCaseTest,
    ::testing::Values(
        // A byte that is not UTF-8 becomes U+FFFD in JSON and \xff in a message; the next line still runs.
        CliCase{{"--format", "json", "exe2ram", "-"},
                "{\"input\":\"800\",\"result\":\"80010000\",\"error\":null}\n"
                "{\"input\":\"\xEF\xBF\xBD\",\"result\":null,\"error\":\"not a hexadecimal number of 1 to 8 digits "
                "(forms: 80010000, 0x80010000, $80010000, 80010000h)\"}\n"
                "{\"input\":\"900\",\"result\":\"80010100\",\"error\":null}\n",
                "tollivan-cli: line 2: \\xff" + notHex, 1, "800\n\xFF\n900\n"},
        // A negative value that starts with a letter is a value, not an option.
        CliCase{{"ldst", "80010000", "-c"}, "8000fff4\n", "", 0},
        CliCase{{"ldst", "80010000", "-a0"}, "8000ff60\n", "", 0},
        CliCase{{"ldst", "80010000", "-$10"}, "8000fff0\n", "", 0},
        CliCase{{"ldst", "--", "80010000", "-c"}, "8000fff4\n", "", 0},
        CliCase{{"join", "8002", "-fff"}, "8001f001\n", "", 0},
        CliCase{{"join", "8002", "-a000"}, "\n",
                "tollivan-cli: 8002 -a000: not a 16-bit half (up to 4 hexadecimal digits, optionally after -)\n", 1},
        CliCase{{"join", "8001", "-ff", "--ori"}, "\n",
                "tollivan-cli: 8001 -ff: not a 16-bit half (up to 4 hexadecimal digits)\n", 1},
        CliCase{{"ram2exe", "-c"}, "\n", "tollivan-cli: -c" + notHex, 1},
        CliCase{{"ldst", "80010000", "-x"}, "", "tollivan-cli: The following argument was not expected: -x\n" + seeHelp, 2},
        // A load/store offset after a minus reaches down to -8000, no further.
        CliCase{{"ldst", "-"}, "80008000\n\n\n8000fff0\n",
                "tollivan-cli: line 2: 80010000 -8001" + notOffset + "tollivan-cli: line 3: 80010000 -fff0" + notOffset,
                1, "80010000 -8000\n80010000 -8001\n80010000 -fff0\n80010000 -0x10\n"},
        // decode --bytes: exactly eight digits, no number prefix or suffix.
        CliCase{{"decode", "--bytes", "0x801c3c", "$07801c3", "07801c3h", "07 80 1c 3c"},
                "\n\n\npc=0x8001000c word=0x3c1c8007 asm=\"lui gp, 0x8007\"\n",
                "tollivan-cli: 0x801c3c" + notBytes + "tollivan-cli: $07801c3" + notBytes + "tollivan-cli: 07801c3h" +
                    notBytes,
                1},
        // A bad option value is a usage error, whichever check finds it.
        CliCase{{"sector", "--sector-size", "0", "1"}, "",
                "tollivan-cli: --mode m2f1 --sector-size 0: sector size 0 is not 2352, 2336 or 2048\n" + seeHelp, 2},
        CliCase{{"raw", "--bin-start", "449850", "16"}, "",
                "tollivan-cli: --bin-start 449850: LBA 449850" + outsideDisc + seeHelp, 2},
        CliCase{{"disc", "80010000", "--lba", "-151", "--load", "80010000"}, "",
                "tollivan-cli: --lba -151: LBA -151" + outsideDisc + seeHelp, 2},
        CliCase{{"ram2exe", "--exe", "", "80010000"}, "", "tollivan-cli: --exe: the value is empty\n" + seeHelp, 2},
        CliCase{{"exe2ram", "800", "--entry", ""}, "", "tollivan-cli: --entry: the value is empty\n" + seeHelp, 2},
        // An unknown command is named.
        CliCase{{"bogus"}, "", "tollivan-cli: bogus: not a command\n" + seeHelp, 2},
        CliCase{{"--format", "json", "ram2exc", "80010000"}, "", "tollivan-cli: ram2exc: not a command\n" + seeHelp,
                2}));

TEST(CliFrame, ListsNamesThatAreNotUtf8InJson) {
    testing::TempFolder folder;
    const std::string path = (folder.path() / "user.ind").string();
    std::ofstream(path, std::ios::binary) << "1F000 Caf\xE9\r\n";
    const auto run = runCli({"--user-index", path, "--format", "json", "index", "list"});
    EXPECT_EQ(run.out,
              "{\"position\":0,\"name\":\"Standard PSX-EXE index\",\"value\":\"0xf800\"}\n"
              "{\"position\":1,\"name\":\"Caf\xEF\xBF\xBD\",\"value\":\"0x1f000\"}\n");
    EXPECT_EQ(run.status, 0);
}

// No value is longer than a path: a longer line is refused as soon as it is
// seen, shown cut, and the lines after it still run.
TEST(CliFrame, RefusesAStandardInputLineLongerThanAnyValue) {
    const std::string longest = std::string(4088, ' ') + "80010000";  // 4096 bytes
    const auto run = runCli({"ram2exe", "-"}, std::string(10'000'000, '0') + "\n" + longest + "\n80010800");
    EXPECT_EQ(run.out, "\n800\n1000\n");
    EXPECT_EQ(run.err, "tollivan-cli: line 1: " + std::string(32, '0') + "...: line longer than 4096 bytes\n");
    EXPECT_EQ(run.status, 1);
}

TEST(CliFrame, HelpSaysHowJsonWritesOtherBytesAndWhichCommandsWriteSeveralLines) {
    const auto run = runCli({"--help"});
    EXPECT_NE(run.out.find("U+FFFD"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("refs and header"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tollivan
