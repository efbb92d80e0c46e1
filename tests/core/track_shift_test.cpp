// A data track that grows in a .bin that also holds audio tracks: the audio
// moves back by the sectors gained, the sheet's INDEX times with it, and the
// two files change together. Stopped at every step and recovered, the image
// is the old one or the new one, never a mix.
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/disc/file_extract.h"
#include "core/disc/file_replace.h"
#include "core/disc/iso9660.h"
#include "core/disc/journal.h"
#include "core/disc/track_shift.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/disc_seam.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;

std::string pattern(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

std::string cueTime(std::uint32_t frames) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
    return text;
}

TEST(TrackShift, TheSheetMovesOnlyTheIndexesOfTheTracksAfterTheDataTrack) {
    struct Case {
        const char* sheet;
        std::size_t file;
        std::int64_t from, frames;
        const char* shifted;
    };
    const Case cases[] = {
        // CR LF, lower case, comments and PREGAP kept; only INDEX at or after `from`.
        {"REM x\r\nFILE \"a.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
         "  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n    index 00 00:01:57\r\n    INDEX 01 00:03:57\r\n",
         0, 132, 139,
         "REM x\r\nFILE \"a.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
         "  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n    index 00 00:03:46\r\n    INDEX 01 00:05:46\r\n"},
        // Only the FILE given: the second one's INDEX stays. Minutes past 99.
        {"FILE \"a.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 99:59:74\n"
         "FILE \"b.bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00",
         0, 1, 1,
         "FILE \"a.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 100:00:00\n"
         "FILE \"b.bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(shiftedSheet(c.sheet, c.file, c.from, c.frames), c.shifted);
}

TEST(TrackShift, AGrowingDataTrackMovesTheAudioAfterItAndTheSheetTogether) {
    testing::TempFolder folder("track-shift");
    testing::IsoBuilder disc;
    disc.file("SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\n");
    disc.file("MAIN.EXE", testing::psxExe(0x80010000, 0x1800, 0));
    disc.dir("DATA");
    disc.file("DATA/LEVEL1.DAT", pattern(6000, 1));
    disc.file("DATA/LAST.DAT", pattern(3000, 3));
    const std::string data = disc.image();
    const std::uint32_t sectors = disc.sectorCount();
    // Track 2 with a pregap of 5 sectors in the file, track 3 after it.
    const std::string two = pattern(30 * 2352, 5), three = pattern(12 * 2352, 6);
    const std::string bin = (folder.path() / "game.bin").string(), cue = (folder.path() / "game.cue").string();
    auto sheet = [&](std::uint32_t moved) {
        return "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n"
               "    INDEX 00 " + cueTime(sectors + moved) + "\r\n    INDEX 01 " + cueTime(sectors + 5 + moved) +
               "\r\n  TRACK 03 AUDIO\r\n    INDEX 01 " + cueTime(sectors + 30 + moved) + "\r\n";
    };
    const std::string level = pattern(40 * 2048 + 7, 9);
    std::string newBin;
    int stopAt = 0;
    for (;; ++stopAt) {
        ASSERT_LT(stopAt, 100);
        testing::writeBytes(bin, data + two + three);
        testing::writeBytes(cue, sheet(0));
        testing::CountingDiscFiles files;
        files.stopAt = stopAt;
        bool stopped = false;
        std::uint64_t appended = 0;
        {
            DiscImage image = DiscImage::open(cue, files);
            IsoVolume volume(image);
            ReplaceOptions options;
            options.moveLaterTracks = true;
            const ReplacePlan plan = planReplace(image, volume, "DATA/LEVEL1.DAT", level, options);
            ASSERT_EQ(plan.placement, Placement::trackEnd);
            appended = plan.appended;
            const std::optional<TrackShift> shift = trackShiftFor(image, *image.extentOf(16), plan.appended);
            ASSERT_TRUE(shift.has_value());
            ASSERT_EQ(shift->moved.size(), 2u);
            EXPECT_EQ(shift->moved[0].track, 2);
            EXPECT_EQ(shift->moved[0].oldLba, sectors + 5);
            EXPECT_EQ(shift->moved[1].newLba, static_cast<std::int64_t>(sectors + 30 + appended));
            ImageLocks locks;
            try {
                writeShifted(image, *shift, plan.writes, files, locks, nullptr);
            } catch (const testing::SeamStop&) {
                stopped = true;
            }
        }
        // The next command: the sheet's journal first, then its file's.
        RealDiscFiles real;
        recoverJournal(cue, real);
        recoverJournal(bin, real);
        const std::string nowBin = testing::readBytes(bin), nowCue = testing::readBytes(cue);
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().string().find(".journal"), std::string::npos) << stopAt << " " << entry.path();
        if (stopped) {
            const bool old = nowBin == data + two + three && nowCue == sheet(0);
            const bool fresh = nowCue == sheet(static_cast<std::uint32_t>(appended)) &&
                               nowBin.size() == data.size() + two.size() + three.size() + appended * 2352;
            EXPECT_TRUE(old || fresh) << "stopped at step " << stopAt;
            continue;
        }
        ASSERT_EQ(nowCue, sheet(static_cast<std::uint32_t>(appended)));
        newBin = nowBin;
        EXPECT_GT(appended, 0u);
        EXPECT_EQ(newBin.substr(newBin.size() - two.size() - three.size()), two + three);
        break;
    }
    EXPECT_GE(stopAt, 8);
    // The new image reads the new file and every other one as before.
    RealDiscFiles files;
    DiscImage image = DiscImage::open(cue, files);
    IsoVolume volume(image);
    const std::map<std::string, std::string> expected = {{"DATA/LEVEL1.DAT", level},
                                                         {"DATA/LAST.DAT", pattern(3000, 3)},
                                                         {"MAIN.EXE", testing::psxExe(0x80010000, 0x1800, 0)},
                                                         {"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\n"}};
    std::map<std::string, std::string> read;
    for (const IsoEntry& entry : volume.tree())
        if (entry.kind != EntryKind::dir) read[entry.path] = extractedBytes(image, volume, entry, false);
    EXPECT_TRUE(read == expected);
    ASSERT_EQ(image.extents().size(), 3u);
    EXPECT_EQ(image.extents()[1].track, 2);
    EXPECT_EQ(image.extents()[1].firstLba, image.extents()[0].count);
}

}  // namespace
}  // namespace tollivan
