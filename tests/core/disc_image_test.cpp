// The image layer under test seams: cue layouts worked out by hand, BOOT
// lines, the sectors a lookup reads (counted, on a small and a 700 MB sparse
// image), journaled writes stopped or failing at every step, beside a
// write under way, through links and by absolute paths, and WAVE files.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/disc/image_check.h"
#include "core/disc/image_patch.h"
#include "core/disc/iso9660.h"
#include "core/disc/journal.h"
#include "core/disc/ppf.h"
#include "core/disc/wave_file.h"
#include "core/files/file_system.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

// "300.bin" holds 300 sectors; "300.wav" the same after a 44-byte header, and
// "7.5.wav" 7.5 of them; an MP3's length is not read.
CueFileBytes sizeFromName(const std::string& name, const std::string& type, void*) {
    CueFileBytes bytes;
    if (type == "MP3") return bytes;
    bytes.start = type == "WAVE" ? 44 : 0;
    bytes.length = static_cast<std::uint64_t>(std::stod(name.substr(0, name.rfind('.'))) * 2352);
    return bytes;
}

struct CueCase {
    const char* name;
    std::string text;
    std::vector<std::vector<std::int64_t>> extents;  // first LBA, count, file, byte start
    std::vector<std::vector<std::int64_t>> gaps;     // first LBA, count
};

TEST(DiscCueSheet, LaysOutFilesTracksAndGaps) {
    const std::vector<CueCase> table = {
        {"redump", "FILE \"100.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                   "FILE \"300.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n",
         {{0, 100, 0, 0}, {100, 300, 1, 0}}, {}},
        // One file: track 2's INDEX 01 at 00:01:00 (frame 75), its PREGAP of
        // 150 in no file, so its first sector is LBA 75 + 150.
        {"pregap", "FILE 400.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nPREGAP 00:02:00\n"
                   "INDEX 01 00:01:00\n",
         {{0, 75, 0, 0}, {225, 325, 0, 75 * 2352}}, {{75, 150}}},
        // POSTGAP after track 1 moves the next FILE on.
        {"postgap", "FILE 10.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:05\n"
                    "FILE 20.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n",
         {{0, 10, 0, 0}, {15, 20, 1, 0}}, {{10, 5}}},
        // INDEX 00 of track 1 before INDEX 01: LBA 0 is INDEX 01.
        {"index0", "FILE 200.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n",
         {{-150, 200, 0, 0}}, {}},
        // WAVE audio from its data chunk; its half sector, padded, counts for
        // the places after it; an MP3 has no places, nor what follows it.
        {"wave", "FILE 100.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"7.5.wav\" WAVE\nTRACK 02 AUDIO\n"
                 "INDEX 01 00:00:00\nFILE 20.wav WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\nFILE 9.mp3 MP3\n"
                 "TRACK 04 AUDIO\nINDEX 01 00:00:00\nFILE 10.bin BINARY\nTRACK 05 MODE2/2352\nINDEX 01 00:00:00\n",
         {{0, 100, 0, 0}, {100, 7, 1, 44}, {108, 20, 2, 44}}, {}},
    };
    for (const CueCase& c : table) {
        const CueSheet sheet = layOutCue(c.text, &sizeFromName, nullptr);
        std::vector<std::vector<std::int64_t>> extents, gaps;
        for (const ImageExtent& e : sheet.extents)
            extents.push_back({e.firstLba, e.count, static_cast<std::int64_t>(e.file), static_cast<std::int64_t>(e.byteStart)});
        for (const ImageGap& g : sheet.gaps) gaps.push_back({g.firstLba, g.count});
        EXPECT_EQ(extents, c.extents) << c.name;
        EXPECT_EQ(gaps, c.gaps) << c.name;
    }
    const CueSheet wave = layOutCue(table.back().text, &sizeFromName, nullptr);
    ASSERT_TRUE(wave.unread);
    EXPECT_EQ(wave.unread->firstLba, 128);
    EXPECT_EQ(wave.unread->track, 4);
    EXPECT_EQ(wave.fileTypes, (std::vector<std::string>{"BINARY", "WAVE", "WAVE", "MP3", "BINARY"}));
    // Data in an audio file is refused.
    EXPECT_THROW(layOutCue("FILE 1.wav WAVE\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", &sizeFromName, nullptr), DiscError);
    EXPECT_THROW(layOutCue("TRACK 01 MODE2/2352\n", &sizeFromName, nullptr), DiscError);
    EXPECT_THROW(layOutCue("FILE 1.bin BINARY\nTRACK 01 MODE3/2352\nINDEX 01 00:00:00\n", &sizeFromName, nullptr), DiscError);
    EXPECT_THROW(layOutCue("FILE 1.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:60:00\n", &sizeFromName, nullptr), DiscError);
}

TEST(DiscSystemCnf, BootLineVariants) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> table = {
        {"BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\n", "\\SLUS_000.01;1"},
        {"BOOT=cdrom:SLUS_000.01;1\n", "SLUS_000.01;1"},
        {"boot = cdrom:\\slus_000.01\n", "\\slus_000.01"},
        {"BOOT\t=\tcdrom0:\\MAIN.EXE;1 arg1 arg2\n", "\\MAIN.EXE;1"},
        {"TCB = 4\nEVENT = 10\n", std::nullopt},
        // Padded with NUL bytes after the value, with no line end.
        {std::string("BOOT = cdrom:\\SLUS_000.01;1\0\0\0\0", 30), "\\SLUS_000.01;1"},
        {std::string("BOOT = cdrom:\\MAIN.EXE;1\0\r\nTCB = 4\r\n", 33), "\\MAIN.EXE;1"},
    };
    for (const auto& [text, expected] : table) EXPECT_EQ(bootPath(text), expected) << text;
}

std::string le(std::uint64_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
}

// RIFF WAVE: "fmt " (format, channels, rate, bytes a second, block, bits), then chunks up to "data".
TEST(DiscWaveFile, TheDataChunkAndWhetherItIsCdAudio) {
    testing::TempFolder folder{"disc-wave"};
    auto fmt = [](int channels, int rate, int bits) {
        return "fmt " + le(16, 4) + le(1, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * bits / 8, 4) +
               le(channels * bits / 8, 2) + le(bits, 2);
    };
    const std::string odd = "LIST" + le(3, 4) + "abc" + std::string(1, '\0');  // padded to even
    const std::string data = "data" + le(4704, 4) + std::string(4704, '\x01');
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t start;  // 0: refused
        bool cdAudio;
    };
    const std::vector<Case> table = {
        {"cd", "RIFF" + le(0, 4) + "WAVE" + fmt(2, 44100, 16) + odd + data, 12 + 24 + 12 + 8, true},
        {"mono", "RIFF" + le(0, 4) + "WAVE" + fmt(1, 22050, 16) + data, 12 + 24 + 8, false},
        {"no format", "RIFF" + le(0, 4) + "WAVE" + data, 12 + 8, false},
        {"no data", "RIFF" + le(0, 4) + "WAVE" + fmt(2, 44100, 16), 0, false},
        {"not riff", "ID3" + std::string(100, '\0'), 0, false},
    };
    RealDiscFiles files;
    for (const Case& c : table) {
        const std::string path = (folder.path() / "song.wav").string();
        testing::writeBytes(path, c.bytes);
        std::string reason;
        const std::unique_ptr<DiscFile> file = files.open(path, false, reason);
        ASSERT_TRUE(file) << reason;
        if (c.start == 0) {
            EXPECT_THROW(readWaveData(*file, "song.wav"), DiscError) << c.name;
            continue;
        }
        const WaveData wave = readWaveData(*file, "song.wav");
        EXPECT_EQ(wave.start, c.start) << c.name;
        EXPECT_EQ(wave.length, 4704u) << c.name;
        EXPECT_EQ(wave.cdAudio, c.cdAudio) << c.name;
    }
}

// Counts what is read; stops the program (throws Stop) at the n-th change of
// any file (a journal made, a range written, a flush, a file removed), or
// fails every write from the n-th change on, as a full disk or a failing one
// would (a journal made, a range written or a flush returns false).
struct Stop {};

class SeamFiles : public RealDiscFiles {
public:
    std::uint64_t bytesRead = 0;
    int stopAt = -1;    // the step to stop at, -1 never
    int failFrom = -1;  // the first step to fail, -1 never
    int steps = 0;
    std::function<void(const std::string&)> beforeCreate;  // another program's doing, just before a file is made
    std::chrono::milliseconds lockWait = imageLockWait;     // at most this long for a lock

    std::unique_ptr<DiscFile> open(const std::string& path, bool forWriting, std::string& reason) override {
        std::unique_ptr<DiscFile> file = RealDiscFiles::open(path, forWriting, reason);
        return file ? std::make_unique<SeamFile>(*this, std::move(file)) : nullptr;
    }
    bool createFile(const std::string& path, const std::string& bytes, std::string& reason) override {
        if (beforeCreate) beforeCreate(path);
        if (!step()) {
            reason = "No space left on device";
            return false;
        }
        return RealDiscFiles::createFile(path, bytes, reason);
    }
    bool removeFile(const std::string& path) override {
        step();
        return RealDiscFiles::removeFile(path);
    }
    std::unique_ptr<FileLock> lock(const std::string& path, std::chrono::milliseconds wait,
                                   std::string& reason) override {
        return RealDiscFiles::lock(path, std::min(wait, lockWait), reason);
    }
    // False when this change fails.
    bool step() {
        if (steps == stopAt) throw Stop{};
        const int now = steps++;
        return failFrom < 0 || now < failFrom;
    }

private:
    class SeamFile : public DiscFile {
    public:
        SeamFile(SeamFiles& owner, std::unique_ptr<DiscFile> file) : owner_(owner), file_(std::move(file)) {}
        std::uint64_t size() const override { return file_->size(); }
        bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
            owner_.bytesRead += count;
            return file_->readAt(offset, buffer, count);
        }
        bool writeAt(std::uint64_t offset, const void* bytes, std::size_t count) override {
            return owner_.step() && file_->writeAt(offset, bytes, count);
        }
        bool flush() override { return owner_.step() && file_->flush(); }

    private:
        SeamFiles& owner_;
        std::unique_ptr<DiscFile> file_;
    };
};

// Writes with a stop at the `stopAt`-th change; true when it was stopped.
bool stoppedWrite(const std::vector<RangeWrite>& writes, int stopAt) {
    SeamFiles files;
    files.stopAt = stopAt;
    try {
        writeJournaled(writes, files);
    } catch (const Stop&) {
        return true;
    }
    return false;
}

class DiscImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        disc.file("SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\n");
        disc.file("MAIN.EXE", testing::psxExe(0x80010000, 0x3000, 0));
        disc.dir("DATA");
        disc.file("DATA/LEVEL1.DAT", std::string(6000, 'L'));
        path = (folder.path() / "game.bin").string();
        testing::writeBytes(path, disc.image());
    }
    testing::TempFolder folder{"disc-image"};
    testing::IsoBuilder disc;
    std::string path;
};

TEST_F(DiscImageFiles, ALookupReadsTheSameFewSectorsOfAnySizeOfImage) {
    std::vector<std::uint64_t> read;
    for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{700} * 1024 * 1024 / 2352 * 2352}) {
        if (size != 0) std::filesystem::resize_file(path, size);  // sparse: the rest reads as zeros
        SeamFiles files;
        DiscImage image = DiscImage::open(path, files);
        IsoVolume volume(image);
        const IsoEntry exe = volume.bootFile();
        const std::optional<IsoEntry> level = volume.find("DATA/LEVEL1.DAT");
        ASSERT_TRUE(level);
        const PatchPlan plan = planPatch(image, *level, 2040, "12345678901234", std::nullopt, false);
        EXPECT_EQ(plan.sectors.size(), 2u);
        read.push_back(files.bytesRead);
        EXPECT_EQ(exe.lba(), disc.lbaOf("MAIN.EXE"));
    }
    // Volume descriptor, root (twice: SYSTEM.CNF and MAIN.EXE), SYSTEM.CNF,
    // root and DATA, two sectors patched; and the detection's few bytes.
    EXPECT_EQ(read[0], read[1]);
    EXPECT_LE(read[0], 10u * 2352 + 512 + 64);
}

// L1/L2/.../L12 with a second record of each level beside it (A1 in the
// root names L1, L1/A2 names L1/L2, ...): 2^12 paths lead to L12, and each
// directory is still read once.
TEST(DiscIsoTree, ADirectoryReachedBySeveralPathsIsListedOnce) {
    testing::TempFolder folder{"disc-tree"};
    testing::IsoBuilder disc;
    constexpr int levels = 12;
    std::string path;
    for (int level = 1; level <= levels; ++level) {
        const std::string parent = path;
        path += (path.empty() ? "L" : "/L") + std::to_string(level);
        disc.dir(path);
        disc.link((parent.empty() ? "A" : parent + "/A") + std::to_string(level), path);
    }
    disc.file(path + "/END.DAT", "end");
    const std::string iso = (folder.path() / "paths.iso").string();
    testing::writeBytes(iso, disc.image(2048));
    SeamFiles files;
    DiscImage image = DiscImage::open(iso, files);
    IsoVolume volume(image);
    const std::uint64_t before = files.bytesRead;
    const std::vector<IsoEntry> tree = volume.tree();
    // Each directory's two records and END.DAT; the 13 directories read once.
    EXPECT_EQ(tree.size(), 2u * levels + 1);
    EXPECT_EQ(files.bytesRead - before, (levels + 1) * 2048u);
    EXPECT_EQ(std::count_if(tree.begin(), tree.end(), [](const IsoEntry& e) { return e.path.find("END.DAT") != std::string::npos; }), 1);

    // A record that leads back to a directory above it is still a loop.
    testing::IsoBuilder loop;
    loop.dir("L1");
    loop.link("L1/UP", "L1");
    testing::writeBytes(iso, loop.image(2048));
    DiscImage looped = DiscImage::open(iso, files);
    IsoVolume loopVolume(looped);
    EXPECT_THROW(loopVolume.tree(), DiscError);
}

TEST_F(DiscImageFiles, AWriteStoppedAtAnyStepLeavesTheImageBeforeOrAfter) {
    const std::string before = testing::readBytes(path);
    std::string after;
    int stopAt = 0;
    for (;; ++stopAt) {
        testing::writeBytes(path, before);
        SeamFiles files;
        files.stopAt = stopAt;
        DiscImage image = DiscImage::open(path, files);
        IsoVolume volume(image);
        const PatchPlan plan = planPatch(image, *volume.find("DATA/LEVEL1.DAT"), 2040, std::string(20, 'X'), std::nullopt, false);
        bool stopped = false;
        try {
            writeJournaled(plan.writes, files);
        } catch (const Stop&) {
            stopped = true;
        }
        RealDiscFiles real;
        const Recovery recovery = recoverJournal(path, real);
        const std::string now = testing::readBytes(path);
        if (!stopped) {
            after = now;
            EXPECT_EQ(recovery, Recovery::none);
            break;
        }
        // Stopped before the journal's removal: rolled back to before.
        EXPECT_TRUE(now == before) << "step " << stopAt;
        if (recovery == Recovery::rolledBack) {
            EXPECT_GE(stopAt, 1);
        }
        EXPECT_FALSE(std::filesystem::exists(path + ".journal")) << "step " << stopAt;
    }
    // journal, two sector writes, flush, journal removed
    EXPECT_GE(stopAt, 5);
    EXPECT_NE(after, before);
    EXPECT_EQ(after.substr(std::size_t{disc.lbaOf("DATA/LEVEL1.DAT")} * 2352 + 24 + 2040, 8), "XXXXXXXX");
}

// Repair hands over its plan a batch at a time, each batch written before the
// next is read: a stop keeps the batches written and leaves the rest as they were.
TEST_F(DiscImageFiles, RepairIsPlannedAndWrittenABatchAtATime) {
    const std::string good = testing::readBytes(path);
    std::string damaged = good;
    const std::size_t level = disc.lbaOf("DATA/LEVEL1.DAT");
    for (std::size_t k = 0; k < 3; ++k) damaged[(level + k) * 2352 + 24 + 100 * k] ^= 0x21;
    testing::writeBytes(path, damaged);
    RealDiscFiles files;
    DiscImage image = DiscImage::open(path, files);
    struct Stop {};
    std::vector<std::int64_t> batches;
    try {
        repairImage(image, {}, 1, [&](const std::vector<RangeWrite>& writes, const std::vector<SectorOutcome>& outcomes) {
            ASSERT_EQ(outcomes.size(), 1u);
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes[0].bytes.size(), 1u);  // the byte put back, nothing else
            EXPECT_EQ(static_cast<int>(outcomes[0].how), static_cast<int>(SectorRepair::How::corrected));
            batches.push_back(outcomes[0].sector.lba);
            if (batches.size() == 3) throw Stop{};
            writeJournaled(writes, files);
        });
    } catch (const Stop&) {
    }
    const std::vector<std::int64_t> expected{static_cast<std::int64_t>(level), static_cast<std::int64_t>(level + 1),
                                             static_cast<std::int64_t>(level + 2)};
    EXPECT_EQ(batches, expected);
    std::string now = good;
    now.replace((level + 2) * 2352, 2352, damaged, (level + 2) * 2352, 2352);
    EXPECT_TRUE(testing::readBytes(path) == now);
}

TEST_F(DiscImageFiles, APpfApplyStoppedAtAnyStepLeavesTheImageBeforeOrAfter) {
    const std::string before = testing::readBytes(path);
    auto le8 = [](std::uint64_t v) {
        std::string out;
        for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
        return out;
    };
    // PPF3.txt: BIN, block check on, no undo, dummy; the block; two records.
    const std::size_t first = std::size_t{disc.lbaOf("DATA/LEVEL1.DAT")} * 2352 + 24 + 10, second = first + 2352;
    const std::string ppf = "PPF30\x02" + std::string(50, ' ') + std::string("\x00\x01\x00\x00", 4) +
                            before.substr(0x9320, 1024) + le8(first) + "\x04" "PPF!" + le8(second) + "\x02" "ok";
    std::string after = before;
    after.replace(first, 4, "PPF!");
    after.replace(second, 2, "ok");
    for (int stopAt = 0;; ++stopAt) {
        testing::writeBytes(path, before);
        SeamFiles files;
        files.stopAt = stopAt;
        std::string reason;
        std::unique_ptr<DiscFile> file = files.open(path, false, reason);
        const PpfPlan plan = planPpf(readPpf(ppf), *file, path, false);
        file.reset();
        bool stopped = false;
        try {
            writeJournaled(plan.writes, files);
        } catch (const Stop&) {
            stopped = true;
        }
        RealDiscFiles real;
        recoverJournal(path, real);
        const std::string now = testing::readBytes(path);
        EXPECT_TRUE(now == before || now == after) << "step " << stopAt;
        EXPECT_FALSE(std::filesystem::exists(path + ".journal")) << "step " << stopAt;
        if (!stopped) {
            EXPECT_EQ(now, after);
            EXPECT_GE(stopAt, 5);  // journal, two writes, flush, removal
            break;
        }
    }
}

// A write of two files, stopped at each step and then recovered file by file
// in either order: both files before, or both after, never one of each. The
// files named as a cue may name them: the second in a subfolder; or the first
// from the working folder and the second by an absolute path.
TEST(DiscJournal, AWriteOfTwoFilesStoppedAtAnyStepLeavesBothBeforeOrBothAfter) {
    testing::TempFolder folder{"journal-two"};
    std::filesystem::create_directories(folder.path() / "sub");
    const std::string absoluteA = (folder.path() / "a.bin").string(), b = (folder.path() / "sub" / "b.bin").string();
    const std::string relativeA = std::filesystem::relative(absoluteA).string();
    ASSERT_FALSE(relativeA.empty());
    const std::string beforeA(5000, 'a'), beforeB(3000, 'b');
    std::string afterA = beforeA, afterB = beforeB;
    afterA.replace(100, 4, "XXXX");
    afterA.replace(4000, 2, "YY");
    afterB.replace(0, 3, "ZZZ");
    for (const std::string& a : {absoluteA, relativeA}) {
        const std::vector<RangeWrite> writes = {
            {a, 100, "XXXX", "aaaa"}, {a, 4000, "YY", "aa"}, {b, 0, "ZZZ", "bbb"}};
        for (const bool aFirst : {true, false}) {
            const std::string where = " (" + a + (aFirst ? ", a recovered first)" : ", b first)");
            int stoppedAfter = 0;  // stops that left both files written
            for (int stopAt = 0;; ++stopAt) {
                testing::writeBytes(a, beforeA);
                testing::writeBytes(b, beforeB);
                const bool stopped = stoppedWrite(writes, stopAt);
                RealDiscFiles real;
                recoverJournal(aFirst ? a : b, real);
                recoverJournal(aFirst ? b : a, real);
                const std::string nowA = testing::readBytes(a), nowB = testing::readBytes(b);
                const bool before = nowA == beforeA && nowB == beforeB, after = nowA == afterA && nowB == afterB;
                EXPECT_TRUE(before || after) << "step " << stopAt << where;
                EXPECT_FALSE(std::filesystem::exists(a + ".journal") || std::filesystem::exists(b + ".journal"))
                    << "step " << stopAt << where;
                if (!stopped) {
                    EXPECT_TRUE(after);
                    // two journals, three writes, two flushes, two removals
                    EXPECT_EQ(stopAt, 9);
                    break;
                }
                if (after) ++stoppedAfter;
            }
            // Only the stop between the two removals comes after the commit.
            EXPECT_EQ(stoppedAfter, 1) << where;
        }
    }
}

// Writes that fail from any step on (a full disk, an I/O error), of one file
// (two ranges that overlap, as two PPF records may) and of two: the files are
// left before, or the journals stay and the next command rolls back; never
// new bytes and old without a journal. The failure says which.
TEST(DiscJournal, AWriteFailingFromAnyStepIsUndoneOrLeftToTheNextCommand) {
    testing::TempFolder folder{"journal-fail"};
    const std::string a = (folder.path() / "a.bin").string(), b = (folder.path() / "b.bin").string();
    const std::string beforeA(5000, 'a'), beforeB(3000, 'b');
    const std::vector<std::vector<RangeWrite>> table = {
        {{a, 100, "XXXX", "aaaa"}, {a, 102, "YY", "aa"}},
        {{a, 100, "XXXX", "aaaa"}, {a, 4000, "YY", "aa"}, {b, 0, "ZZZ", "bbb"}, {b, 2000, "W", "b"}},
    };
    for (const std::vector<RangeWrite>& writes : table) {
        for (int failFrom = 0;; ++failFrom) {
            const std::string where = "failing from step " + std::to_string(failFrom) + " of " +
                                      std::to_string(writes.size()) + " ranges";
            testing::writeBytes(a, beforeA);
            testing::writeBytes(b, beforeB);
            SeamFiles files;
            files.failFrom = failFrom;
            std::string message;
            try {
                writeJournaled(writes, files);
            } catch (const DiscError& e) {
                message = e.what();
            }
            if (message.empty()) {
                EXPECT_NE(testing::readBytes(a), beforeA) << where;
                EXPECT_FALSE(std::filesystem::exists(a + ".journal") || std::filesystem::exists(b + ".journal"));
                break;
            }
            const bool kept = std::filesystem::exists(a + ".journal") || std::filesystem::exists(b + ".journal");
            if (kept) {
                EXPECT_NE(message.find("the next command"), std::string::npos) << where << ": " << message;
                EXPECT_EQ(message.find("were put back"), std::string::npos) << where << ": " << message;
                RealDiscFiles real;
                recoverJournal(a, real);
                recoverJournal(b, real);
                EXPECT_FALSE(std::filesystem::exists(a + ".journal") || std::filesystem::exists(b + ".journal"));
            }
            EXPECT_TRUE(testing::readBytes(a) == beforeA && testing::readBytes(b) == beforeB)
                << where << (kept ? ", rolled back by the next command: " : ", no journal kept: ") << message;
        }
    }
}

// Another writer's journal that appears between the look for one and the
// making of this write's (a program that takes no lock): refused, and that
// journal left as it is.
TEST_F(DiscImageFiles, AJournalThatAnotherWriterMadeIsNeverRemoved) {
    const std::string before = testing::readBytes(path);
    SeamFiles files;
    files.beforeCreate = [](const std::string& made) { testing::writeBytes(made, "another writer's journal"); };
    EXPECT_THROW(writeJournaled({{path, 0x9320, "new", before.substr(0x9320, 3)}}, files), DiscError);
    EXPECT_EQ(testing::readBytes(path + ".journal"), "another writer's journal");
    EXPECT_TRUE(testing::readBytes(path) == before);
}

// Another program's write under way, stopped half-way, holds the file's
// lock: a second write waits for it, then writes nothing; a recovery that
// finds its journal never rolls it back.
TEST_F(DiscImageFiles, AWriteUnderWayIsNeitherWrittenOverNorRolledBack) {
    const std::string before = testing::readBytes(path);
    const std::size_t first = std::size_t{disc.lbaOf("DATA/LEVEL1.DAT")} * 2352 + 24;
    SeamFiles writer;
    writer.stopAt = 2;  // its journal made and its first range written
    EXPECT_THROW(writeJournaled({{path, first, "new1", before.substr(first, 4)},
                                 {path, first + 2352, "new2", before.substr(first + 2352, 4)}},
                                writer),
                 Stop);
    const std::string half = testing::readBytes(path);
    std::string reason;
    const std::unique_ptr<FileLock> held = RealFileSystem().lock(path, std::chrono::milliseconds{0}, reason);
    ASSERT_TRUE(held) << reason;
    SeamFiles files;
    files.lockWait = std::chrono::milliseconds{50};
    try {
        writeJournaled({{path, 0x9320, "new", before.substr(0x9320, 3)}}, files);
        ADD_FAILURE() << "wrote while another write held the lock";
    } catch (const DiscError& e) {
        EXPECT_NE(std::string(e.what()).find("in use by another program; nothing written"), std::string::npos) << e.what();
    }
    try {
        recoverJournal(path, files);
        ADD_FAILURE() << "rolled back a write under way";
    } catch (const DiscError& e) {
        EXPECT_NE(std::string(e.what()).find("in use by another program: a write may be under way"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(testing::readBytes(path) == half);
    EXPECT_TRUE(std::filesystem::exists(path + ".journal"));
}

// A write through a symbolic link, stopped at each step: its journal is the
// file's, found through the file's own name; a later write through that name
// is never rolled back by the stopped one's journal, nor bytes another
// program wrote after the stop.
TEST_F(DiscImageFiles, AStoppedWriteThroughALinkIsTheFilesAndNeverRolledBackOverALaterWrite) {
    const std::string link = (folder.path() / "link.bin").string();
    std::error_code error;
    std::filesystem::create_symlink(path, link, error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    const std::string before = testing::readBytes(path);
    const std::size_t first = std::size_t{disc.lbaOf("DATA/LEVEL1.DAT")} * 2352 + 24, second = first + 2352;
    const std::vector<RangeWrite> writes = {{link, first, "new1", before.substr(first, 4)},
                                            {link, second, "new2", before.substr(second, 4)}};
    for (int stopAt = 0;; ++stopAt) {
        testing::writeBytes(path, before);
        const bool stopped = stoppedWrite(writes, stopAt);
        RealDiscFiles real;
        recoverJournal(path, real);
        const std::string now = testing::readBytes(path);
        EXPECT_TRUE(now == before || (now.substr(first, 4) == "new1" && now.substr(second, 4) == "new2")) << "step " << stopAt;
        EXPECT_FALSE(std::filesystem::exists(path + ".journal") || std::filesystem::exists(link + ".journal"))
            << "step " << stopAt;
        if (!stopped) break;
    }
    // Stopped after its first range was written; then a later write there.
    struct Later {
        const char* name;
        bool throughTheJournal;  // by writeJournaled through the file's name; or another program's bytes
    };
    for (const Later later : {Later{"a later journaled write", true}, Later{"another program's bytes", false}}) {
        testing::writeBytes(path, before);
        SeamFiles files;
        files.stopAt = 2;
        EXPECT_THROW(writeJournaled(writes, files), Stop);
        bool laterWritten = false;
        if (later.throughTheJournal) {
            RealDiscFiles real;
            try {
                writeJournaled({{path, first, "LATE", "new1"}}, real);
                laterWritten = true;
            } catch (const DiscError&) {
            }
        } else {
            std::string changed = testing::readBytes(path);
            changed.replace(first, 4, "LATE");
            testing::writeBytes(path, changed);
            laterWritten = true;
        }
        RealDiscFiles real;
        std::string refusal;
        try {
            recoverJournal(link, real);
            recoverJournal(path, real);
        } catch (const DiscError& e) {
            refusal = e.what();
        }
        const std::string now = testing::readBytes(path);
        if (laterWritten) {
            EXPECT_EQ(now.substr(first, 4), "LATE") << later.name << " rolled back: " << refusal;
        } else {
            EXPECT_TRUE(now == before) << later.name;
        }
        if (!later.throughTheJournal) {
            EXPECT_NE(refusal.find("another program wrote there"), std::string::npos) << refusal;
            EXPECT_TRUE(std::filesystem::exists(path + ".journal"));
        }
    }
}

TEST_F(DiscImageFiles, RefusedWritesLeaveNoJournalAndTheImageUnchanged) {
    RealDiscFiles files;
    DiscImage image = DiscImage::open(path, files);
    IsoVolume volume(image);
    const IsoEntry level = *volume.find("DATA/LEVEL1.DAT");
    const std::string before = testing::readBytes(path);
    EXPECT_THROW(planPatch(image, level, 5999, "ab", std::nullopt, false), DiscError);  // past the end
    EXPECT_THROW(planPatch(image, level, 0, "ab", std::string("xx"), false), DiscError);  // --expect

    const PatchPlan plan = planPatch(image, level, 0, "ab", std::nullopt, false);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    try {
        writeJournaled(plan.writes, files);
        ADD_FAILURE() << "wrote a read-only image";
    } catch (const DiscError& e) {
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);

    // Changed between reading and writing.
    std::string changed = before;
    changed[std::size_t{disc.lbaOf("DATA/LEVEL1.DAT")} * 2352 + 30] = 'Z';
    testing::writeBytes(path, changed);
    EXPECT_THROW(writeJournaled(plan.writes, files), DiscError);
    EXPECT_EQ(testing::readBytes(path), changed);

    // A full disk: the journal cannot be made (and createFile leaves nothing of it).
    testing::writeBytes(path, before);
    class FullDisk : public RealDiscFiles {
    public:
        bool createFile(const std::string&, const std::string&, std::string& reason) override {
            reason = "No space left on device";
            return false;
        }
    } full;
    try {
        writeJournaled(plan.writes, full);
        ADD_FAILURE() << "wrote without a journal";
    } catch (const DiscError& e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device; nothing written"), std::string::npos);
    }
    EXPECT_EQ(testing::readBytes(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".journal"));
}

}  // namespace
}  // namespace tollivan
