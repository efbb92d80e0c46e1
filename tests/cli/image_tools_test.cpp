// tollivan-cli image against independent programs from Debian: iso-info
// (libcdio-utils) lists the files and LBAs of the discs built here as ls
// does, iso-read reads the same bytes, genisoimage and xorriso make images
// that ls lists right, and bchunk turns the 2352-byte image into the same
// 2048-byte one. Native builds only (scripts/setup.sh installs the programs).
#ifndef _WIN32
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::shellOutput;

// Fixture for checking the CLI against outside tools: each test writes its own image from `disc`
// in whichever sector size it needs.
class ImageTools : public ::testing::Test {
protected:
    void SetUp() override {
        disc.file("SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\n");
        disc.file("MAIN.EXE", testing::psxExe(0x80010000, 0x1800, 0));
        disc.dir("DATA");
        disc.file("DATA/LEVEL1.DAT", std::string(3000, 'L'));
        // BIG.BIN fills exactly three 2048-byte sectors.
        disc.file("DATA/BIG.BIN", std::string(3 * 2048, 'B'));
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    testing::TempFolder folder{"image-tools"};
    testing::IsoBuilder disc;
};

TEST_F(ImageTools, IsoInfoAndIsoReadSeeTheSameFiles) {
    // iso-info and iso-read are given a plain 2048-byte image.
    testing::writeBytes(path("disc.iso"), disc.image(2048));
    const std::string listing = shellOutput("iso-info --no-header -l " + path("disc.iso"));
    for (const char* file : {"DATA/LEVEL1.DAT", "DATA/BIG.BIN", "MAIN.EXE", "SYSTEM.CNF"}) {
        // iso-info: "- [LSN     25]      3000 ...  level1.dat"
        const std::string lba = std::to_string(disc.lbaOf(file));
        // iso-info right-aligns the LSN in seven columns, so LBA 25 gives "[LSN     25]".
        const std::string lsn = "[LSN" + std::string(7 - lba.size(), ' ') + lba + "]";
        EXPECT_NE(listing.find(lsn), std::string::npos) << file << "\n" << listing;
        // ls must report the same LBA that iso-info lists for that file.
        const auto ls = testing::runCli({"image", "ls", path("disc.iso"), file});
        EXPECT_NE(ls.out.find("lba=" + lba + " "), std::string::npos) << ls.out;
    }
    // iso-read is given the path in lower case, the way iso-info lists the names.
    shellOutput("iso-read -i " + path("disc.iso") + " -e /data/level1.dat -o " + path("level1.dat"));
    EXPECT_EQ(testing::readBytes(path("level1.dat")), std::string(3000, 'L'));
}

TEST_F(ImageTools, ImagesOfGenisoimageAndXorrisoAreListed) {
    std::filesystem::create_directories(path("src/SUB"));
    testing::writeBytes(path("src/SUB/FILE.BIN"), std::string(5000, 'F'));
    testing::writeBytes(path("src/TOP.TXT"), "top");
    shellOutput("genisoimage -quiet -o " + path("g.iso") + " " + path("src"));
    shellOutput("xorriso -outdev " + path("x.iso") + " -map " + path("src") + " / -commit");
    for (const char* image : {"g.iso", "x.iso"}) {
        const std::string info = shellOutput("iso-info --no-header -l " + path(image));
        const auto ls = testing::runCli({"image", "ls", path(image), "SUB/FILE.BIN"});
        ASSERT_EQ(ls.status, 0) << image << ls.err;
        // The LBA is the text between "lba=" and the next space.
        const std::size_t at = ls.out.find("lba=");
        const std::string lba = ls.out.substr(at + 4, ls.out.find(' ', at) - at - 4);
        EXPECT_NE(info.find(std::string(7 - lba.size(), ' ') + lba + "]"), std::string::npos) << image << info;
        // 5000 bytes take ceil(5000 / 2048) = 3 sectors, in either tool's image.
        EXPECT_NE(ls.out.find(" size=5000 sectors=3 kind=form1"), std::string::npos) << ls.out;
    }
}

TEST_F(ImageTools, BchunkMakesTheSame2048ByteImage) {
    testing::writeBytes(path("disc.bin"), disc.image(2352, 1));
    testing::writeBytes(path("disc.cue"), "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    shellOutput("cd " + folder.path().string() + " && bchunk disc.bin disc.cue out");
    // bchunk strips the 2352-byte framing, and the result must match the builder's own 2048-byte
    // image byte for byte.
    EXPECT_EQ(testing::readBytes(path("out01.iso")), disc.image(2048));
    EXPECT_EQ(testing::runCli({"image", "verify", path("disc.cue")}).status, 0);
}

}  // namespace
}  // namespace tollivan
#endif
