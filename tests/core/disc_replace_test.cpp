// Files put back into images made here (tests/support/disc_image_builder.h)
// in every sector layout: in place, into a run of free sectors, at the end of
// the data track; checked by reading the result back through the image layer,
// by the sectors' own codes and by comparing every sector outside the written
// set with the original. Writes stopped at every step through the files' seam.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/disc/dir_insert.h"
#include "core/disc/file_extract.h"
#include "core/disc/file_replace.h"
#include "core/disc/image_check.h"
#include "core/disc/iso9660.h"
#include "core/disc/journal.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/disc_seam.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

struct Layout {
    const char* name;
    unsigned sectorSize;
    int mode;
};
const Layout layouts[] = {{"mode2/2352", 2352, 2}, {"mode2/2336", 2336, 2}, {"mode1/2352", 2352, 1}, {"iso/2048", 2048, 1}};

std::string pattern(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

testing::IsoBuilder sampleDisc(bool form2) {
    testing::IsoBuilder disc;
    disc.file("SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\n");
    disc.file("MAIN.EXE", testing::psxExe(0x80010000, 0x1800, 0));
    disc.dir("DATA");
    disc.file("DATA/HOLE.DAT", std::string(4 * 2048, '\0'));
    disc.file("DATA/LEVEL1.DAT", pattern(6000, 1));
    if (form2) disc.file("DATA/MOVIE.STR", pattern(3 * 2324, 2), true);
    disc.file("DATA/LAST.DAT", pattern(3000, 3));
    return disc;
}

// Every file's bytes through the image layer.
std::map<std::string, std::string> contents(const std::string& path) {
    RealDiscFiles files;
    DiscImage image = DiscImage::open(path, files);
    IsoVolume volume(image);
    std::map<std::string, std::string> out;
    for (const IsoEntry& entry : volume.tree())
        if (entry.kind != EntryKind::dir) out[entry.path] = extractedBytes(image, volume, entry, false);
    return out;
}

ReplacePlan replaceIn(const std::string& path, const std::string& file, const std::string& data) {
    RealDiscFiles files;
    DiscImage image = DiscImage::open(path, files);
    IsoVolume volume(image);
    ReplacePlan plan = planReplace(image, volume, file, data);
    writeJournaled(plan.writes, files);
    return plan;
}

// Writes `writes` through `files`, which may stop the program at a step, then
// recovers as the next command does; whether the write was stopped.
bool writeThenRecover(const std::vector<RangeWrite>& writes, testing::CountingDiscFiles& files, const std::string& path) {
    bool stopped = false;
    try {
        writeJournaled(writes, files);
    } catch (const testing::SeamStop&) {
        stopped = true;
    }
    RealDiscFiles real;
    recoverJournal(path, real);
    return stopped;
}

class DiscReplace : public ::testing::Test {
protected:
    testing::TempFolder folder{"disc-replace"};
};

// Shrink, same size, grow into the zeros a file emptied before (HOLE.DAT's:
// MAIN.EXE grows into them in place, LEVEL1.DAT moves there), grow at the
// end of the track (the last file keeps its LBA, a middle one moves there).
TEST_F(DiscReplace, PutsAFileBackInEveryLayoutAndTouchesNothingElse) {
    struct Case {
        const char* file;
        std::size_t size;
        Placement placement;
        bool lbaKept;
    };
    const Case cases[] = {
        {"DATA/LEVEL1.DAT", 100, Placement::inPlace, true},     {"DATA/LEVEL1.DAT", 6000, Placement::inPlace, true},
        {"DATA/LEVEL1.DAT", 6145, Placement::gap, false},       {"MAIN.EXE", 2048 * 4 + 1, Placement::inPlace, true},
        {"DATA/LEVEL1.DAT", 20000, Placement::trackEnd, false}, {"DATA/LAST.DAT", 9000, Placement::trackEnd, true},
        {"SYSTEM.CNF", 0, Placement::inPlace, true},
    };
    for (const Layout& layout : layouts)
        for (const Case& c : cases) {
            const std::string where = std::string(layout.name) + " " + c.file + " " + std::to_string(c.size);
            testing::IsoBuilder disc = sampleDisc(false);
            const std::string path = (folder.path() / "game.bin").string();
            const std::string original = disc.image(layout.sectorSize, layout.mode);
            testing::writeBytes(path, original);
            // HOLE.DAT emptied: four sectors of zeros that no record names.
            replaceIn(path, "DATA/HOLE.DAT", "");
            const std::string before = testing::readBytes(path);
            std::map<std::string, std::string> expected = contents(path);
            const std::string data = pattern(c.size, 7);
            const ReplacePlan plan = replaceIn(path, c.file, data);
            expected[c.file] = data;
            EXPECT_EQ(plan.placement, c.placement) << where;
            EXPECT_EQ(plan.newLba == plan.oldLba, c.lbaKept) << where;
            EXPECT_EQ(contents(path), expected) << where;
            const std::string after = testing::readBytes(path);
            // Every sector outside the written ones as it was; the image grows only at the end.
            std::set<std::int64_t> written;
            for (const WrittenSectors& run : plan.sectors)
                for (std::int64_t k = 0; k < run.count; ++k) written.insert(run.first + k);
            EXPECT_EQ(after.size(), before.size() + plan.appended * layout.sectorSize) << where;
            for (std::size_t lba = 0; lba * layout.sectorSize < before.size(); ++lba) {
                if (written.count(static_cast<std::int64_t>(lba)) != 0) continue;
                ASSERT_EQ(after.compare(lba * layout.sectorSize, layout.sectorSize, before, lba * layout.sectorSize,
                                            layout.sectorSize),
                              0)
                        << where << " sector " << lba;
            }
            RealDiscFiles files;
            DiscImage image = DiscImage::open(path, files);
            const CheckSummary check = verifyImage(image, [](const BadSector&) {});
            EXPECT_EQ(check.bad, 0u) << where;
            IsoVolume volume(image);
            EXPECT_EQ(volume.volumeSectors(), std::max<std::uint64_t>(disc.sectorCount(), plan.newLba + plan.newSectors))
                << where;
            EXPECT_EQ(volume.find(c.file)->lba(), plan.newLba) << where;
            // Freed sectors hold zeros, as the disc's unused ones do.
            SectorRead sector;
            for (const WrittenSectors& run : plan.sectors)
                if (run.what == "freed")
                    for (std::int64_t k = 0; k < run.count; ++k) {
                        image.readSector(run.first + k, sector);
                        EXPECT_TRUE(std::all_of(sector.bytes + sector.dataStart, sector.bytes + sector.dataStart + 2048,
                                                [](std::uint8_t b) { return b == 0; }))
                            << where;
                    }
        }
}

TEST_F(DiscReplace, AFilePutBackAsItWasLeavesTheImageByteForByte) {
    for (const Layout& layout : layouts) {
        testing::IsoBuilder disc = sampleDisc(layout.sectorSize != 2048 && layout.mode == 2);
        const std::string path = (folder.path() / "same.bin").string();
        const std::string original = disc.image(layout.sectorSize, layout.mode);
        testing::writeBytes(path, original);
        for (const auto& [file, bytes] : contents(path)) {
            const ReplacePlan plan = replaceIn(path, file, bytes);
            EXPECT_EQ(plan.fields.size(), 0u) << layout.name << " " << file;
            EXPECT_TRUE(testing::readBytes(path) == original) << layout.name << " " << file;
        }
    }
}

// Each new sector of a Form 2 file keeps the subheader of the old one at its
// place; the end bits move to the new last sector; a grown file's sectors
// past the old end take the old last one's subheader without them.
TEST_F(DiscReplace, AForm2FileKeepsItsSubheaders) {
    for (const unsigned size : {2352u, 2336u}) {
        testing::IsoBuilder disc = sampleDisc(true);
        std::string bytes = disc.image(size, 2);
        const std::uint32_t movie = disc.lbaOf("DATA/MOVIE.STR");
        // Channel 3 on every sector, EOR and EOF on the last: as a real stream.
        for (std::uint32_t k = 0; k < 3; ++k) {
            std::uint8_t raw[cdSectorSize] = {};
            std::memcpy(raw + (size == 2352 ? 0 : 16), bytes.data() + (movie + k) * size, size);
            raw[17] = raw[21] = 3;
            if (k == 2) raw[18] = raw[22] = static_cast<std::uint8_t>(raw[18] | 0x81);
            writeSectorCodes(raw, SectorForm::form2);
            bytes.replace((movie + k) * size, size, reinterpret_cast<const char*>(raw) + (size == 2352 ? 0 : 16), size);
        }
        const std::string path = (folder.path() / "movie.bin").string();
        for (const std::size_t sectors : {std::size_t{2}, std::size_t{5}}) {
            testing::writeBytes(path, bytes);
            const std::string data = pattern(sectors * 2324, 9);
            const ReplacePlan plan = replaceIn(path, "DATA/MOVIE.STR", data);
            EXPECT_EQ(contents(path)["DATA/MOVIE.STR"], data);
            RealDiscFiles files;
            DiscImage image = DiscImage::open(path, files);
            IsoVolume volume(image);
            EXPECT_EQ(volume.find("DATA/MOVIE.STR")->size, sectors * 2048);
            SectorRead sector;
            for (std::size_t k = 0; k < sectors; ++k) {
                image.readSector(plan.newLba + static_cast<std::int64_t>(k), sector);
                EXPECT_EQ(sector.form, SectorForm::form2);
                EXPECT_EQ(sector.bytes[17], 3) << k;
                EXPECT_EQ(sector.bytes[18] & 0x81, k + 1 == sectors ? 0x81 : 0) << sectors << " sector " << k;
                EXPECT_EQ(std::memcmp(sector.bytes + 16, sector.bytes + 20, 4), 0);
            }
            EXPECT_EQ(verifyImage(image, [](const BadSector&) {}).bad, 0u);
        }
    }
    // A movie's Form 1 sector among its Form 2 ones: extracted as its 2048
    // bytes and zeros up to 2324, and put back as it was.
    {
        testing::IsoBuilder disc = sampleDisc(true);
        std::string bytes = disc.image();
        const std::uint32_t movie = disc.lbaOf("DATA/MOVIE.STR");
        std::uint8_t raw[cdSectorSize];
        std::memcpy(raw, bytes.data() + movie * 2352u, cdSectorSize);
        raw[18] = raw[22] = 0x08;
        writeSectorCodes(raw, SectorForm::form1);
        bytes.replace(movie * 2352u, cdSectorSize, reinterpret_cast<const char*>(raw), cdSectorSize);
        const std::string path = (folder.path() / "mixed.bin").string();
        testing::writeBytes(path, bytes);
        const std::string data = contents(path)["DATA/MOVIE.STR"];
        ASSERT_EQ(data.size(), 3 * 2324u);
        EXPECT_EQ(data.substr(0, 2048), pattern(3 * 2324, 2).substr(0, 2048));
        EXPECT_EQ(data.substr(2048, 276), std::string(276, '\0'));
        EXPECT_EQ(data.substr(2324), pattern(3 * 2324, 2).substr(2324));
        replaceIn(path, "DATA/MOVIE.STR", data);
        EXPECT_TRUE(testing::readBytes(path) == bytes);
    }
    // A Form 2 file's data comes whole sectors at a time.
    testing::IsoBuilder disc = sampleDisc(true);
    const std::string path = (folder.path() / "movie.bin").string();
    testing::writeBytes(path, disc.image());
    EXPECT_THROW(replaceIn(path, "DATA/MOVIE.STR", std::string(2325, 'x')), DiscError);
}

// A data track followed by audio in its own .bin cannot grow; in a .bin of
// its own it can, and the audio track's LBAs move with it.
TEST_F(DiscReplace, TheDataTrackGrowsOnlyAtTheEndOfItsFile) {
    testing::IsoBuilder disc = sampleDisc(false);
    const std::string data = disc.image();
    const std::string audio = pattern(40 * 2352, 5);
    const std::uint32_t sectors = disc.sectorCount();
    const std::string msf = [&] {
        char text[16];
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60, sectors % 75);
        return std::string(text);
    }();
    const std::string one = (folder.path() / "one.bin").string(), oneCue = (folder.path() / "one.cue").string();
    testing::writeBytes(one, data + audio);
    testing::writeBytes(oneCue, "FILE \"one.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 " +
                                    msf + "\n");
    RealDiscFiles files;
    {
        DiscImage image = DiscImage::open(oneCue, files);
        IsoVolume volume(image);
        EXPECT_THROW(planReplace(image, volume, "DATA/LAST.DAT", pattern(9000, 1)), DiscError);
        // What fits is still written.
        EXPECT_EQ(planReplace(image, volume, "DATA/LAST.DAT", pattern(2000, 1)).placement, Placement::inPlace);
    }
    const std::string a = (folder.path() / "a.bin").string(), b = (folder.path() / "b.bin").string();
    const std::string cue = (folder.path() / "two.cue").string();
    testing::writeBytes(a, data);
    testing::writeBytes(b, audio);
    testing::writeBytes(cue, "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                             "FILE \"b.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    const ReplacePlan plan = replaceIn(cue, "DATA/LAST.DAT", pattern(9000, 1));
    EXPECT_EQ(plan.placement, Placement::trackEnd);
    EXPECT_EQ(plan.appended, 3u);
    EXPECT_EQ(testing::readBytes(b), audio);
    DiscImage image = DiscImage::open(cue, files);
    EXPECT_EQ(image.extents().back().firstLba, sectors + 3);
    EXPECT_EQ(contents(cue)["DATA/LAST.DAT"], pattern(9000, 1));
}

// A replace that moves a file and grows the image, stopped at every step and
// recovered: the image as before or as after, never between, no journal left.
TEST_F(DiscReplace, AGrowingReplaceStoppedAtAnyStepLeavesTheImageBeforeOrAfter) {
    testing::IsoBuilder disc = sampleDisc(false);
    const std::string path = (folder.path() / "grow.bin").string();
    const std::string before = disc.image();
    std::string after;
    int stopAt = 0;
    for (;; ++stopAt) {
        testing::writeBytes(path, before);
        testing::CountingDiscFiles files;
        files.stopAt = stopAt;
        DiscImage image = DiscImage::open(path, files);
        IsoVolume volume(image);
        const ReplacePlan plan = planReplace(image, volume, "DATA/LEVEL1.DAT", pattern(9000, 4));
        ASSERT_EQ(plan.placement, Placement::trackEnd);
        const bool stopped = writeThenRecover(plan.writes, files, path);
        const std::string now = testing::readBytes(path);
        EXPECT_FALSE(std::filesystem::exists(path + ".journal")) << "step " << stopAt;
        if (!stopped) {
            after = now;
            break;
        }
        EXPECT_TRUE(now == before) << "step " << stopAt;
    }
    EXPECT_GE(stopAt, 5);  // journal, the ranges, flush, journal removed
    EXPECT_EQ(after.size(), before.size() + 5 * 2352);
    EXPECT_EQ(contents(path)["DATA/LEVEL1.DAT"], pattern(9000, 4));
}

// DATA's one sector holds "." and ".." (48 bytes each), DEEP's record (52)
// and 24 records of 78 bytes (2020 in all): a 25th needs a second sector, and files follow DATA, so it moves
// to the end of the track. Stopped at every step, the image is as before or
// as after; after, every file reads as before and the new one as given.
TEST_F(DiscReplace, AnInsertThatMovesItsDirectoryIsOneWrite) {
    testing::IsoBuilder disc;
    disc.dir("DATA");
    disc.dir("DATA/DEEP");
    for (int i = 10; i < 34; ++i) disc.file("DATA/LONG_NAME_FOR_TESTING_" + std::to_string(i) + ".DAT", pattern(100 + i, i));
    disc.file("DATA/DEEP/IN.DAT", "deep");
    disc.file("AFTER.DAT", pattern(3000, 8));
    const std::string path = (folder.path() / "insert.bin").string();
    const std::string before = disc.image();
    testing::writeBytes(path, before);
    std::map<std::string, std::string> expected = contents(path);
    expected["DATA/LONG_NAME_FOR_TESTING_99.DAT"] = pattern(5000, 99);
    int stopAt = 0;
    for (;; ++stopAt) {
        testing::writeBytes(path, before);
        testing::CountingDiscFiles files;
        files.stopAt = stopAt;
        DiscImage image = DiscImage::open(path, files);
        IsoVolume volume(image);
        const InsertPlan plan = planInsert(image, volume, "data/long_name_for_testing_99.dat", pattern(5000, 99), false);
        ASSERT_TRUE(plan.parentMoved);
        const bool stopped = writeThenRecover(plan.writes, files, path);
        if (!stopped) break;
        EXPECT_TRUE(testing::readBytes(path) == before) << "step " << stopAt;
    }
    EXPECT_GE(stopAt, 5);
    EXPECT_EQ(contents(path), expected);
    RealDiscFiles files;
    DiscImage image = DiscImage::open(path, files);
    EXPECT_EQ(verifyImage(image, [](const BadSector&) {}).bad, 0u);
    IsoVolume volume(image);
    const IsoEntry data = *volume.find("DATA");
    EXPECT_EQ(data.size, 2 * 2048u);
    EXPECT_GE(data.lba(), disc.sectorCount());
    // "." of DATA and ".." of DATA/DEEP name DATA where it now is.
    for (const auto& [directory, index] : {std::make_pair(data, 0), std::make_pair(*volume.find("DATA/DEEP"), 1)}) {
        const std::string bytes = volume.readFile(IsoEntry{directory.path, EntryKind::form1, directory.extents, 2048, {}, 0}, 0, 2048);
        const std::size_t at = index == 0 ? 0 : static_cast<unsigned char>(bytes[0]);
        EXPECT_EQ(static_cast<unsigned char>(bytes[at + 2]) | static_cast<unsigned char>(bytes[at + 3]) << 8, data.lba());
        EXPECT_EQ(static_cast<unsigned char>(bytes[at + 10]) | static_cast<unsigned char>(bytes[at + 11]) << 8, 4096u);
    }
    // Names already there and names ISO 9660 cannot hold are refused.
    EXPECT_THROW(planInsert(image, volume, "DATA/LONG_NAME_FOR_TESTING_10.DAT", "x", false), DiscError);
    EXPECT_THROW(planInsert(image, volume, "DATA/a-b.dat", "x", false), DiscError);
    EXPECT_THROW(planMkdir(image, volume, "NOPE/NEW"), DiscError);
}

TEST_F(DiscReplace, ANewDirectoryHoldsNewFiles) {
    for (const Layout& layout : layouts) {
        testing::IsoBuilder disc = sampleDisc(false);
        const std::string path = (folder.path() / "mkdir.bin").string();
        testing::writeBytes(path, disc.image(layout.sectorSize, layout.mode));
        std::map<std::string, std::string> expected = contents(path);
        for (const char* step : {"mkdir DATA/NEW", "insert DATA/NEW/A.DAT", "mkdir TOP", "insert TOP/B"}) {
            RealDiscFiles files;
            DiscImage image = DiscImage::open(path, files);
            IsoVolume volume(image);
            const std::string what = std::string(step).substr(0, std::string(step).find(' '));
            const std::string name = std::string(step).substr(what.size() + 1);
            const InsertPlan plan = what == "mkdir" ? planMkdir(image, volume, name)
                                                    : planInsert(image, volume, name, pattern(3000, 4), false);
            writeJournaled(plan.writes, files);
            if (what == "insert") expected[name] = pattern(3000, 4);
        }
        EXPECT_EQ(contents(path), expected) << layout.name;
        RealDiscFiles files;
        DiscImage image = DiscImage::open(path, files);
        IsoVolume volume(image);
        EXPECT_EQ(volume.find("DATA/NEW")->kind, EntryKind::dir) << layout.name;
        EXPECT_EQ(verifyImage(image, [](const BadSector&) {}).bad, 0u);
    }
}

// A 100 KB file replaced in place reads its own sectors (twice: their
// subheaders, then each as it is written over), the descriptors, the
// directories on its path and, for the sector it frees, the directories
// of the tree; it writes its sectors, the one freed and its directory's.
TEST_F(DiscReplace, AReplaceInPlaceReadsAndWritesOnlyTheSectorsItTouches) {
    testing::IsoBuilder disc = sampleDisc(false);
    disc.file("DATA/BIG.DAT", pattern(102400, 6));
    const std::string path = (folder.path() / "speed.bin").string();
    testing::writeBytes(path, disc.image());
    testing::CountingDiscFiles files;
    DiscImage image = DiscImage::open(path, files);
    IsoVolume volume(image);
    const std::uint64_t opened = files.bytesRead;
    const ReplacePlan plan = planReplace(image, volume, "DATA/BIG.DAT", pattern(100000, 7));
    writeJournaled(plan.writes, files);
    // 50 sectors read twice, 16 and its terminator, the root and DATA (for
    // the path, the record and the tree), sector 15 for the unused ones'
    // shape, the volume descriptor read again, and each written sector's
    // check before it is written.
    const std::uint64_t touched = 49 + 1 + 1;
    EXPECT_EQ(files.bytesWritten, touched * 2352);
    EXPECT_LE(files.bytesRead - opened, (2 * 50 + 12 + touched) * 2352) << (files.bytesRead - opened) / 2352.0;
    EXPECT_EQ(contents(path)["DATA/BIG.DAT"], pattern(100000, 7));
}

TEST(DiscExtract, NamesThatCannotNameAFileInAFolder) {
    for (const char* bad : {"", ".", "..", "../ESCAPED", "A/B", "A\\B", "C:", "C:X", "NUL", "con.txt", "LPT1.DAT",
                            "NAME.", "NAME ", "TAB\tX"})
        EXPECT_NE(unsafeNameReason(bad), "") << bad;
    for (const char* good : {"SYSTEM.CNF", "SLUS_123.45", "A..B", "CONFIG", "NULL.DAT", "...X"})
        EXPECT_EQ(unsafeNameReason(good), "") << good;
}

}  // namespace
}  // namespace tollivan
