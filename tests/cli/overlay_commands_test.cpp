// tollivan-cli image whence, image resident and --dump on locate, at and
// patch, through runCli, on a disc made here with a boot PS-X EXE and
// overlays of random bytes, and a raw RAM dump made by placing them. The
// dumps need no decoder, so that the same runs hold under wine64.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::hex;
using testing::runCli;

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

class OverlayCommands : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string exe = testing::psxExe(0x80010000, 0x2000, 0x1000);
        disc.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
        disc.file("SLUS_123.45", exe);
        disc.dir("OVL");
        disc.file("OVL/A.BIN", randomBytes(5000, 1));
        disc.file("OVL/B.STR", randomBytes(2 * 2324, 2), true);
        bin = (folder.path() / "psx.bin").string();
        testing::writeBytes(bin, disc.image());
        std::string ram = randomBytes(0x200000, 3);
        ram.replace(0x10000, 0x2000, exe.substr(0x800));
        ram.replace(0x80000, 5000, randomBytes(5000, 1));
        ram[0x80000 + 100] ^= 1;  // a variable
        ram.replace(0x90000, 2 * 2324, randomBytes(2 * 2324, 2));
        dump = (folder.path() / "ram.bin").string();
        testing::writeBytes(dump, ram);
    }

    std::uint64_t raw(const char* file, std::uint64_t offset, std::uint32_t unit = 2048) const {
        return (std::uint64_t{disc.lbaOf(file)} + offset / unit) * 2352 + 24 + offset % unit;
    }

    testing::TempFolder folder{"overlay-cli"};
    testing::IsoBuilder disc;
    std::string bin, dump;
};

TEST_F(OverlayCommands, WhenceNamesTheFileOffsetAndLoadOfEachAddress) {
    const auto run = runCli({"image", "whence", bin, dump, "80080010", "80090000", "a0090000", "800111f0", "80180000"});
    EXPECT_EQ(run.status, 1);
    const std::string a = " lba=" + std::to_string(disc.lbaOf("OVL/A.BIN") + 0);
    EXPECT_EQ(run.out,
              "address=0x80080010 file=OVL/A.BIN offset=0x10 lba=" + std::to_string(disc.lbaOf("OVL/A.BIN")) +
                  " raw=" + hex(raw("OVL/A.BIN", 0x10)) + " load=0x80080000 match=100\n"
              "address=0x80090000 file=OVL/B.STR offset=0x0 lba=" + std::to_string(disc.lbaOf("OVL/B.STR")) +
                  " raw=" + hex(raw("OVL/B.STR", 0)) + " load=0x80090000 match=4648\n"
              "address=0xa0090000 file=OVL/B.STR offset=0x0 lba=" + std::to_string(disc.lbaOf("OVL/B.STR")) +
                  " raw=" + hex(raw("OVL/B.STR", 0)) + " load=0x80090000 match=4648\n"
              "address=0x800111f0 file=SLUS_123.45 offset=0x19f0 lba=" + std::to_string(disc.lbaOf("SLUS_123.45") + 3) +
                  " raw=" + hex(raw("SLUS_123.45", 0x19f0)) + " load=0x8000f800 match=8192\n\n");
    EXPECT_EQ(run.err, "tollivan-cli: 80180000: address 0x80180000: its bytes in the dump match no file of the disc\n");
}

TEST_F(OverlayCommands, ResidentMapsTheRunsInAddressOrder) {
    const auto run = runCli({"image", "resident", bin, dump});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "start=0x80010000 end=0x80012000 file=SLUS_123.45 offset=0x800 load=0x8000f800 differ=0\n"
              "start=0x80080000 end=0x80081388 file=OVL/A.BIN offset=0x0 load=0x80080000 differ=1\n"
              "start=0x80090000 end=0x80091228 file=OVL/B.STR offset=0x0 load=0x80090000 differ=0\n"
              "form=\"raw 2 MiB RAM dump\" ram=2097152\n");
}

TEST_F(OverlayCommands, DumpGivesLocateAtAndPatchTheFileAndOffset) {
    const std::uint64_t place = raw("OVL/A.BIN", 0x234);
    const auto locate = runCli({"image", "locate", bin, "80080234", "80180000", "--dump", dump});
    EXPECT_EQ(locate.status, 1);
    EXPECT_EQ(locate.out, "file=OVL/A.BIN offset=0x234 lba=" + std::to_string(disc.lbaOf("OVL/A.BIN")) +
                              " msf=00:02:" + std::to_string(disc.lbaOf("OVL/A.BIN")) + " byte=0x234 raw=" + hex(place) +
                              " bin=psx.bin\n\n");
    EXPECT_NE(locate.err.find("80180000: address 0x80180000: its bytes in the dump match no file"), std::string::npos);
    const auto at = runCli({"image", "at", bin, hex(place).substr(2), "--dump", dump});
    EXPECT_EQ(at.status, 0) << at.err;
    EXPECT_NE(at.out.find("file=OVL/A.BIN offset=0x234 address=0x80080234\n"), std::string::npos) << at.out;
    const auto patch = runCli({"image", "patch", bin, "80080234", "--bytes", "dead", "--dump", dump, "--dry-run"});
    EXPECT_EQ(patch.status, 0) << patch.err;
    EXPECT_NE(patch.out.find("raw=" + hex(place)), std::string::npos) << patch.out;
    EXPECT_EQ(runCli({"image", "locate", bin, "80080234", "--dump", dump, "--file", "OVL/A.BIN"}).status, 2);
}

TEST_F(OverlayCommands, CheatCodesLandInTheOverlaysTheDumpHolds) {
    const std::string codes = (folder.path() / "codes.txt").string();
    testing::writeBytes(codes, "80080234 2400\n80011000 0000\n80180000 0001\n");
    const auto without = runCli({"cheat", "locate", bin, "--codes", codes});
    EXPECT_NE(without.out.find("address=0x80080234 where=runtime"), std::string::npos) << without.out;
    const auto locate = runCli({"cheat", "locate", bin, "--codes", codes, "--dump", dump});
    EXPECT_EQ(locate.status, 0) << locate.err;
    EXPECT_NE(locate.out.find("address=0x80080234 where=overlay file=OVL/A.BIN offset=0x234 lba=" +
                              std::to_string(disc.lbaOf("OVL/A.BIN")) + " byte=0x234 raw=" + hex(raw("OVL/A.BIN", 0x234))),
              std::string::npos)
        << locate.out;
    EXPECT_NE(locate.out.find("address=0x80011000 where=exe file=SLUS_123.45 offset=0x1800"), std::string::npos) << locate.out;
    EXPECT_NE(locate.out.find("address=0x80180000 where=runtime"), std::string::npos) << locate.out;
    // The overlay's write made permanent, and found again from the patch.
    const std::string ppf = (folder.path() / "codes.ppf").string();
    const auto made = runCli({"cheat", "ppf", bin, "--codes", codes, "--dump", dump, "--ppf", ppf});
    EXPECT_EQ(made.status, 0) << made.err;
    const auto back = runCli({"cheat", "from-patch", bin, ppf, "--dump", dump});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_NE(back.out.find("code=\"80080234 2400\""), std::string::npos) << back.out;
    EXPECT_NE(back.out.find("code=\"80011000 0000\""), std::string::npos) << back.out;
}

// The same overlay under two names on the disc: the dump cannot say which
// one a code is for, so it goes into no patch, and says why.
TEST_F(OverlayCommands, ACheatCodeInAnOverlayTheDiscHoldsTwiceIsNotGuessed) {
    testing::IsoBuilder twice;
    twice.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
    twice.file("SLUS_123.45", testing::psxExe(0x80010000, 0x2000, 0x1000));
    twice.dir("OVL");
    twice.file("OVL/A.BIN", randomBytes(5000, 1));
    twice.file("OVL/C.BIN", randomBytes(5000, 1));
    const std::string two = (folder.path() / "two.bin").string();
    testing::writeBytes(two, twice.image());
    const std::string codes = (folder.path() / "codes.txt").string();
    testing::writeBytes(codes, "80080234 2400\n");
    const auto locate = runCli({"cheat", "locate", two, "--codes", codes, "--dump", dump});
    EXPECT_EQ(locate.status, 0) << locate.err;
    EXPECT_NE(locate.out.find("address=0x80080234 where=ambiguous reason=\"the dump holds OVL/"), std::string::npos)
        << locate.out;
    EXPECT_NE(locate.out.find("loaded at 0x80080000 and OVL/"), std::string::npos) << locate.out;
    const std::string ppf = (folder.path() / "two.ppf").string();
    const auto made = runCli({"cheat", "ppf", two, "--codes", codes, "--dump", dump, "--ppf", ppf});
    EXPECT_EQ(made.status, 1);
    EXPECT_NE(made.err.find("no code writes bytes a file of the disc loads"), std::string::npos) << made.err;
    EXPECT_FALSE(std::filesystem::exists(ppf));
}

TEST_F(OverlayCommands, ADevelopmentUnitsEightMegabytesPlaceFilesPastTwo) {
    std::string ram = randomBytes(0x800000, 4);
    ram.replace(0x10000, 0x2000, testing::psxExe(0x80010000, 0x2000, 0x1000).substr(0x800));
    ram.replace(0x600000, 5000, randomBytes(5000, 1));
    const std::string big = (folder.path() / "ram8.bin").string();
    testing::writeBytes(big, ram);
    const auto run = runCli({"image", "resident", bin, big});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("start=0x80600000 end=0x80601388 file=OVL/A.BIN offset=0x0 load=0x80600000 differ=0\n"
                           "form=\"raw 8 MiB RAM dump\" ram=8388608\n"),
              std::string::npos)
        << run.out;
}

TEST_F(OverlayCommands, WhatIsNoDumpIsRefused) {
    const struct {
        std::string name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"empty", "", "an empty file; expected a raw RAM dump of 2 MiB or 8 MiB, or a DuckStation"},
        {"one byte", "x", "1 bytes, not the size of a PlayStation's RAM, and no save state"},
        {"too large", std::string(9 << 20, 'x'), "9437184 bytes, more than any PlayStation's RAM (8 MiB)"},
        {"unknown DuckStation", std::string("DUCC\x03\0\0\0", 8) + std::string(300, '\0'),
         "a DuckStation state of version 3, which this reader does not know (42 to 99)"},
    };
    for (const auto& c : cases) {
        const std::string path = (folder.path() / c.name).string();
        testing::writeBytes(path, c.bytes);
        const auto run = runCli({"image", "resident", bin, path});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(path + ": " + c.message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace tollivan
