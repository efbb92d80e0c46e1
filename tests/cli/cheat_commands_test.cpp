// tollivan-cli cheat through runCli, on a disc made here: the boot PS-X EXE
// is 0x2000 bytes loaded at 0x80010000 (file offset = address - 0x80010000
// + 0x800, psx-spx "CDROM File Formats") with a 0x1000-byte BSS behind
// them; its loaded bytes count up (tests/support/disc_image_builder.h).
// Positions: raw = LBA * 2352 + 24 + byte for Form 1 data.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::runCli;

class CheatCommands : public ::testing::Test {
protected:
    void SetUp() override {
        exe = testing::psxExe(0x80010000, 0x2000, 0x1000);
        disc.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
        disc.file("SLUS_123.45", exe);
        bin = (folder.path() / "psx.bin").string();
        cue = (folder.path() / "game.cue").string();
        testing::writeBytes(bin, disc.image());
        testing::writeBytes(cue, "FILE \"psx.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }

    // The EXE's byte loaded at `address`.
    char exeByte(std::uint32_t address) const { return exe[address - 0x80010000 + 0x800]; }
    std::uint64_t rawOf(std::uint32_t address) const {
        const std::uint32_t offset = address - 0x80010000 + 0x800;
        return std::uint64_t{disc.lbaOf("SLUS_123.45") + offset / 2048} * 2352 + 24 + offset % 2048;
    }
    std::string path(const char* name) const { return (folder.path() / name).string(); }

    testing::TempFolder folder{"cheat-cli"};
    testing::IsoBuilder disc;
    std::string exe, bin, cue;
};

TEST(CheatDecode, RefusesBadLinesByLineAndReadsTheRest) {
    const auto run = runCli({"cheat", "decode", "-"}, "80012344 2400\n8001234 2400\n7F012344 0000\n50000302 0001\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "line=1 type=80 kind=write width=2 address=0x80012344 value=0x2400\n\n\n"
              "line=4 type=50 kind=slide value=0x1 count=3 step=2 value_step=1\n");
    EXPECT_NE(run.err.find("line 2: 8001234 2400: the address field has 7 digits"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("line 3: 7F012344 0000: type 7F is not a code type"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the code of type 50 on line 4 lacks 1 of its lines"), std::string::npos) << run.err;
    const auto json = runCli({"--format", "json", "cheat", "decode", "E0012345 00FF"});
    EXPECT_NE(json.out.find("\"condition\":\"[0x80012345] == 0xff\",\"scope\":\"next\""), std::string::npos) << json.out;
}

TEST_F(CheatCommands, ReadReportsFileAndLineAndReadsTheRest) {
    const std::string cht = path("game.cht");
    testing::writeBytes(cht, "[Health]\nType = Gameshark\n80012344 2400\n[Cut]\n80012344 24\n[Lives]\nOptionRange = 1:9\n"
                             "300123FF 00??\n[Slide]\n50000302 0000\n");
    const auto run = runCli({"cheat", "read", cht});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "name=Health line=3 type=80 kind=write width=2 address=0x80012344 value=0x2400\n"
              "name=Lives line=8 type=30 kind=write width=1 address=0x800123ff value=00?? choice=yes options=\"range 1:9\"\n"
              "name=Slide line=10 type=50 kind=slide value=0x0 count=3 step=2 value_step=0\n");
    EXPECT_NE(run.err.find(cht + ":5: type 80 takes a value of 4 digits, not 2"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(cht + ":10: the code of type 50 on line 10 lacks 1"), std::string::npos) << run.err;
}

TEST_F(CheatCommands, LocateSaysWhereEachWriteLands) {
    const std::uint32_t lba = disc.lbaOf("SLUS_123.45");
    const auto good = runCli({"cheat", "locate", cue, "80011234 2400", "80012800 0001", "1F000010 0001",
                              "90000100 00000000", "30180000 0001"});
    EXPECT_EQ(good.status, 0) << good.err;
    const std::string old = testing::readBytes(bin).substr(rawOf(0x80011234), 2);
    char oldText[8];
    std::snprintf(oldText, sizeof oldText, "%02x%02x", static_cast<unsigned char>(old[0]), static_cast<unsigned char>(old[1]));
    EXPECT_NE(good.out.find("line=1 code=\"80011234 2400\" address=0x80011234 where=exe file=SLUS_123.45 offset=0x1a34 lba=" +
                            std::to_string(lba + 3) + " byte=0x234 raw=0x" +
                            [&] {
                                char t[32];
                                std::snprintf(t, sizeof t, "%llx", static_cast<unsigned long long>(rawOf(0x80011234)));
                                return std::string(t);
                            }() +
                            " bin=psx.bin old=" + oldText + "\n"),
              std::string::npos)
        << good.out;
    EXPECT_NE(good.out.find("address=0x80012800 where=runtime reason=\"heap, stack or BSS at run time: address "
                            "0x80012800 is in the BSS"),
              std::string::npos)
        << good.out;
    EXPECT_NE(good.out.find("address=0x1f800010 where=runtime reason=\"the scratchpad"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("address=0x80000100 where=bios"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("address=0x80180000 where=runtime reason=\"heap, stack or BSS at run time: address 0x80180000 "
                            "is at or past the end of the loaded part"),
              std::string::npos)
        << good.out;
}

TEST_F(CheatCommands, PpfWritesConstantWritesAcrossSectorsAndListsRuntimeCodes) {
    const std::string before = testing::readBytes(bin);
    const std::string ppf = path("cheats.ppf");
    // A word across the first two loaded sectors, a byte, a halfword under a
    // conditional on its own bytes that the disc holds, an increment, a
    // write under a joker, a write into the BSS.
    const std::uint32_t tested = 0x80010100;
    char condition[32];
    std::snprintf(condition, sizeof condition, "D0010100 %02X%02X", static_cast<unsigned char>(exeByte(tested + 1)),
                  static_cast<unsigned char>(exeByte(tested)));
    const std::string codes = std::string("900107FE DEADBEEF\n30010011 00AB\n") + condition +
                              "\n80010100 1234\n10010200 0001\nD4000000 0040\n80010300 0000\n80012800 0001\n";
    testing::writeBytes(path("codes.txt"), codes);
    const auto made = runCli({"cheat", "ppf", cue, "--codes", path("codes.txt"), "--ppf", ppf});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("line=5 address=0x80010200 runtime=\"increment"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("line=7 address=0x80010300 runtime=\"runs only when the joker on line 6 holds\""),
              std::string::npos)
        << made.out;
    EXPECT_NE(made.out.find("line=8 address=0x80012800 runtime=\"runtime: heap, stack or BSS"), std::string::npos)
        << made.out;
    EXPECT_NE(made.out.find("codes=3 runtime=3 sectors=2 written=no ppf="), std::string::npos) << made.out;
    EXPECT_EQ(testing::readBytes(bin), before);

    const auto applied = runCli({"image", "ppf", cue, ppf});
    EXPECT_EQ(applied.status, 0) << applied.err;
    const std::string after = testing::readBytes(bin);
    // Low byte first: DEADBEEF is EF BE AD DE in RAM order, across the sectors.
    EXPECT_EQ(after.substr(rawOf(0x800107FE), 2), "\xef\xbe");
    EXPECT_EQ(after.substr(rawOf(0x80010800), 2), "\xad\xde");
    EXPECT_EQ(after.substr(rawOf(0x80010011), 1), "\xab");
    EXPECT_EQ(after.substr(rawOf(tested), 2), "\x34\x12");
    EXPECT_EQ(after.substr(rawOf(0x80010300), 2), before.substr(rawOf(0x80010300), 2));
    EXPECT_EQ(runCli({"image", "verify", cue}).status, 0);

    // The round trip: the patch's changes are the constant writes again.
    testing::writeBytes(bin, before);
    const auto back = runCli({"cheat", "from-patch", cue, ppf});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_NE(back.out.find("code=\"30010011 00AB\""), std::string::npos) << back.out;
    EXPECT_NE(back.out.find("code=\"80010100 1234\""), std::string::npos) << back.out;
    EXPECT_NE(back.out.find("code=\"800107FE BEEF\""), std::string::npos) << back.out;
    EXPECT_NE(back.out.find("code=\"80010800 DEAD\""), std::string::npos) << back.out;
    EXPECT_EQ(back.out.find("reason="), std::string::npos) << back.out;  // EDC and ECC come from the patch, not codes
}

TEST_F(CheatCommands, AConditionalTheDiscDoesNotHoldIsRefusedAndNothingWritten) {
    const std::string before = testing::readBytes(bin);
    const std::string ppf = path("wrong.ppf");
    const auto refused = runCli({"cheat", "ppf", cue, "D0010100 FFFF", "80010100 1234", "--ppf", ppf});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("line 2: SLUS_123.45 holds"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("not ffff that its condition tests"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(ppf));
    const auto patch = runCli({"cheat", "patch", cue, "D0010100 FFFF", "80010100 1234"});
    EXPECT_EQ(patch.status, 1);
    EXPECT_EQ(testing::readBytes(bin), before);
    EXPECT_FALSE(std::filesystem::exists(bin + ".journal"));
}

TEST_F(CheatCommands, PatchWritesThroughTheJournalAndFromPatchComparesTwoImages) {
    const std::string original = path("original.bin");
    testing::writeBytes(original, testing::readBytes(bin));
    const auto dry = runCli({"cheat", "patch", cue, "80011234 2400", "--dry-run"});
    EXPECT_NE(dry.out.find("codes=1 runtime=0 sectors=1 written=no"), std::string::npos) << dry.out;
    EXPECT_EQ(testing::readBytes(bin), testing::readBytes(original));
    const auto patched = runCli({"cheat", "patch", cue, "80011234 2400", "A7011236 ABCD1234"});
    ASSERT_EQ(patched.status, 1) << patched.out;  // A7's ABCD is not on the disc
    const std::string old = testing::readBytes(bin).substr(rawOf(0x80011236), 2);
    char a7[32];
    std::snprintf(a7, sizeof a7, "A7011236 %02X%02X5678", static_cast<unsigned char>(old[1]),
                  static_cast<unsigned char>(old[0]));
    const auto written = runCli({"cheat", "patch", cue, "80011234 2400", a7});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_FALSE(std::filesystem::exists(bin + ".journal"));
    EXPECT_EQ(testing::readBytes(bin).substr(rawOf(0x80011234), 4), std::string("\x00\x24\x78\x56", 4));
    EXPECT_EQ(runCli({"image", "verify", cue}).status, 0);

    // Each segment form of the address, and the restoring form.
    const std::vector<std::pair<std::string, std::string>> forms{
        {"kseg0", "address=0x80011234"}, {"kuseg", "address=0x11234"}, {"kseg1", "address=0xa0011234"}};
    for (const auto& [segment, address] : forms) {
        const auto back = runCli({"cheat", "from-patch", original, bin, "--segment", segment});
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_NE(back.out.find("code=\"80011234 2400\" " + address), std::string::npos) << segment << back.out;
    }
    const auto restore = runCli({"cheat", "from-patch", original, bin, "--form", "restore"});
    EXPECT_NE(restore.out.find(std::string("code=\"") + a7 + "\""), std::string::npos) << restore.out;
}

}  // namespace
}  // namespace tollivan
