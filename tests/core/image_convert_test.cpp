// image convert's plan and its writes: a multi-track cue split into one .bin
// a track with the same sheet, and the write failed at every step: the files
// that were there stay, all of them, or all are new once the next command
// has finished the write, and nothing .new stays.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/disc/image_convert.h"
#include "core/disc/journal.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;

// The real files, with the `failAt`th write step (a file made, a range
// written, a flush, a file put in place) failing.
class FailingFiles : public RealDiscFiles {
public:
    int failAt = 0;
    int steps = 0;
    bool step() { return ++steps != failAt; }

    class File : public DiscFile {
    public:
        File(std::unique_ptr<DiscFile> file, FailingFiles& owner) : file_(std::move(file)), owner_(owner) {}
        std::uint64_t size() const override { return file_->size(); }
        bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
            return file_->readAt(offset, buffer, count);
        }
        bool writeAt(std::uint64_t offset, const void* bytes, std::size_t count) override {
            return owner_.step() && file_->writeAt(offset, bytes, count);
        }
        bool flush() override { return owner_.step() && file_->flush(); }

    private:
        std::unique_ptr<DiscFile> file_;
        FailingFiles& owner_;
    };

    std::unique_ptr<DiscFile> open(const std::string& path, bool forWriting, std::string& reason) override {
        std::unique_ptr<DiscFile> file = RealDiscFiles::open(path, forWriting, reason);
        if (!file || !forWriting) return file;
        return std::make_unique<File>(std::move(file), *this);
    }
    bool createFile(const std::string& path, const std::string& bytes, std::string& reason) override {
        if (!step()) return reason = "stopped here", false;
        return RealDiscFiles::createFile(path, bytes, reason);
    }
    bool replaceFile(const std::string& from, const std::string& to, std::string& reason) override {
        if (!step()) return reason = "stopped here", false;
        return RealDiscFiles::replaceFile(from, to, reason);
    }
};

TEST(ImageConvert, SplitsTracksAndNeverLeavesAFileHalfWritten) {
    testing::TempFolder folder("convert");
    testing::IsoBuilder disc;
    disc.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
    const std::string data = disc.image(), audio(20 * 2352, '\x11');
    // One .bin holding both tracks, the audio one with a pregap in it, and a
    // PREGAP before it that no file holds.
    testing::writeBytes((folder.path() / "all.bin").string(), data + audio);
    const std::string cue = (folder.path() / "all.cue").string();
    const std::size_t sectors = data.size() / 2352;
    auto msf = [](std::size_t f) {
        char text[64];
        std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu", f / 4500, f / 75 % 60, f % 75);
        return std::string(text);
    };
    testing::writeBytes(cue, "FILE \"all.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    PREGAP 00:00:03\n    INDEX 00 " + msf(sectors) +
                                 "\n    INDEX 01 " + msf(sectors + 5) + "\n");
    RealDiscFiles real;
    DiscImage image = DiscImage::open(cue, real);
    const ConversionPlan plan = planConversion(image, "out");
    ASSERT_EQ(plan.tracks.size(), 2u);
    EXPECT_EQ(plan.cue, "FILE \"out (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                        "FILE \"out (Track 2).bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    PREGAP 00:00:03\r\n"
                        "    INDEX 00 00:00:00\r\n    INDEX 01 00:00:05\r\n");

    const fs::path out = folder.path() / "out";
    fs::create_directories(out);
    const std::vector<std::string> names = {"out (Track 1).bin", "out (Track 2).bin", "out.cue"};
    const std::vector<std::string> fresh = {data, audio, plan.cue};
    for (int failAt = 1;; ++failAt) {
        for (const std::string& name : names) testing::writeBytes((out / name).string(), "old " + name);
        FailingFiles files;
        files.failAt = failAt;
        bool done = false;
        try {
            writeConversion(image, plan, (out / "out.cue").string(), files, true, nullptr);
            done = true;
        } catch (const DiscError&) {
        }
        // What the next command does first: the sheet's journal, when there is one.
        recoverJournal((out / "out.cue").string(), real);
        std::size_t replaced = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string now = testing::readBytes((out / names[i]).string());
            EXPECT_TRUE(now == "old " + names[i] || now == fresh[i]) << failAt << " " << names[i];
            if (now == fresh[i]) ++replaced;
        }
        EXPECT_TRUE(replaced == 0 || replaced == names.size()) << "failed at " << failAt << ": " << replaced << " new";
        for (const auto& entry : fs::directory_iterator(out)) {
            EXPECT_NE(entry.path().extension(), ".new") << failAt;
            EXPECT_NE(entry.path().extension(), ".journal") << failAt;
        }
        if (done) {
            EXPECT_EQ(replaced, names.size());
            EXPECT_GT(failAt, 6);
            break;
        }
    }
    // Never over a file without being told to.
    try {
        writeConversion(image, plan, (out / "out.cue").string(), real, false, nullptr);
        ADD_FAILURE();
    } catch (const DiscError& e) {
        EXPECT_NE(std::string(e.what()).find("exists; give --force"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tollivan
