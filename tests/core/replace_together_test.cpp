// Files replaced together: the program stopped at every step of the write,
// and the next command's recovery, started from each of the files, leaves
// every file old or every file new, never a mix, and nothing beside them.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/disc/replace_together.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/disc_seam.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::writeBytes;

struct Target {
    std::string name;
    std::string old;  // empty: not there before
    std::string fresh;
};

const std::vector<Target> targets = {
    {"a.bin", "old a", "new a, longer"},
    {"sub/b.bin", "old b", ""},  // replaced by an empty file
    {"c.bin", "", "new c"},      // made
    {"game.cue", "old sheet", "new sheet"},
};

std::vector<std::string> journalsIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".journal") != std::string::npos) found.push_back(name);
    }
    return found;
}

TEST(ReplaceTogether, AStopAtAnyStepIsFinishedOrDroppedWhole) {
    testing::TempFolder folder("together");
    const fs::path root = fs::canonical(folder.path());
    fs::create_directories(root / "sub");
    auto path = [&](const Target& target) { return (root / target.name).string(); };
    int completedAt = -1;
    for (int stopAt = 0; completedAt < 0; ++stopAt) {
        ASSERT_LT(stopAt, 100) << "never completed";
        RealDiscFiles real;
        std::vector<FileReplacement> replacements;
        for (const Target& target : targets) {
            fs::remove(path(target));
            if (!target.old.empty()) writeBytes(path(target), target.old);
            const std::string fresh = freshPathFor(path(target), real);
            writeBytes(fresh, target.fresh);
            replacements.push_back(FileReplacement{path(target), fresh});
        }
        testing::CountingDiscFiles files;
        files.stopAt = stopAt;
        bool committed = false;
        try {
            ImageLocks locks;
            replaceTogether(replacements, files, locks);
            completedAt = stopAt;
        } catch (const testing::SeamStop&) {
            committed = fs::exists(journalPathOf(path(targets.back())));
        }
        const bool journalsMade = !journalsIn(root).empty();
        // The next command may meet any of the files first.
        for (std::size_t k = 0; k < targets.size(); ++k) {
            const Target& first = targets[(k + static_cast<std::size_t>(stopAt)) % targets.size()];
            recoverJournal(path(first), real);
        }
        std::size_t fresh = 0, old = 0;
        for (const Target& target : targets) {
            const bool there = fs::exists(path(target));
            const std::string now = there ? readBytes(path(target)) : std::string();
            if (there && now == target.fresh) ++fresh;
            if (target.old.empty() ? !there : now == target.old) ++old;
            EXPECT_TRUE(there || target.old.empty()) << stopAt << " " << target.name;
        }
        EXPECT_TRUE(fresh == targets.size() || old == targets.size()) << "stopped at " << stopAt << ": " << fresh
                                                                      << " new, " << old << " old";
        if (committed || completedAt >= 0) {
            EXPECT_EQ(fresh, targets.size()) << stopAt;
        }
        EXPECT_TRUE(journalsIn(root).empty()) << stopAt;
        // New files stay only from a stop before the write had a journal: the
        // next write of the same files removes them.
        if (journalsMade || fresh == targets.size()) {
            for (const Target& target : targets) EXPECT_FALSE(fs::exists(path(target) + ".new")) << stopAt;
        }
    }
    EXPECT_GE(completedAt, 7);  // three journals, four files put in place, the journals removed
}

// A journal of another write beside one file: nothing is touched, and the
// new files made for this write go. Without it, the write goes through a
// symbolic link to the file it names, and the link stays a link.
TEST(ReplaceTogether, RefusesBesideAnotherWriteAndFollowsLinks) {
    testing::TempFolder folder("together-link");
    const fs::path root = fs::canonical(folder.path());
    fs::create_directories(root / "store");
    writeBytes((root / "store/game.bin").string(), "old bin");
    std::error_code error;
    fs::create_symlink(root / "store/game.bin", root / "game.bin", error);
    const bool linked = !error;  // Wine has no symbolic links: the file itself then
    if (!linked) writeBytes((root / "game.bin").string(), "old bin");
    const fs::path real = linked ? root / "store/game.bin" : root / "game.bin";
    writeBytes((root / "game.cue").string(), "old sheet");
    RealDiscFiles files;
    const std::string bin = (root / "game.bin").string(), cue = (root / "game.cue").string();
    auto prepare = [&] {
        writeBytes(freshPathFor(bin, files), "new bin");
        writeBytes(freshPathFor(cue, files), "new sheet");
        return std::vector<FileReplacement>{{bin, freshPathFor(bin, files)}, {cue, freshPathFor(cue, files)}};
    };
    EXPECT_EQ(fs::path(freshPathFor(bin, files)), fs::path(real.string() + ".new"));

    writeBytes(real.string() + ".journal", "another write's");
    {
        ImageLocks locks;
        const std::vector<FileReplacement> replacements = prepare();
        try {
            replaceTogether(replacements, files, locks);
            ADD_FAILURE() << "written beside another write's journal";
        } catch (const DiscError& e) {
            EXPECT_NE(std::string(e.what()).find("under way or stopped; nothing written"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(readBytes(bin), "old bin");
    EXPECT_EQ(readBytes(cue), "old sheet");
    EXPECT_FALSE(fs::exists(real.string() + ".new"));
    EXPECT_FALSE(fs::exists(root / "game.cue.new"));
    fs::remove(real.string() + ".journal");

    ImageLocks locks;
    replaceTogether(prepare(), files, locks);
    EXPECT_EQ(fs::is_symlink(root / "game.bin"), linked);
    EXPECT_EQ(readBytes(real.string()), "new bin");
    EXPECT_EQ(readBytes(cue), "new sheet");
    EXPECT_TRUE(journalsIn(root).empty());
}

}  // namespace
}  // namespace tollivan
