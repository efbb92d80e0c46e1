// tollivan-cli image on an ECM file made by the tests' encoder: the same
// lines as on the .bin it was made from, convert gives the .bin back, and
// writing in place is refused.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/ecm_encoder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::runCli;

// Builds a small disc image, writes it both as a raw .bin and as an ECM-encoded copy, and expects
// every read-only image subcommand to succeed on both with identical output. It then checks that a
// real patch on the ECM file exits 1 with its refusal message. It also checks that a cue naming
// psx.bin still resolves once only psx.bin.ecm remains, and that convert unpacks the ECM into a
// .bin and .cue pair.
TEST(ImageContainers, AnEcmFileAnswersAsItsBin) {
    testing::TempFolder folder("ecm-cli");
    testing::IsoBuilder disc;
    disc.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
    disc.file("SLUS_123.45", testing::psxExe(0x80010000, 0x2000, 0x800));
    disc.file("MOVIE.STR", std::string(7000, 'M'), true);
    const std::string image = disc.image();
    const std::string bin = (folder.path() / "psx.bin").string(), ecm = (folder.path() / "psx.bin.ecm").string();
    testing::writeBytes(bin, image);
    testing::writeBytes(ecm, testing::ecmEncode(image));
    // The patch entry carries --dry-run, so neither file is changed between runs and later
    // commands see the same bytes.
    const std::vector<std::vector<std::string>> commands = {
        {"ls"}, {"locate", "80010000", "80011ffc"}, {"at", "--lba", "22"}, {"at", "9320"}, {"verify"},
        {"patch", "80010000", "--bytes", "00", "--dry-run"}};
    for (const std::vector<std::string>& command : commands) {
        // The argument order is subcommand, then image path, then that command's remaining
        // arguments.
        std::vector<std::string> a{"image", command[0], bin}, b{"image", command[0], ecm};
        a.insert(a.end(), command.begin() + 1, command.end());
        b.insert(b.end(), command.begin() + 1, command.end());
        const auto fromBin = runCli(a), fromEcm = runCli(b);
        EXPECT_EQ(fromBin.status, 0) << fromBin.err;
        EXPECT_EQ(fromEcm.status, 0) << fromEcm.err;
        EXPECT_EQ(fromBin.out, fromEcm.out) << command[0];
    }
    const auto refused = runCli({"image", "patch", ecm, "80010000", "--bytes", "00"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("an ECM file cannot be written in place"), std::string::npos) << refused.err;
    // A cue naming psx.bin, kept as psx.bin.ecm beside it.
    const std::string sheet = (folder.path() / "psx.cue").string();
    testing::writeBytes(sheet, "FILE \"psx.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");
    // This run happens while psx.bin still exists, so it gives the reference output.
    const auto fromCue = runCli({"image", "locate", sheet, "80010000"});
    // With the .bin gone, the cue can only be answered through the psx.bin.ecm kept beside it.
    std::filesystem::remove(bin);
    const auto fromCueAndEcm = runCli({"image", "locate", sheet, "80010000"});
    EXPECT_EQ(fromCueAndEcm.status, 0) << fromCueAndEcm.err;
    EXPECT_EQ(fromCue.out, fromCueAndEcm.out);
    EXPECT_EQ(runCli({"image", "repair", sheet}).status, 1);
    const std::string cue = (folder.path() / "out" / "game.cue").string();
    std::filesystem::create_directories(folder.path() / "out");
    const auto converted = runCli({"image", "convert", ecm, cue});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The .bin is named after the cue's stem and must match the original image byte for byte.
    EXPECT_TRUE(testing::readBytes((folder.path() / "out" / "game.bin").string()) == image);
    EXPECT_EQ(testing::readBytes(cue), "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");
}

}  // namespace
}  // namespace tollivan
