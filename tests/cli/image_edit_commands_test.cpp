// tollivan-cli image extract and replace through runCli, on discs made here
// (tests/support/disc_image_builder.h): what they write, what they print and
// what they refuse; a record renamed to leave the output folder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::hex;
using testing::runCli;

// Fixture rebuilt for every test: a 2352-byte image named game.bin in a fresh temp folder, holding
// SYSTEM.CNF, MAIN.EXE, the DATA folder with LEVEL1.DAT (two sectors), MOVIE.STR (two Form 2
// sectors) and LAST.DAT. `disc` stays available so tests can ask for LBAs and sector counts, or
// for a 2048-byte image of the same layout.
class ImageEdit : public ::testing::Test {
protected:
    void SetUp() override {
        // 25 bytes long, which is the first term of the byte total expected from extract --all.
        disc.file("SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\n");
        disc.file("MAIN.EXE", testing::psxExe(0x80010000, 0x1800, 0));
        disc.dir("DATA");
        disc.file("DATA/LEVEL1.DAT", std::string(3000, 'L'));
        // The trailing true makes the file Form 2, so its 4648 bytes fill exactly two sectors of
        // 2324.
        disc.file("DATA/MOVIE.STR", std::string(2 * 2324, 'M'), true);
        disc.file("DATA/LAST.DAT", std::string(100, 'Z'));
        bin = path("game.bin");
        // The image is written once here, so any test that edits `bin` starts from these bytes and
        // no other test sees its changes.
        testing::writeBytes(bin, disc.image());
    }
    // Every output path goes under the temp folder, so the tests never write outside it.
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    testing::TempFolder folder{"image-edit"};
    testing::IsoBuilder disc;
    std::string bin;
};

TEST_F(ImageEdit, ExtractWritesAFileOrTheTreeAndNeverOverAFile) {
    // The lower-case name still finds the file, and the output reports the name as the disc spells
    // it.
    const auto one = runCli({"image", "extract", bin, "data/level1.dat", "--out", path("l.dat")});
    EXPECT_EQ(one.status, 0) << one.err;
    // out= as given (quoted where the name needs it, as on Windows).
    EXPECT_EQ(one.out.substr(0, 25), "path=DATA/LEVEL1.DAT out=");
    EXPECT_NE(one.out.find("l.dat"), std::string::npos) << one.out;
    // " bytes=3000\n" is 12 characters, so comparing the last 12 characters checks the reported
    // size whatever the quoted out= path looks like.
    EXPECT_EQ(one.out.substr(one.out.size() - 12), " bytes=3000\n") << one.out;
    EXPECT_TRUE(testing::readBytes(path("l.dat")) == std::string(3000, 'L'));
    // Extracting to a path that already exists, without --force, fails with status 1.
    const auto again = runCli({"image", "extract", bin, "DATA/LEVEL1.DAT", "--out", path("l.dat")});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists; --force"), std::string::npos) << again.err;
    // With --force the 3000-byte file gives way to LAST.DAT's 100 bytes, and the next check shows
    // it was cut to 100 bytes rather than partly overwritten.
    EXPECT_EQ(runCli({"image", "extract", bin, "DATA/LAST.DAT", "--out", path("l.dat"), "--force"}).status, 0);
    EXPECT_EQ(testing::readBytes(path("l.dat")), std::string(100, 'Z'));
    // Form 2: 2324 bytes a sector; --raw: whole sectors, as the image holds them.
    EXPECT_EQ(runCli({"image", "extract", bin, "DATA/MOVIE.STR", "--out", path("m.str")}).status, 0);
    EXPECT_EQ(testing::readBytes(path("m.str")), std::string(2 * 2324, 'M'));
    EXPECT_EQ(runCli({"image", "extract", bin, "DATA/MOVIE.STR", "--raw", "--out", path("m.raw")}).status, 0);
    // Raw output is the file's two sectors copied from the image: from LBA × 2352 for 2 × 2352
    // bytes, sync, headers and error codes included.
    EXPECT_EQ(testing::readBytes(path("m.raw")), disc.image().substr(disc.lbaOf("DATA/MOVIE.STR") * 2352u, 2 * 2352));

    const auto all = runCli({"image", "extract", bin, "--all", path("tree")});
    EXPECT_EQ(all.status, 0) << all.err;
    // Five files and one folder; bytes = 25 + 0x2000 (MAIN.EXE as extracted) + 3000 + 4648 + 100 =
    // 15965.
    EXPECT_EQ(all.out, "files=5 dirs=1 bytes=" + std::to_string(25 + 0x2000 + 3000 + 2 * 2324 + 100) + "\n");
    EXPECT_TRUE(testing::readBytes(path("tree/DATA/LEVEL1.DAT")) == std::string(3000, 'L'));
    EXPECT_TRUE(testing::readBytes(path("tree/MAIN.EXE")) == testing::psxExe(0x80010000, 0x1800, 0));
    // Every name is checked before anything is written.
    testing::writeBytes(path("tree/MAIN.EXE"), "mine");
    std::filesystem::remove(path("tree/SYSTEM.CNF"));
    const auto refused = runCli({"image", "extract", bin, "--all", path("tree")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(" exists; --force writes over it; nothing written"), std::string::npos) << refused.err;
    // SYSTEM.CNF staying absent shows the refusal came before any file was written, not only
    // before MAIN.EXE.
    EXPECT_FALSE(std::filesystem::exists(path("tree/SYSTEM.CNF")));
    const auto forced = runCli({"image", "extract", bin, "--all", path("tree"), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // --force puts the disc's MAIN.EXE back over the planted four bytes.
    EXPECT_TRUE(testing::readBytes(path("tree/MAIN.EXE")) == testing::psxExe(0x80010000, 0x1800, 0));
}

// A record of the root renamed "../ESCAPED" (as long as "SYSTEM.CNF"), one naming a
// drive: refused with the record's LBA, nothing written anywhere.
TEST_F(ImageEdit, ANameFromTheDiscNeverLeavesTheOutputFolder) {
    // "../ESCAPED;1" is 12 bytes, as long as "SYSTEM.CNF;1"; "C:ESCAPED;1" is 11 and is padded
    // with one NUL below.
    for (const std::string& name : {std::string("../ESCAPED;1"), std::string("C:ESCAPED;1")}) {
        // A 2048-byte image, so the record is found and edited with plain string operations, with
        // no sector codes to keep in step.
        std::string iso = disc.image(2048);
        const std::size_t at = iso.find("SYSTEM.CNF;1");
        ASSERT_NE(at, std::string::npos);
        // The byte just before the identifier is the record's name-length byte, set to the new
        // name's length (12, then 11).
        iso[at - 1] = static_cast<char>(name.size());
        // Exactly 12 bytes are replaced, so the record's size and everything after it stay where
        // they were.
        iso.replace(at, 12, name + std::string(12 - name.size(), '\0'));
        testing::writeBytes(path("bad.iso"), iso);
        // The target is out/inner, so "../ESCAPED" would land at out/ESCAPED, which the check
        // below looks for.
        std::filesystem::create_directories(path("out/inner"));
        const auto run = runCli({"image", "extract", path("bad.iso"), "--all", path("out/inner")});
        EXPECT_EQ(run.status, 1) << name;
        // Only the name was changed, so the record still points at SYSTEM.CNF's extent, and the
        // error names that LBA.
        EXPECT_NE(run.err.find("the record of LBA " + std::to_string(disc.lbaOf("SYSTEM.CNF"))), std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(path("out/ESCAPED")));
        // An empty out/inner shows the other, valid files were not written either.
        EXPECT_TRUE(std::filesystem::is_empty(path("out/inner"))) << name;
    }
}

TEST_F(ImageEdit, ReplacePrintsWhatItWritesAndADryRunOrAPatchLeavesTheImage) {
    const std::string original = testing::readBytes(bin);
    // LEVEL1.DAT's extent and the DATA folder's sector, the one that holds its record.
    const std::uint32_t level = disc.lbaOf("DATA/LEVEL1.DAT"), dir = disc.lbaOf("DATA");
    // 5000 bytes need ceil(5000 / 2048) = 3 sectors, where the old 3000 bytes took 2.
    testing::writeBytes(path("new.dat"), std::string(5000, 'N'));
    const auto dry = runCli({"image", "replace", bin, "DATA/LEVEL1.DAT", path("new.dat"), "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // Three sectors are needed and two held: it moves to the end of the track.
    const std::uint32_t end = disc.sectorCount();
    // Each line gives the sector's LBA, its count, its role and its byte offset in the 2352-byte
    // .bin (LBA × 2352): the primary descriptor at 16, the DATA folder, the two freed sectors and
    // the three new ones.
    const std::string expected =
        "lba=16 sectors=1 what=descriptor bin=game.bin raw=" + hex(16 * 2352) + "\n" +
        "lba=" + std::to_string(dir) + " sectors=1 what=directory bin=game.bin raw=" + hex(dir * 2352u) + "\n" +
        "lba=" + std::to_string(level) + " sectors=2 what=freed bin=game.bin raw=" + hex(level * 2352u) + "\n" +
        "lba=" + std::to_string(end) + " sectors=3 what=data bin=game.bin raw=" + hex(end * 2352u) + "\n";
    EXPECT_EQ(dry.out.substr(0, expected.size()), expected) << dry.out;
    EXPECT_NE(dry.out.find("field=extent old=" + std::to_string(level) + " new=" + std::to_string(end) + "\n"),
              std::string::npos);
    EXPECT_NE(dry.out.find("field=data_length old=3000 new=5000\n"), std::string::npos);
    // Byte 0x50 of the descriptor at LBA 16 is the volume size; appending three sectors takes it
    // from end to end + 3.
    EXPECT_NE(dry.out.find("lba=16 byte=0x50 field=volume_space_size old=" + std::to_string(end) + " new=" +
                           std::to_string(end + 3) + "\n"),
              std::string::npos);
    EXPECT_NE(dry.out.find("placement=track_end old_lba=" + std::to_string(level) + " new_lba=" + std::to_string(end) +
                           " old_sectors=2 new_sectors=3 appended=3 written=no\n"),
              std::string::npos);
    // A dry run leaves every byte of the image as it was.
    EXPECT_EQ(testing::readBytes(bin), original);
    // A PPF cannot grow the image; what fits goes into one.
    const auto grow = runCli({"image", "replace", bin, "DATA/LEVEL1.DAT", path("new.dat"), "--ppf", path("p.ppf")});
    EXPECT_EQ(grow.status, 1);
    EXPECT_NE(grow.err.find("must grow by 3 sectors"), std::string::npos) << grow.err;
    EXPECT_FALSE(std::filesystem::exists(path("p.ppf")));
    testing::writeBytes(path("small.dat"), std::string(10, 'S'));
    // Ten bytes fit in the file's first sector, so no growth is needed and the change goes into
    // p.ppf while game.bin stays as it was.
    EXPECT_EQ(runCli({"image", "replace", bin, "DATA/LEVEL1.DAT", path("small.dat"), "--ppf", path("p.ppf")}).status, 0);
    EXPECT_EQ(testing::readBytes(bin), original);
    // Applying the patch with the ppf command is what finally changes the image.
    EXPECT_EQ(runCli({"image", "ppf", bin, path("p.ppf")}).status, 0);
    const auto read = runCli({"image", "extract", bin, "DATA/LEVEL1.DAT", "--out", path("back.dat")});
    EXPECT_EQ(testing::readBytes(path("back.dat")), std::string(10, 'S')) << read.err;
    // --expect-size guards against replacing another version of the file.
    const auto expect = runCli({"image", "replace", bin, "DATA/LEVEL1.DAT", path("new.dat"), "--expect-size", "3000"});
    EXPECT_EQ(expect.status, 1);
    EXPECT_NE(expect.err.find("has 10 bytes, not the expected 3000"), std::string::npos) << expect.err;
    // The right size lets the 5000-byte replacement through, written straight to the image.
    EXPECT_EQ(runCli({"image", "replace", bin, "DATA/LEVEL1.DAT", path("new.dat"), "--expect-size", "10"}).status, 0);
    EXPECT_EQ(runCli({"image", "verify", bin}).status, 0);
    EXPECT_EQ(runCli({"image", "extract", bin, "DATA/LEVEL1.DAT", "--out", path("n.dat")}).status, 0);
    EXPECT_EQ(testing::readBytes(path("n.dat")), std::string(5000, 'N'));
    // A finished run leaves no .journal file beside the image.
    EXPECT_FALSE(std::filesystem::exists(bin + ".journal"));
}

// A single-file rip: the data track and an audio track with its pregap in
// one .bin. A file that must grow past the data track moves the audio back
// with --rewrite-cue, and the sheet with it (the two files replaced while the
// image's own files were open: Windows refuses that unless they are closed).
TEST_F(ImageEdit, RewriteCueMovesTheAudioTrackBehindAGrowingDataTrack) {
    // The .bin becomes the data track followed by 30 sectors of audio.
    const std::string data = testing::readBytes(bin), audio(30 * 2352, 'A');
    testing::writeBytes(bin, data + audio);
    // `end` is the data track's length in sectors, which is also the LBA where the audio's pregap
    // begins.
    const std::size_t end = data.size() / 2352;
    // Frames to MM:SS:FF at 75 frames a second and 4500 a minute; 160 frames give 00:02:10.
    auto time = [](std::size_t frames) {
        char text[64];
        std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu", frames / 4500, frames / 75 % 60, frames % 75);
        return std::string(text);
    };
    // The sheet puts track 2's INDEX 00 at end + moved and its INDEX 01 ten sectors later; moved
    // is 0 before the edit and 3 after.
    auto sheet = [&](std::size_t moved) {
        return "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n"
               "    INDEX 00 " + time(end + moved) + "\r\n    INDEX 01 " + time(end + moved + 10) + "\r\n";
    };
    const std::string cue = path("game.cue");
    testing::writeBytes(cue, sheet(0));
    testing::writeBytes(path("new.dat"), std::string(5000, 'N'));
    // Without --rewrite-cue, growing the data track over the audio is refused, and the error
    // points to the flag.
    const auto refused = runCli({"image", "replace", cue, "DATA/LEVEL1.DAT", path("new.dat")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("(--rewrite-cue moves track 2 and the tracks after it"), std::string::npos) << refused.err;
    const auto run = runCli({"image", "replace", cue, "DATA/LEVEL1.DAT", path("new.dat"), "--rewrite-cue"});
    ASSERT_EQ(run.status, 0) << run.err;
    // INDEX 01 moves from end + 10 to end + 13, three sectors later, by exactly the data track's
    // growth.
    EXPECT_NE(run.out.find("track=2 old_lba=" + std::to_string(end + 10) + " new_lba=" + std::to_string(end + 13) +
                           " bin=game.bin\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(testing::readBytes(cue), sheet(3));
    const std::string now = testing::readBytes(bin);
    // The .bin grows by exactly the three new data sectors, and the audio at its end keeps its
    // bytes.
    ASSERT_EQ(now.size(), data.size() + 3 * 2352 + audio.size());
    EXPECT_TRUE(now.substr(now.size() - audio.size()) == audio);
    EXPECT_EQ(runCli({"image", "extract", cue, "DATA/LEVEL1.DAT", "--out", path("back.dat")}).status, 0);
    EXPECT_EQ(testing::readBytes(path("back.dat")), std::string(5000, 'N'));
    EXPECT_EQ(runCli({"image", "verify", cue}).status, 0);
    // None of the temporary or journal files for the .bin or the cue remain after the run.
    for (const char* left : {"game.bin.new", "game.cue.new", "game.bin.journal", "game.cue.journal"})
        EXPECT_FALSE(std::filesystem::exists(path(left))) << left;
}

// An insert written as a PPF, applied, gives the image a direct insert
// gives; an entry that needs the image to grow cannot be a PPF.
TEST_F(ImageEdit, AnInsertAsAPatchIsTheInsertItself) {
    testing::writeBytes(path("small.dat"), std::string(10, 'S'));
    // Shrinking LEVEL1.DAT from 2 sectors to 1 frees a sector for the insert below.
    ASSERT_EQ(runCli({"image", "replace", bin, "DATA/LEVEL1.DAT", path("small.dat")}).status, 0);  // a sector freed
    const std::string twin = path("twin.bin"), before = testing::readBytes(bin);
    // twin.bin gets the direct insert and game.bin gets the patch; the two must end up byte for
    // byte equal.
    testing::writeBytes(twin, before);
    testing::writeBytes(path("new.dat"), std::string(700, 'W'));
    ASSERT_EQ(runCli({"image", "insert", twin, "DATA/NEW.DAT", path("new.dat")}).status, 0);
    // 700 bytes need one sector, so the insert can reuse the freed gap without growing the image,
    // and a PPF can hold it.
    const auto patch = runCli({"image", "insert", bin, "DATA/NEW.DAT", path("new.dat"), "--ppf", path("new.ppf")});
    ASSERT_EQ(patch.status, 0) << patch.err;
    EXPECT_NE(patch.out.find("placement=gap written=no ppf="), std::string::npos) << patch.out;
    EXPECT_EQ(testing::readBytes(bin), before);
    ASSERT_EQ(runCli({"image", "ppf", bin, path("new.ppf")}).status, 0);
    EXPECT_TRUE(testing::readBytes(bin) == testing::readBytes(twin));
    // A new folder needs the image to grow, so the PPF is refused and no dir.ppf is created.
    const auto grow = runCli({"image", "mkdir", bin, "DATA/MORE", "--ppf", path("dir.ppf")});
    EXPECT_EQ(grow.status, 1);
    EXPECT_NE(grow.err.find("must grow by"), std::string::npos) << grow.err;
    EXPECT_FALSE(std::filesystem::exists(path("dir.ppf")));
}

// MAIN.EXE keeps LEVEL1.DAT's LBA and size at 0x80010100: lbarefs lists the
// pair, and replace --update-refs rewrites both after the file moves.
TEST_F(ImageEdit, LbaRefsFindsATableAndReplaceRewritesIt) {
    const std::uint32_t level = disc.lbaOf("DATA/LEVEL1.DAT");
    std::string exe = testing::psxExe(0x80010000, 0x1800, 0);
    // Writes v as four little-endian bytes at offset `at` of the executable.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[at + i] = static_cast<char>(v >> (8 * i));
    };
    // lbarefs reports offset 0x900 as address 0x80010100: the LBA of LEVEL1.DAT, followed by its
    // size at 0x904.
    put(0x900, level);
    put(0x904, 3000);
    put(0x908, 0x00FF00FF);  // a word of nothing
    // A second disc with the same file sizes as the fixture's, so every LBA matches; only
    // MAIN.EXE's bytes differ.
    testing::IsoBuilder planted;  // the same layout, the table in the executable
    planted.file("SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\n");
    planted.file("MAIN.EXE", exe);
    planted.dir("DATA");
    planted.file("DATA/LEVEL1.DAT", std::string(3000, 'L'));
    planted.file("DATA/MOVIE.STR", std::string(2 * 2324, 'M'), true);
    planted.file("DATA/LAST.DAT", std::string(100, 'Z'));
    testing::writeBytes(bin, planted.image());
    // The same layout makes the LBAs agree, so `level` and disc.sectorCount() still apply to this
    // image.
    ASSERT_EQ(planted.lbaOf("DATA/LEVEL1.DAT"), level);

    const auto refs = runCli({"image", "lbarefs", bin});
    EXPECT_EQ(refs.status, 0) << refs.err;
    // The listing pairs the LBA word with the byte count next to it and names the file that the
    // LBA belongs to.
    EXPECT_NE(refs.out.find("offset=0x900 address=0x80010100 bits=32 encoding=lba value=" + std::to_string(level) +
                            " file=DATA/LEVEL1.DAT pair=bytes pair_offset=0x904\n"),
              std::string::npos)
        << refs.out;
    const std::string before = testing::readBytes(bin);
    testing::writeBytes(path("new.dat"), std::string(5000, 'N'));
    // 80010108 holds the filler word, not LEVEL1.DAT's LBA, so the run is refused and the image is
    // not touched.
    const auto wrong = runCli({"image", "replace", bin, "DATA/LEVEL1.DAT", path("new.dat"), "--update-refs", "80010108"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("the word at 80010108 holds"), std::string::npos) << wrong.err;
    EXPECT_TRUE(testing::readBytes(bin) == before);
    const auto run = runCli({"image", "replace", bin, "DATA/LEVEL1.DAT", path("new.dat"), "--update-refs", "80010100"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The grown file moves to the end of the image; the layouts match, so the fixture's sector
    // count is that LBA.
    const std::uint32_t moved = disc.sectorCount();
    EXPECT_NE(run.out.find("field=reference old=" + std::to_string(level) + " new=" + std::to_string(moved) + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("field=reference old=3000 new=5000\n"), std::string::npos) << run.out;
    EXPECT_EQ(runCli({"image", "extract", bin, "MAIN.EXE", "--out", path("main.exe")}).status, 0);
    const std::string table = testing::readBytes(path("main.exe")).substr(0x900, 8);
    // The table now holds the new LBA, then 5000 = 0x1388 as the little-endian bytes 88 13 00 00.
    EXPECT_EQ(table, std::string(reinterpret_cast<const char*>(&moved), 4) + std::string("\x88\x13\0\0", 4));
    EXPECT_EQ(runCli({"image", "verify", bin}).status, 0);
}

}  // namespace
}  // namespace tollivan
