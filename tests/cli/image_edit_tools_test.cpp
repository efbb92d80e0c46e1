// image replace checked by independent programs from Debian: iso-read and
// xorriso -osirrox take every file out byte for byte, iso-info -l shows the
// new extents, pycdlib (python3-pycdlib) opens the result, bchunk turns a
// 2352-byte image into the 2048-byte one they read; on genisoimage's images
// and on this project's, in a loop of random sizes and files. Native builds
// only (scripts/setup.sh installs the programs).
#ifndef _WIN32
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "core/disc/sector_codes.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;

using testing::shellOutput;

std::string randomBytes(std::mt19937& random, std::size_t size) {
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// Every file under `folder`, by its path there.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file()) out[fs::relative(item.path(), folder).generic_string()] = testing::readBytes(item.path().string());
    return out;
}

// pycdlib (Debian's python3) takes every file of an ISO 9660 image out into `folder`.
// With a third argument, the Joliet tree's.
const char* const pycdlibExtract =
    "import os, sys, pycdlib\n"
    "iso = pycdlib.PyCdlib(); iso.open(sys.argv[1])\n"
    "tree = 'joliet_path' if len(sys.argv) > 3 else 'iso_path'\n"
    "for root, dirs, files in iso.walk(**{tree: '/'}):\n"
    "    for name in files:\n"
    "        path = root.rstrip('/') + '/' + name\n"
    "        out = os.path.join(sys.argv[2], path.lstrip('/').split(';')[0])\n"
    "        os.makedirs(os.path.dirname(out), exist_ok=True)\n"
    "        iso.get_file_from_iso(out, **{tree: path})\n";

class ImageEditTools : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }

    // The files of `iso` as xorriso, pycdlib and iso-read see them, each against `expected`.
    void expectOracles(const std::string& iso, const std::map<std::string, std::string>& expected, const std::string& where) {
        fs::remove_all(path("xo"));
        fs::remove_all(path("py"));
        const std::string xo = shellOutput("xorriso -indev " + iso + " -osirrox on -extract / " + path("xo"));
        EXPECT_TRUE(filesUnder(path("xo")) == expected) << where << " xorriso " << xo;
        testing::writeBytes(path("extract.py"), pycdlibExtract);
        const std::string py = shellOutput("/usr/bin/python3 " + path("extract.py") + " " + iso + " " + path("py"));
        EXPECT_TRUE(filesUnder(path("py")) == expected) << where << " pycdlib " << py;
        for (const auto& [file, bytes] : expected) {
            shellOutput("iso-read -i " + iso + " -e '/" + file + ";1' -o " + path("one"));
            EXPECT_TRUE(testing::readBytes(path("one")) == bytes) << where << " iso-read " << file;
        }
    }

    testing::TempFolder folder{"image-edit-tools"};
};

// genisoimage's image with Joliet: a directory of two sectors, files shrunk,
// kept, grown in place of the padding at its end and moved past the next file.
TEST_F(ImageEditTools, ReplacedFilesOfAGenisoimageImageReadTheSameEverywhere) {
    std::mt19937 random(11);
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 70; ++i) expected["SUB/F" + std::to_string(100 + i) + ".BIN"] = randomBytes(random, 100 + i);
    expected["TOP.TXT"] = randomBytes(random, 3000);
    expected["MID.DAT"] = randomBytes(random, 5000);
    expected["ZZZ.DAT"] = randomBytes(random, 2048);
    for (const auto& [file, bytes] : expected) {
        fs::create_directories(fs::path(path("src/" + file)).parent_path());
        testing::writeBytes(path("src/" + file), bytes);
    }
    shellOutput("genisoimage -quiet -J -o " + path("g.iso") + " " + path("src"));
    // SUB's 70 records take two sectors.
    const auto dir = testing::runCli({"image", "ls", path("g.iso")});
    ASSERT_NE(dir.out.find(" size=4096 sectors=2 kind=dir"), std::string::npos) << dir.out << dir.err;

    struct Step {
        const char* file;
        std::size_t size;
    };
    for (const Step& step : {Step{"TOP.TXT", 10}, Step{"MID.DAT", 5000}, Step{"TOP.TXT", 9000},
                             Step{"SUB/F169.BIN", 7000}, Step{"ZZZ.DAT", 30000}}) {
        const std::string bytes = randomBytes(random, step.size);
        testing::writeBytes(path("new"), bytes);
        const auto run = testing::runCli({"image", "replace", path("g.iso"), step.file, path("new")});
        ASSERT_EQ(run.status, 0) << step.file << run.err;
        expected[step.file] = bytes;
        // iso-info -l lists the new extent.
        const std::string line = run.out.substr(run.out.rfind("new_lba=") + 8);
        const std::string lba = line.substr(0, line.find(' '));
        const std::string name = std::string(step.file).substr(std::string(step.file).rfind('/') + 1);
        const std::string listing = shellOutput("iso-info --no-header -l " + path("g.iso"));
        EXPECT_NE(listing.find(std::string(7 - lba.size(), ' ') + lba + "]" +
                               std::string(10 - std::to_string(step.size).size(), ' ') + std::to_string(step.size)),
                  std::string::npos)
            << step.file << "\n" << listing;
    }
    expectOracles(path("g.iso"), expected, "genisoimage");
    // Joliet's records of the files follow the primary ones.
    fs::remove_all(path("joliet"));
    const std::string py = shellOutput("/usr/bin/python3 " + path("extract.py") + " " + path("g.iso") + " " + path("joliet") + " joliet");
    EXPECT_TRUE(filesUnder(path("joliet")) == expected) << py;
    EXPECT_EQ(testing::runCli({"image", "verify", path("g.iso")}).status, 0);
}

// genisoimage's image as 2352-byte Mode 1 sectors (ECMA-130 14: sync,
// BCD header, data, EDC and parity), as a cue's track holds it.
std::string mode1Sectors(const std::string& iso) {
    std::string out;
    for (std::size_t lba = 0; lba * 2048 < iso.size(); ++lba) {
        std::uint8_t raw[cdSectorSize] = {};
        std::memset(raw + 1, 0xFF, 10);
        const std::size_t frames = lba + 150;
        auto bcd = [](std::size_t v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); };
        raw[12] = bcd(frames / 4500), raw[13] = bcd(frames / 75 % 60), raw[14] = bcd(frames % 75), raw[15] = 1;
        std::memcpy(raw + 16, iso.data() + lba * 2048, 2048);
        writeSectorCodes(raw, SectorForm::mode1);
        out.append(reinterpret_cast<const char*>(raw), cdSectorSize);
    }
    return out;
}

// Random files and sizes on genisoimage's image in 2352-byte sectors,
// replaced or inserted: after each the image verifies and bchunk's 2048-byte
// image reads as expected with iso-read; xorriso and pycdlib at the end.
TEST_F(ImageEditTools, AMutationLoopOfRandomReplacesAndInsertsKeepsEveryFileReadable) {
    std::mt19937 random(5);
    std::map<std::string, std::string> expected;
    for (const char* file : {"A.DAT", "B.DAT", "DATA/C.DAT", "DATA/D.DAT", "E.DAT"}) {
        expected[file] = randomBytes(random, 1 + random() % (4 * 2048));
        fs::create_directories(fs::path(path(std::string("src/") + file)).parent_path());
        testing::writeBytes(path(std::string("src/") + file), expected[file]);
    }
    shellOutput("genisoimage -quiet -o " + path("g.iso") + " " + path("src"));
    testing::writeBytes(path("disc.bin"), mode1Sectors(testing::readBytes(path("g.iso"))));
    testing::writeBytes(path("disc.cue"), "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    int inserted = 0;
    for (int round = 0; round < 12; ++round) {
        const std::string bytes = randomBytes(random, random() % (12 * 2048));
        testing::writeBytes(path("new"), bytes);
        if (random() % 3 == 0) {
            // A new file, in the root or in DATA.
            const std::string file = std::string(random() % 2 ? "DATA/" : "") + "N" + std::to_string(round) + ".DAT";
            const auto run = testing::runCli({"image", "insert", path("disc.cue"), file, path("new")});
            ASSERT_EQ(run.status, 0) << round << " " << file << run.err;
            expected[file] = bytes;
            ++inserted;
        } else {
            auto it = expected.begin();
            std::advance(it, random() % expected.size());
            const auto run = testing::runCli({"image", "replace", path("disc.cue"), it->first, path("new")});
            ASSERT_EQ(run.status, 0) << round << " " << it->first << run.err;
            it->second = bytes;
        }
        ASSERT_EQ(testing::runCli({"image", "verify", path("disc.cue")}).status, 0) << round;
        fs::remove(path("out01.iso"));
        shellOutput("cd " + folder.path().string() + " && bchunk disc.bin disc.cue out");
        for (const auto& [file, data] : expected) {
            shellOutput("iso-read -i " + path("out01.iso") + " -e '/" + file + ";1' -o " + path("one"));
            EXPECT_TRUE(testing::readBytes(path("one")) == data) << "round " << round << " " << file;
        }
    }
    EXPECT_GT(inserted, 1);
    expectOracles(path("out01.iso"), expected, "bchunk");
}

// genisoimage's image in 2352-byte Mode 1 sectors with two audio tracks
// behind it in the one .bin, as single-file rips are: a file that must go
// past the data track's end is refused, saying how, until --rewrite-cue
// moves the audio back and the sheet with it. bchunk splits the result by
// the new sheet into the same audio and an ISO that the oracles read.
TEST_F(ImageEditTools, AGrownDataTrackMovesTheAudioBehindItWithRewriteCue) {
    std::mt19937 random(17);
    std::map<std::string, std::string> expected;
    expected["A.DAT"] = randomBytes(random, 5000);
    expected["B.DAT"] = randomBytes(random, 3000);
    fs::create_directories(path("src"));
    for (const auto& [file, bytes] : expected) testing::writeBytes(path("src/" + file), bytes);
    shellOutput("genisoimage -quiet -no-pad -o " + path("g.iso") + " " + path("src"));
    const std::string data = mode1Sectors(testing::readBytes(path("g.iso")));
    const std::size_t sectors = data.size() / cdSectorSize;
    const std::string pregap = std::string(20 * cdSectorSize, '\0'), two = randomBytes(random, 40 * cdSectorSize),
                      three = randomBytes(random, 25 * cdSectorSize);
    testing::writeBytes(path("disc.bin"), data + pregap + two + three);
    auto time = [](std::size_t frames) {
        char text[64];
        std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu", frames / 4500, frames / 75 % 60, frames % 75);
        return std::string(text);
    };
    const std::string cue = "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    INDEX 00 " + time(sectors) + "\n    INDEX 01 " + time(sectors + 20) +
                            "\n  TRACK 03 AUDIO\n    INDEX 01 " + time(sectors + 60) + "\n";
    testing::writeBytes(path("disc.cue"), cue);
    const std::string grown = randomBytes(random, 60 * 2048);
    testing::writeBytes(path("new"), grown);

    const auto refused = testing::runCli({"image", "replace", path("disc.cue"), "B.DAT", path("new")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--rewrite-cue moves track 2"), std::string::npos) << refused.err;
    EXPECT_TRUE(testing::readBytes(path("disc.bin")) == data + pregap + two + three);

    const auto run = testing::runCli({"image", "replace", path("disc.cue"), "B.DAT", path("new"), "--rewrite-cue"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string line = run.out.substr(run.out.rfind("appended=") + 9);
    const std::size_t appended = std::stoul(line.substr(0, line.find_first_of(" \n")));
    EXPECT_NE(run.out.find("track=2 old_lba=" + std::to_string(sectors + 20) + " new_lba=" +
                           std::to_string(sectors + 20 + appended)),
              std::string::npos)
        << run.out;
    EXPECT_EQ(testing::readBytes(path("disc.cue")),
              "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 " +
                  time(sectors + appended) + "\n    INDEX 01 " + time(sectors + appended + 20) +
                  "\n  TRACK 03 AUDIO\n    INDEX 01 " + time(sectors + appended + 60) + "\n");
    for (const char* left : {"disc.bin.new", "disc.cue.new", "disc.bin.journal", "disc.cue.journal"})
        EXPECT_FALSE(fs::exists(path(left))) << left;
    EXPECT_EQ(testing::runCli({"image", "verify", path("disc.cue")}).status, 0);
    expected["B.DAT"] = grown;
    shellOutput("cd " + folder.path().string() + " && bchunk disc.bin disc.cue out");
    EXPECT_TRUE(testing::readBytes(path("out02.cdr")) == two);
    EXPECT_TRUE(testing::readBytes(path("out03.cdr")) == three);
    expectOracles(path("out01.iso"), expected, "bchunk");
}

// genisoimage's SUB: "." and ".." (34 bytes each) and 90 records of 44 fill
// its two sectors but for 68 bytes. NEW1.DAT fits; NEW2.DAT needs a third
// sector, and SUB moves; the path tables follow (pycdlib reads them), and a
// new directory gets its entry in them.
TEST_F(ImageEditTools, InsertedFilesAndDirectoriesReadTheSameEverywhere) {
    std::mt19937 random(3);
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 90; ++i) expected["SUB/F" + std::to_string(100 + i) + ".BIN"] = randomBytes(random, 10);
    expected["TOP.TXT"] = randomBytes(random, 3000);
    for (const auto& [file, bytes] : expected) {
        fs::create_directories(fs::path(path("src/" + file)).parent_path());
        testing::writeBytes(path("src/" + file), bytes);
    }
    shellOutput("genisoimage -quiet -o " + path("g.iso") + " " + path("src"));
    ASSERT_NE(testing::runCli({"image", "ls", path("g.iso")}).out.find("path=SUB lba=24 size=4096"), std::string::npos);
    testing::writeBytes(path("new"), randomBytes(random, 5000));
    const auto fits = testing::runCli({"image", "insert", path("g.iso"), "SUB/NEW1.DAT", path("new")});
    ASSERT_EQ(fits.status, 0) << fits.err;
    EXPECT_EQ(fits.out.find("field="), std::string::npos) << fits.out;
    expected["SUB/NEW1.DAT"] = testing::readBytes(path("new"));
    const auto insert = testing::runCli({"image", "insert", path("g.iso"), "SUB/NEW2.DAT", path("new")});
    ASSERT_EQ(insert.status, 0) << insert.err;
    EXPECT_NE(insert.out.find("field=extent old=24 new="), std::string::npos) << insert.out;
    EXPECT_NE(insert.out.find("what=path_table"), std::string::npos) << insert.out;
    expected["SUB/NEW2.DAT"] = testing::readBytes(path("new"));
    ASSERT_EQ(testing::runCli({"image", "mkdir", path("g.iso"), "EXTRA"}).status, 0);
    ASSERT_EQ(testing::runCli({"image", "insert", path("g.iso"), "EXTRA/IN.DAT", path("new")}).status, 0);
    expected["EXTRA/IN.DAT"] = testing::readBytes(path("new"));
    expectOracles(path("g.iso"), expected, "insert");
    const std::string listing = shellOutput("iso-info --no-header -l " + path("g.iso"));
    EXPECT_NE(listing.find("/extra/:"), std::string::npos) << listing;  // iso-info writes names in lower case
}

}  // namespace
}  // namespace tollivan
#endif
