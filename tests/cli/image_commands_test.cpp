// tollivan-cli image through runCli, on a disc made here (tests/support/
// disc_image_builder.h): a cue and its .bin with SYSTEM.CNF, a PS-X EXE, a
// directory, a Form 2 file and a multi-extent file. Positions are worked out
// from the layout: raw = LBA * 2352 + 24 + byte for Form 1 and Form 2 data.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fstream>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "core/disc/sector_codes.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::hex;
using testing::runCli;

class ImageCommands : public ::testing::Test {
protected:
    void SetUp() override {
        disc.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1 arg\r\nTCB = 4\r\n");
        disc.file("SLUS_123.45", testing::psxExe(0x80010000, 0x2000, 0x1000));
        disc.dir("DATA");
        disc.file("DATA/LEVEL1.DAT", std::string(3000, 'L'));
        disc.file("DATA/MOVIE.STR", std::string(5000, 'M'), true);
        disc.file("DATA/BIG.BIN", std::string(5 * 2048 + 100, 'B'), false, 3);
        bin = (folder.path() / "psx.bin").string();
        cue = (folder.path() / "game.cue").string();
        testing::writeBytes(bin, disc.image());
        testing::writeBytes(cue, "FILE \"psx.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }

    std::uint64_t raw(std::uint32_t lba, std::uint32_t byte) const { return std::uint64_t{lba} * 2352 + 24 + byte; }

    testing::TempFolder folder{"image-cli"};
    testing::IsoBuilder disc;
    std::string bin, cue;
};

TEST_F(ImageCommands, LsListsTheTreeAPathOrAFile) {
    const std::uint32_t exe = disc.lbaOf("SLUS_123.45"), data = disc.lbaOf("DATA");
    const auto run = runCli({"image", "ls", cue});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("path=DATA lba=" + std::to_string(data) + " size=2048 sectors=1 kind=dir xa=0x8d55 file=0\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("path=SLUS_123.45 lba=" + std::to_string(exe) + " size=10240 sectors=5 kind=form1 xa=0x0d55 file=0\n"),
              std::string::npos);
    // A multi-extent file is one line with its whole size; Form 2 gets data=.
    EXPECT_NE(run.out.find("path=DATA/BIG.BIN lba=" + std::to_string(disc.lbaOf("DATA/BIG.BIN")) +
                           " size=10340 sectors=6 kind=form1"),
              std::string::npos);
    EXPECT_NE(run.out.find("path=DATA/MOVIE.STR lba=" + std::to_string(disc.lbaOf("DATA/MOVIE.STR")) +
                           " size=6144 sectors=3 kind=form2 xa=0x1555 file=0 data=6972\n"),
              std::string::npos);

    const auto dir = runCli({"image", "ls", cue, "data"});
    EXPECT_EQ(dir.out.substr(0, 14), "path=DATA/BIG.");
    EXPECT_EQ(std::count(dir.out.begin(), dir.out.end(), '\n'), 3);
    const auto one = runCli({"image", "ls", cue, "\\DATA\\level1.dat;1"});
    EXPECT_EQ(one.out, "path=DATA/LEVEL1.DAT lba=" + std::to_string(disc.lbaOf("DATA/LEVEL1.DAT")) +
                           " size=3000 sectors=2 kind=form1 xa=0x0d55 file=0\n");
    const auto json = runCli({"--format", "json", "image", "ls", cue, "DATA/LEVEL1.DAT"});
    EXPECT_NE(json.out.find("\"lba\":" + std::to_string(disc.lbaOf("DATA/LEVEL1.DAT")) + ","), std::string::npos) << json.out;
    const auto missing = runCli({"image", "ls", cue, "NOPE"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no such file or directory on the disc: NOPE"), std::string::npos);
}

TEST_F(ImageCommands, LocateFindsTheBootExecutablesByteInEverySegment) {
    const std::uint32_t lba = disc.lbaOf("SLUS_123.45") + 1 + 0x1234 / 0x800;  // header sector first
    const std::string expected = "file=SLUS_123.45 offset=0x1a34 lba=" + std::to_string(lba) +
                                 " msf=00:02:" + std::to_string(lba) + " byte=0x234 raw=" + hex(raw(lba, 0x234)) +
                                 " bin=psx.bin\n";
    const auto run = runCli({"image", "locate", cue, "80011234", "00011234", "a0011234"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected + expected + expected);

    const auto refused = runCli({"image", "locate", cue, "8000fffc", "80012000", "80013000"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("8000fffc: address 0x8000fffc is before the load address 0x80010000"), std::string::npos);
    EXPECT_NE(refused.err.find("80012000: address 0x80012000 is in the BSS"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("80013000: address 0x80013000 is at or past the end of the loaded part"), std::string::npos);

    const auto notExe = runCli({"image", "locate", cue, "80100000", "--file", "DATA/LEVEL1.DAT"});
    EXPECT_EQ(notExe.status, 1);
    EXPECT_NE(notExe.err.find("DATA/LEVEL1.DAT is not a PS-X EXE; give --load ADDRESS"), std::string::npos);
    const auto loaded = runCli({"image", "locate", cue, "80100bb7", "--file", "DATA/LEVEL1.DAT", "--load", "80100000"});
    const std::uint32_t level = disc.lbaOf("DATA/LEVEL1.DAT") + 1;
    EXPECT_EQ(loaded.out, "file=DATA/LEVEL1.DAT offset=0xbb7 lba=" + std::to_string(level) + " msf=00:02:" +
                              std::to_string(level) + " byte=0x3b7 raw=" + hex(raw(level, 0x3b7)) + " bin=psx.bin\n");
    const auto noFile = runCli({"image", "locate", cue, "80100000", "--file", "NOPE.BIN"});
    EXPECT_NE(noFile.err.find("no such file on the disc: NOPE.BIN"), std::string::npos);
}

// With a symbol file a name is a question and the answer names its symbol.
TEST_F(ImageCommands, LocateTakesAndGivesSymbolNames) {
    const std::string symbols = (folder.path() / "symbol_addrs.txt").string();
    std::ofstream(symbols) << "update = 0x80011200; // type:func size:0x100\n";
    const auto byAddress = runCli({"image", "locate", cue, "80011234"});
    const auto byName = runCli({"image", "locate", cue, "--symbols", symbols, "update+0x34", "a0011234"});
    EXPECT_EQ(byName.status, 0) << byName.err;
    const std::string line = byAddress.out.substr(0, byAddress.out.size() - 1) + " symbol=update+0x34\n";
    EXPECT_EQ(byName.out, line + line);
}

TEST_F(ImageCommands, AtGoesBackFromAPositionOrASector) {
    const std::uint32_t lba = disc.lbaOf("SLUS_123.45") + 3;
    const auto run = runCli({"image", "at", cue, hex(raw(lba, 0x234))});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "bin=psx.bin raw=" + hex(raw(lba, 0x234)) + " lba=" + std::to_string(lba) + " msf=00:02:" +
                           std::to_string(lba) + " part=data byte=0x234 file=SLUS_123.45 offset=0x1a34 address=0x80011234\n");
    const auto bySector = runCli({"image", "at", cue, "--lba", std::to_string(lba), "--byte", "234"});
    EXPECT_EQ(bySector.out, run.out);
    const auto edc = runCli({"image", "at", bin, hex(std::uint64_t{lba} * 2352 + 0x818)});
    EXPECT_NE(edc.out.find(" part=edc file=SLUS_123.45\n"), std::string::npos) << edc.out;
    const auto q = runCli({"image", "at", bin, hex(std::uint64_t{lba} * 2352 + 0x92f)});
    EXPECT_NE(q.out.find(" part=ecc_q "), std::string::npos);
    const auto system = runCli({"image", "at", bin, hex(raw(3, 0))});
    EXPECT_NE(system.out.find(" file=none\n"), std::string::npos);
}

TEST_F(ImageCommands, APregapThatNoBinStoresIsSaid) {
    // Track 2 (audio) starts at sector 10 of the .bin, after a pregap of 150
    // sectors that the .bin does not hold: LBAs 10-159.
    testing::writeBytes(cue, "FILE \"psx.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:10\n");
    const std::uint32_t sectors = disc.sectorCount();
    const auto run = runCli({"image", "at", cue, "--lba", "11"});
    ASSERT_GT(sectors, 10u);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("pregap or postgap of track 2, which no .bin stores"), std::string::npos) << run.err;
}

TEST_F(ImageCommands, PatchWritesAcrossSectorsWithNewCodesAndVerifyAgrees) {
    const std::string before = testing::readBytes(bin);
    const std::uint32_t first = disc.lbaOf("SLUS_123.45") + 1;
    // The last two bytes of the first loaded sector and the first two of the next.
    const auto dry = runCli({"image", "patch", cue, "800107fe", "--bytes", "deadbeef", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    const std::string line = "lba=" + std::to_string(first) + " bin=psx.bin raw=" + hex(raw(first, 0x7fe)) + " old=";
    EXPECT_EQ(dry.out.substr(0, line.size()), line);
    EXPECT_NE(dry.out.find("lba=" + std::to_string(first + 1) + " bin=psx.bin raw=" + hex(raw(first + 1, 0)) + " old="),
              std::string::npos);
    EXPECT_NE(dry.out.find("new=beef\nsectors=2 bytes=4 written=no\n"), std::string::npos) << dry.out;
    EXPECT_EQ(testing::readBytes(bin), before);

    const auto wrong = runCli({"image", "patch", cue, "800107fe", "--bytes", "deadbeef", "--expect", "00000000"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("not the expected 00000000; nothing written"), std::string::npos) << wrong.err;
    EXPECT_EQ(testing::readBytes(bin), before);
    EXPECT_FALSE(std::filesystem::exists(bin + ".journal"));

    const auto patched = runCli({"image", "patch", cue, "800107fe", "--bytes", "deadbeef"});
    EXPECT_EQ(patched.status, 0) << patched.err;
    const std::string after = testing::readBytes(bin);
    EXPECT_EQ(after.substr(raw(first, 0x7fe), 2), "\xde\xad");
    EXPECT_EQ(after.substr(raw(first + 1, 0), 2), "\xbe\xef");
    // Only the two sectors changed.
    for (std::size_t lba = 0; lba * 2352 < after.size(); ++lba) {
        if (lba != first && lba != first + 1) {
            EXPECT_EQ(after.compare(lba * 2352, 2352, before, lba * 2352, 2352), 0) << lba;
        }
    }
    const auto verify = runCli({"image", "verify", cue});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_EQ(verify.out, "sectors=" + std::to_string(disc.sectorCount()) + " bad=0 no_edc=0 audio=0\n");
}

TEST_F(ImageCommands, PatchAsAPpfThenAppliedGivesThePatchedImageAndUndoGivesItBack) {
    const std::string before = testing::readBytes(bin);
    const std::string ppf = (folder.path() / "fix.ppf").string();
    const auto made =
        runCli({"image", "patch", cue, "800107fe", "--bytes", "deadbeef", "--ppf", ppf, "--description", "dead beef"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("sectors=2 bytes=4 written=no ppf="), std::string::npos) << made.out;
    EXPECT_EQ(testing::readBytes(bin), before);
    EXPECT_FALSE(std::filesystem::exists(bin + ".journal"));
    // PPF3.txt: magic, method 2, description, BIN, block check and undo on, dummy, the block from 0x9320.
    const std::string bytes = testing::readBytes(ppf);
    ASSERT_GT(bytes.size(), 1084u);
    EXPECT_EQ(bytes.substr(0, 6), "PPF30\x02");
    EXPECT_EQ(bytes.substr(6, 50), "dead beef" + std::string(41, ' '));
    EXPECT_EQ(bytes.substr(56, 4), std::string("\x00\x01\x01\x00", 4));
    EXPECT_EQ(bytes.substr(60, 1024), before.substr(0x9320, 1024));
    const auto again = runCli({"image", "patch", cue, "800107fe", "--bytes", "00", "--ppf", ppf});
    EXPECT_NE(again.err.find("exists; a patch is never written over a file"), std::string::npos) << again.err;

    // The same patch written straight into a copy.
    const std::string copy = (folder.path() / "copy.bin").string();
    testing::writeBytes(copy, before);
    EXPECT_EQ(runCli({"image", "patch", copy, "800107fe", "--bytes", "deadbeef"}).status, 0);
    const std::string patched = testing::readBytes(copy);
    ASSERT_NE(patched, before);

    const auto applied = runCli({"image", "ppf", cue, ppf});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(applied.out.substr(0, 4), "ppf=");
    EXPECT_NE(applied.out.find(" version=3 bin=psx.bin records="), std::string::npos) << applied.out;
    EXPECT_NE(applied.out.find(" undo=available description=\"dead beef\"\n"), std::string::npos) << applied.out;
    EXPECT_TRUE(testing::readBytes(bin) == patched);
    EXPECT_EQ(runCli({"image", "verify", cue}).status, 0);
    // Another image: a byte of its 1024 at 0x9320 differs.
    std::string otherBytes = before;
    otherBytes[0x9320 + 100] ^= 1;
    const std::string other = (folder.path() / "other.bin").string();
    testing::writeBytes(other, otherBytes);
    const auto refused = runCli({"image", "ppf", other, ppf});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("(its validation block); nothing written"), std::string::npos) << refused.err;
    EXPECT_TRUE(testing::readBytes(other) == otherBytes);
    EXPECT_FALSE(std::filesystem::exists(other + ".journal"));

    const auto undone = runCli({"image", "ppf", cue, ppf, "--undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_TRUE(testing::readBytes(bin) == before);
}

TEST_F(ImageCommands, OlderPpfsApplyAndUndoNeedsUndoData) {
    const std::string before = testing::readBytes(bin);
    const std::size_t at = raw(disc.lbaOf("DATA/LEVEL1.DAT"), 5);
    auto le = [](std::uint64_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += static_cast<char>(v >> (8 * i));
        return out;
    };
    // PPF2.txt: magic, method 1, description, the image's size, its block from 0x9320, records.
    const std::string two = (folder.path() / "two.ppf").string();
    testing::writeBytes(two, "PPF20\x01" + std::string(50, ' ') + le(before.size(), 4) + before.substr(0x9320, 1024) +
                                 le(at, 4) + "\x03" "two");
    // ppf.txt: magic, method 0, description, records.
    const std::string one = (folder.path() / "one.ppf").string();
    testing::writeBytes(one, "PPF10" + std::string(1, '\0') + std::string(50, ' ') + le(at + 3, 4) + "\x03" "one");

    const auto noUndo = runCli({"image", "ppf", cue, two, "--undo"});
    EXPECT_EQ(noUndo.status, 1);
    EXPECT_NE(noUndo.err.find("holds no undo data"), std::string::npos) << noUndo.err;
    EXPECT_TRUE(testing::readBytes(bin) == before);
    const auto dry = runCli({"image", "ppf", cue, two, "--dry-run"});
    EXPECT_NE(dry.out.find("written=no"), std::string::npos);
    EXPECT_TRUE(testing::readBytes(bin) == before);

    EXPECT_EQ(runCli({"image", "ppf", cue, two}).status, 0);
    const auto applied = runCli({"image", "ppf", cue, one, "--bin", "psx.bin"});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_NE(applied.out.find("version=1 bin=psx.bin records=1 bytes=3 undo=none"), std::string::npos) << applied.out;
    std::string after = before;
    after.replace(at, 6, "twoone");
    EXPECT_TRUE(testing::readBytes(bin) == after);
    EXPECT_NE(runCli({"image", "ppf", cue, one, "--bin", "other.bin"}).err.find("the cue names no file other.bin"),
              std::string::npos);
}

// Two patches of the same bytes: neither is applied over the other or taken
// back in its place, nor applied twice, unless --force.
TEST_F(ImageCommands, PpfWritesOnlyOverTheBytesItsUndoDataExpects) {
    const std::string before = testing::readBytes(bin);
    const std::string a = (folder.path() / "a.ppf").string(), b = (folder.path() / "b.ppf").string();
    ASSERT_EQ(runCli({"image", "patch", cue, "80011234", "--bytes", "aaaa", "--ppf", a}).status, 0);
    ASSERT_EQ(runCli({"image", "patch", cue, "80011234", "--bytes", "bbbb", "--ppf", b}).status, 0);
    ASSERT_EQ(runCli({"image", "ppf", cue, b}).status, 0);
    const std::string withB = testing::readBytes(bin);
    const std::string at = hex(raw(disc.lbaOf("SLUS_123.45") + 3, 0x234));
    for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"image", "ppf", cue, a, "--undo"}, "at " + at + " " + bin + " holds 0xbb, not 0xaa as the patch's new bytes say"},
             {{"image", "ppf", cue, a}, "at " + at + " " + bin + " holds 0xbb, not "},
             {{"image", "ppf", cue, b}, "it is applied already; nothing written (--force writes the patch anyway)"},
         }) {
        const auto run = runCli(args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_TRUE(testing::readBytes(bin) == withB);
        EXPECT_FALSE(std::filesystem::exists(bin + ".journal"));
    }
    const auto forced = runCli({"image", "ppf", cue, a, "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find("warning: at " + at), std::string::npos) << forced.err;
    ASSERT_EQ(runCli({"image", "ppf", cue, a, "--undo"}).status, 0);
    EXPECT_TRUE(testing::readBytes(bin) == before);
}

TEST_F(ImageCommands, APatchAcrossTwoBinsIsWrittenWholeButNeverAsAPpf) {
    // The boot executable's first loaded sector ends one.bin; the next starts two.bin.
    const std::uint32_t split = disc.lbaOf("SLUS_123.45") + 2;
    const std::string before = testing::readBytes(bin);
    const std::string one = (folder.path() / "one.bin").string(), two = (folder.path() / "two.bin").string();
    testing::writeBytes(one, before.substr(0, std::size_t{split} * 2352));
    testing::writeBytes(two, before.substr(std::size_t{split} * 2352));
    const std::string twoCue = (folder.path() / "two.cue").string();
    testing::writeBytes(twoCue, "FILE \"one.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                "FILE \"two.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n");
    const std::string ppf = (folder.path() / "across.ppf").string();
    const auto refused = runCli({"image", "patch", twoCue, "800107fe", "--bytes", "deadbeef", "--ppf", ppf});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("a PPF patches one file: nothing written"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(ppf));

    const auto patched = runCli({"image", "patch", twoCue, "800107fe", "--bytes", "deadbeef"});
    EXPECT_EQ(patched.status, 0) << patched.err;
    EXPECT_EQ(testing::readBytes(one).substr(raw(split - 1, 0x7fe), 2), "\xde\xad");
    EXPECT_EQ(testing::readBytes(two).substr(raw(0, 0), 2), "\xbe\xef");
    EXPECT_FALSE(std::filesystem::exists(one + ".journal") || std::filesystem::exists(two + ".journal"));
    EXPECT_EQ(runCli({"image", "verify", twoCue}).status, 0);
}

TEST_F(ImageCommands, PatchOfAForm2FileKeepsNoEdcAndRefusesABadSector) {
    std::string image = testing::readBytes(bin);
    const std::uint32_t movie = disc.lbaOf("DATA/MOVIE.STR");
    image.replace(std::size_t{movie} * 2352 + 0x92C, 4, std::string(4, '\0'));  // "no EDC"
    testing::writeBytes(bin, image);
    const auto run = runCli({"image", "patch", cue, "--file", "DATA/MOVIE.STR", "--offset", "914", "--bytes", "0102"});
    EXPECT_EQ(run.status, 0) << run.err;
    // 0x914 = 2324: the first byte of the second sector.
    EXPECT_EQ(run.out, "lba=" + std::to_string(movie + 1) + " bin=psx.bin raw=" + hex(raw(movie + 1, 0)) +
                           " old=4d4d new=0102\nsectors=1 bytes=2\n");
    const auto verify = runCli({"image", "verify", cue});
    EXPECT_EQ(verify.out, "sectors=" + std::to_string(disc.sectorCount()) + " bad=0 no_edc=1 audio=0\n");

    image = testing::readBytes(bin);
    const std::uint32_t level = disc.lbaOf("DATA/LEVEL1.DAT");
    image[std::size_t{level} * 2352 + 100] ^= 1;
    testing::writeBytes(bin, image);
    const auto refused = runCli({"image", "patch", cue, "--file", "DATA/LEVEL1.DAT", "--offset", "0", "--bytes", "00"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("sector " + std::to_string(level) + " is already bad (edc,ecc_p,ecc_q); --force"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(runCli({"image", "patch", cue, "--file", "DATA/LEVEL1.DAT", "--offset", "0", "--bytes", "00", "--force"}).status, 0);
}

TEST_F(ImageCommands, VerifyNamesBadSectorsAndRepairFixesCodesButNotDamage) {
    std::string image = testing::readBytes(bin);
    const std::uint32_t big = disc.lbaOf("DATA/BIG.BIN") + 4;
    const std::uint32_t level = disc.lbaOf("DATA/LEVEL1.DAT");
    image[std::size_t{big} * 2352 + 0x900] ^= 0x10;   // Q parity
    image[std::size_t{level} * 2352 + 13] ^= 0x01;    // header
    testing::writeBytes(bin, image);
    const auto verify = runCli({"image", "verify", cue});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.out, "lba=" + std::to_string(level) + " file=DATA/LEVEL1.DAT problems=header\n" +
                              "lba=" + std::to_string(big) + " file=DATA/BIG.BIN problems=ecc_q\n" +
                              "sectors=" + std::to_string(disc.sectorCount()) + " bad=2 no_edc=0 audio=0\n");
    const auto repair = runCli({"image", "repair", cue});
    EXPECT_EQ(repair.status, 1);
    EXPECT_EQ(repair.out, "lba=" + std::to_string(level) +
                              " file=DATA/LEVEL1.DAT damaged=header reason=\"its header is not that of its LBA, and the "
                              "codes of a Mode 2 sector do not cover the header\"\n" +
                              "lba=" + std::to_string(big) +
                              " file=DATA/BIG.BIN repaired=ecc_q how=corrected bytes=1\nrepaired=1 damaged=1\n");
    const std::string after = testing::readBytes(bin);
    EXPECT_EQ(after.compare(std::size_t{big} * 2352, 2352, disc.image(), std::size_t{big} * 2352, 2352), 0);
    EXPECT_EQ(after[std::size_t{level} * 2352 + 13], image[std::size_t{level} * 2352 + 13]);  // damage stays
}

// Damaged data is put back when the sector's ECC can, and otherwise left as
// it is and reported: new codes over damaged data would hide the damage.
TEST_F(ImageCommands, RepairPutsBackWhatTheEccCorrectsAndNeverRecodesDamage) {
    const std::string good = testing::readBytes(bin);
    const std::uint32_t level = disc.lbaOf("DATA/LEVEL1.DAT"), movie = disc.lbaOf("DATA/MOVIE.STR"),
                        big = disc.lbaOf("DATA/BIG.BIN");
    std::string image = good;
    image[raw(level, 100)] ^= 0x04;  // a byte of data: the ECC puts it back
    image[raw(level + 1, 7)] ^= 0x80;
    image[raw(level + 1, 0x7f0)] ^= 0x01;
    image[raw(movie, 7)] ^= 0x01;  // Form 2: an EDC alone
    for (std::uint32_t i = 0; i < 600; ++i) image[raw(big, 0x100 + i)] ^= 0x5a;  // beyond the ECC
    testing::writeBytes(bin, image);
    const auto repair = runCli({"image", "repair", cue});
    EXPECT_EQ(repair.status, 1);
    EXPECT_EQ(repair.out,
              "lba=" + std::to_string(level) + " file=DATA/LEVEL1.DAT repaired=edc,ecc_p,ecc_q how=corrected bytes=1\n" +
                  "lba=" + std::to_string(level + 1) +
                  " file=DATA/LEVEL1.DAT repaired=edc,ecc_p,ecc_q how=corrected bytes=2\n" + "lba=" +
                  std::to_string(movie) +
                  " file=DATA/MOVIE.STR damaged=edc reason=\"a Form 2 sector has an EDC alone, which tells that the "
                  "sector is wrong but not where\"\n" +
                  "lba=" + std::to_string(big) +
                  " file=DATA/BIG.BIN damaged=edc,ecc_p,ecc_q reason=\"more damage than its ECC can correct\"\n" +
                  "repaired=2 damaged=2\n");
    std::string expected = good;
    expected.replace(std::size_t{movie} * 2352, 2352, image, std::size_t{movie} * 2352, 2352);
    expected.replace(std::size_t{big} * 2352, 2352, image, std::size_t{big} * 2352, 2352);
    EXPECT_TRUE(testing::readBytes(bin) == expected);
    EXPECT_FALSE(std::filesystem::exists(bin + ".journal"));

    // A Form 1 sector whose mode byte became 1, in a bare image: never recoded as Mode 1.
    std::string bare = good;
    bare[std::size_t{level} * 2352 + 15] = 1;
    const std::string barePath = (folder.path() / "bare.bin").string();
    testing::writeBytes(barePath, bare);
    const auto mode = runCli({"image", "repair", barePath});
    EXPECT_EQ(mode.status, 1);
    EXPECT_EQ(mode.out, "lba=" + std::to_string(level) +
                            " file=DATA/LEVEL1.DAT damaged=edc,ecc_p,ecc_q reason=\"its mode byte says Mode 1, but its "
                            "codes check as Mode 2 Form 1: its header is damaged\"\nrepaired=0 damaged=1\n");
    EXPECT_TRUE(testing::readBytes(barePath) == bare);
}

TEST_F(ImageCommands, BareImagesOfEachSectorSize) {
    for (unsigned size : {2352u, 2336u, 2048u}) {
        const std::string path = (folder.path() / ("bare" + std::to_string(size) + ".img")).string();
        testing::writeBytes(path, disc.image(size));
        const auto run = runCli({"image", "ls", path, "DATA/LEVEL1.DAT"});
        EXPECT_EQ(run.status, 0) << size << run.err;
        EXPECT_NE(run.out.find("lba=" + std::to_string(disc.lbaOf("DATA/LEVEL1.DAT"))), std::string::npos);
    }
    const auto plain = runCli({"image", "verify", (folder.path() / "bare2048.img").string()});
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.out.find("note=\"2048-byte sectors hold no EDC or ECC: nothing to check\""), std::string::npos);
}

std::string le(std::uint64_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
}

// One rule for locate, at and patch: no answer outside a file's user data.
// A 2048-byte image keeps no Form 2 data; a Form 1 sector inside a Form 2
// file holds 2048 bytes of the 2324 its place in the file counts.
TEST_F(ImageCommands, NoAnswerOutsideAFilesUserData) {
    const std::uint32_t movie = disc.lbaOf("DATA/MOVIE.STR");
    const std::string iso = (folder.path() / "game.iso").string();
    testing::writeBytes(iso, disc.image(2048));
    std::string image = testing::readBytes(bin);
    auto* second = reinterpret_cast<std::uint8_t*>(&image[std::size_t{movie + 1} * 2352]);  // offsets 0x914-0x1227
    second[18] = second[22] = 0x08;
    writeSectorCodes(second, SectorForm::form1);
    testing::writeBytes(bin, image);
    const char* noForm2 = "a 2048-byte image keeps no Form 2 data";
    const char* form1 = "a Form 1 sector holds 2048 bytes";
    const std::vector<std::pair<std::vector<std::string>, const char*>> refused = {
        {{"image", "locate", iso, "80100010", "--file", "DATA/MOVIE.STR", "--load", "80100000"}, noForm2},
        {{"image", "patch", iso, "--file", "DATA/MOVIE.STR", "--offset", "10", "--bytes", "00"}, noForm2},
        {{"image", "locate", cue, "80101164", "--file", "DATA/MOVIE.STR", "--load", "80100000"}, form1},
        {{"image", "patch", cue, "--file", "DATA/MOVIE.STR", "--offset", "1164", "--bytes", "00"}, form1},
        {{"image", "patch", cue, "--file", "DATA/MOVIE.STR", "--offset", "1112", "--bytes", "000000"}, form1},
    };
    for (const auto& [args, message] : refused) {
        const auto run = runCli(args);
        EXPECT_EQ(run.status, 1) << args[1] << ' ' << args[2] << run.out;
        EXPECT_NE(run.err.find(message), std::string::npos) << args[1] << ' ' << args[2] << ": " << run.err;
    }
    // Inside the Form 1 sector's 2048 bytes: answered and patched alike.
    const std::string place = " lba=" + std::to_string(movie + 1) + " msf=00:02:" + std::to_string(movie + 1) +
                              " byte=0x10 raw=" + hex(raw(movie + 1, 0x10)) + " bin=psx.bin\n";
    EXPECT_EQ(runCli({"image", "locate", cue, "80100924", "--file", "DATA/MOVIE.STR", "--load", "80100000"}).out,
              "file=DATA/MOVIE.STR offset=0x924" + place);
    const auto patch = runCli({"image", "patch", cue, "--file", "DATA/MOVIE.STR", "--offset", "924", "--bytes", "01", "--dry-run"});
    EXPECT_EQ(patch.out, "lba=" + std::to_string(movie + 1) + " bin=psx.bin raw=" + hex(raw(movie + 1, 0x10)) +
                             " old=4d new=01\nsectors=1 bytes=1 written=no\n")
        << patch.err;
    // at gives no offset where locate gives none.
    const auto at = runCli({"image", "at", iso, hex(std::uint64_t{movie} * 2048 + 0x10)});
    EXPECT_EQ(at.status, 0) << at.err;
    EXPECT_NE(at.out.find(" file=DATA/MOVIE.STR"), std::string::npos) << at.out;
    EXPECT_EQ(at.out.find("offset="), std::string::npos) << at.out;
}

TEST_F(ImageCommands, AnAudioSectorsBytesAreItsData) {
    const std::uint32_t audio = disc.sectorCount();
    testing::writeBytes(bin, testing::readBytes(bin) + std::string(3 * 2352, '\x11'));
    testing::writeBytes(cue, "FILE \"psx.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    INDEX 01 00:00:" + std::to_string(audio) + "\n");
    const std::string position = hex(std::uint64_t{audio + 1} * 2352 + 0x92f);
    const auto bySector = runCli({"image", "at", cue, "--lba", std::to_string(audio + 1), "--byte", "92f"});
    EXPECT_EQ(bySector.status, 0) << bySector.err;
    EXPECT_EQ(bySector.out, "bin=psx.bin raw=" + position + " lba=" + std::to_string(audio + 1) + " msf=00:02:" +
                                std::to_string(audio + 1) + " part=audio byte=0x92f file=none\n");
    EXPECT_EQ(runCli({"image", "at", cue, position}).out, bySector.out);
    const auto beyond = runCli({"image", "at", cue, "--lba", std::to_string(audio + 1), "--byte", "930"});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.err.find("holds 2352 bytes of user data"), std::string::npos) << beyond.err;
}

// A cue of a data track and audio tracks in WAVE and MP3 files: the WAVE
// file's "data" chunk (RIFF) holds 2352 bytes a sector; an MP3's length is
// not read, and its tracks come last.
TEST_F(ImageCommands, ACueWithAudioFilesOpensItsDataTrack) {
    const std::uint32_t song = disc.sectorCount();
    const std::string pcm = std::string(2352, '\x21') + std::string(2352, '\x22');
    const std::string chunks = "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(44100, 4) + le(176400, 4) + le(4, 2) +
                               le(16, 2) + "LIST" + le(4, 4) + "INFO" + "data" + le(pcm.size(), 4) + pcm;
    testing::writeBytes((folder.path() / "song.wav").string(), "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks);
    testing::writeBytes((folder.path() / "outro.mp3").string(), "ID3 and then some frames");
    testing::writeBytes(cue, "FILE \"psx.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                             "FILE \"song.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                             "FILE \"outro.mp3\" MP3\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
    const auto ls = runCli({"image", "ls", cue, "DATA/LEVEL1.DAT"});
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_NE(ls.out.find("path=DATA/LEVEL1.DAT lba="), std::string::npos);
    const auto patch = runCli({"image", "patch", cue, "--file", "DATA/LEVEL1.DAT", "--offset", "0", "--bytes", "00"});
    EXPECT_EQ(patch.status, 0) << patch.err;
    EXPECT_EQ(testing::readBytes(bin)[raw(disc.lbaOf("DATA/LEVEL1.DAT"), 0)], '\0');
    // The data chunk starts at byte 56: 12 of RIFF, 24 of fmt, 12 of LIST, 8 of its header.
    const auto at = runCli({"image", "at", cue, "--lba", std::to_string(song + 1), "--byte", "4"});
    EXPECT_EQ(at.out, "bin=song.wav raw=" + hex(56 + 2352 + 4) + " lba=" + std::to_string(song + 1) + " msf=00:02:" +
                          std::to_string(song + 1) + " part=audio byte=0x4 file=none\n")
        << at.err;
    const auto mp3 = runCli({"image", "at", cue, "--lba", std::to_string(song + 2)});
    EXPECT_EQ(mp3.status, 1);
    EXPECT_NE(mp3.err.find("outro.mp3 is MP3 audio, whose length is not read"), std::string::npos) << mp3.err;
}

// The BIOS loads a boot file without "PS-X EXE" by its header: so do locate
// and patch, with header's warning, as disc --exe does.
TEST_F(ImageCommands, ABootExeWithoutItsIdentifierLoadsByItsHeaderWithAWarning) {
    testing::IsoBuilder bare;
    std::string exe = testing::psxExe(0x80010000, 0x2000, 0x1000);
    exe.replace(0, 8, std::string(8, '\0'));
    bare.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
    bare.file("SLUS_123.45", exe);
    const std::string iso = (folder.path() / "bare.iso").string();
    testing::writeBytes(iso, bare.image(2048));
    const char* warning = "warning: SLUS_123.45: no \"PS-X EXE\" at offset 0; the BIOS loads it";
    const auto locate = runCli({"image", "locate", iso, "80011234"});
    EXPECT_EQ(locate.status, 0) << locate.err;
    EXPECT_EQ(locate.out.substr(0, 32), "file=SLUS_123.45 offset=0x1a34 l");
    EXPECT_NE(locate.err.find(warning), std::string::npos) << locate.err;
    const auto patch = runCli({"image", "patch", iso, "80011234", "--bytes", "00", "--dry-run"});
    EXPECT_EQ(patch.status, 0) << patch.err;
    EXPECT_NE(patch.err.find(warning), std::string::npos) << patch.err;
    const std::string file = (folder.path() / "SLUS_123.45").string();
    testing::writeBytes(file, exe);
    const auto disc = runCli({"disc", "80011234", "--lba", "24", "--exe", file});
    EXPECT_EQ(disc.out, "file=0x1a34 lba=27 raw=0xfa5c\n");
    EXPECT_NE(disc.err.find("no \"PS-X EXE\" at offset 0; the BIOS loads it"), std::string::npos) << disc.err;
}

// Names and a BOOT line made of escape sequences: ESC, CSI as a C1 character
// (U+009B, c2 9b) and as a lone byte (9b).
TEST_F(ImageCommands, DiscTextReachesTheTerminalEscaped) {
    testing::IsoBuilder odd;
    odd.file("SYSTEM.CNF", "BOOT = cdrom:\\\x1b[2JGONE.EXE;1\r\n");
    odd.file("E\x1b[2J.DAT", "x");
    odd.file("C1\xc2\x9b" "1m.DAT", "x");
    odd.file("RAW\x9b" "1m.DAT", "x");
    const std::string iso = (folder.path() / "odd.iso").string();
    testing::writeBytes(iso, odd.image(2048));
    auto printable = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F); });
    };
    const auto plain = runCli({"image", "ls", iso});
    EXPECT_TRUE(printable(plain.out)) << plain.out;
    EXPECT_NE(plain.out.find("path=\"E\\x1b[2J.DAT\""), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("path=\"C1\\xc2\\x9b1m.DAT\""), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("path=\"RAW\\x9b1m.DAT\""), std::string::npos) << plain.out;
    const auto tsv = runCli({"--format", "tsv", "image", "ls", iso});
    EXPECT_TRUE(printable(tsv.out)) << tsv.out;
    EXPECT_NE(tsv.out.find("\nE\\x1b[2J.DAT\t"), std::string::npos) << tsv.out;
    const auto boot = runCli({"image", "locate", iso, "80010000"});
    EXPECT_EQ(boot.status, 1);
    EXPECT_TRUE(printable(boot.err)) << boot.err;
    EXPECT_NE(boot.err.find("no boot executable: \\\\x1b[2JGONE.EXE;1"), std::string::npos) << boot.err;
    const auto refused = runCli({"image", "locate", iso, "--file", "RAW\x9b" "1m.DAT", "8001\x1b[2J"});
    EXPECT_TRUE(printable(refused.err)) << refused.err;
    // A symbol file's line quoted in its remark.
    const std::string symbols = (folder.path() / "odd_symbols.txt").string();
    testing::writeBytes(symbols, "main = 0x80011200;\nfunc_\x1b[2J = 0x80011300;\n");
    const auto named = runCli({"image", "locate", cue, "--symbols", symbols, "80011234"});
    EXPECT_TRUE(printable(named.err)) << named.err;
    EXPECT_NE(named.err.find("\"func_\\x1b[2J\" is not a name"), std::string::npos) << named.err;
    // A .bin named by a cue, in the message about its journal (DEL: Windows
    // names hold no control bytes below 20h).
    testing::writeBytes((folder.path() / "g\x7f.bin").string(), disc.image());
    testing::writeBytes((folder.path() / "g\x7f.bin.journal").string(), "cut short");
    const std::string namedCue = (folder.path() / "named.cue").string();
    testing::writeBytes(namedCue, "FILE \"g\x7f.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const auto journal = runCli({"image", "ls", namedCue});
    EXPECT_EQ(journal.status, 0) << journal.err;
    EXPECT_TRUE(printable(journal.err)) << journal.err;
    EXPECT_NE(journal.err.find("g\\x7f.bin.journal, a journal cut short"), std::string::npos) << journal.err;
}

struct BadInput {
    const char* name;
    std::string bytes;  // of the file given
    const char* message;
};

TEST_F(ImageCommands, BadInputsAreNamed) {
    std::string outside = disc.image(2048);
    outside[16 * 2048 + 156 + 2] = 0x70;  // the root directory's LBA, far past the end
    const std::vector<BadInput> table = {
        {"empty.bin", "", "empty file, not a disc image"},
        {"cut.bin", disc.image().substr(0, 20 * 2352 + 100), "not a whole number of 2352-byte sectors"},
        {"text.img", std::string(40000, 'x'), "not a disc image: expected a .cue sheet, or a volume descriptor"},
        {"missing.cue", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
         "cannot open gone.bin, named by the cue"},
        {"audio.cue", "FILE \"psx.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "no data track (audio tracks only)"},
        {"outside.iso", outside, "points outside the image"},
    };
    for (const BadInput& bad : table) {
        const std::string path = (folder.path() / bad.name).string();
        testing::writeBytes(path, bad.bytes);
        const auto run = runCli({"image", "ls", path});
        EXPECT_EQ(run.status, 1) << bad.name;
        EXPECT_NE(run.err.find(bad.message), std::string::npos) << bad.name << ": " << run.err;
    }
}

}  // namespace
}  // namespace tollivan
