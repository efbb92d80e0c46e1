// Writes into an image's files that never leave one half-written: the old
// and new bytes of every range go to a journal beside the file
// ("game.bin.journal") and are flushed before the file is touched; the
// journal goes once the file is written and flushed. A journal found later is
// rolled back. A write of several files is one: the first file's journal
// goes first, and until it has gone a stop rolls every file back; after, the
// others are kept.
//
// A range may run past the end of its file, which then grows (its old bytes
// there count as zeros); a rollback cuts the file back to its old size.
//
// Every file written is locked for the whole write with the operating-system
// lock that user.ind's writers take (DiscFiles::lock), and so is every file
// whose journal is rolled back: a journal whose lock another program holds
// belongs to a write under way, and is never touched. Journals and locks are
// those of the file a symbolic link names.
#ifndef TOLLIVAN_CORE_DISC_JOURNAL_H
#define TOLLIVAN_CORE_DISC_JOURNAL_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/files/disc_files.h"

namespace tollivan {

// How long a writer or a reader that finds a journal waits for another
// program's write of the same image to end before it gives up.
inline constexpr std::chrono::milliseconds imageLockWait{5000};

struct RangeWrite {
    std::string path;          // the file written
    std::uint64_t position = 0;
    std::string bytes;         // the new bytes
    std::string expected;      // the bytes read there before: the write is refused when they changed
};

std::string journalPathOf(const std::string& path);

// The locks of files of an image, each the lock of the file itself (links
// followed); released when destroyed, also by the system when the program dies.
class ImageLocks {
public:
    ImageLocks();
    ~ImageLocks();
    ImageLocks(ImageLocks&&) noexcept;
    ImageLocks& operator=(ImageLocks&&) noexcept;

    // Takes the locks of `paths` not yet held, in the order of their names,
    // so that two programs taking the same ones never wait for each other.
    // False with `reason` ("cannot lock PATH: in use by another program")
    // when one was not got within `wait`; none of them is held then.
    bool take(const std::vector<std::string>& paths, DiscFiles& files, std::string& reason,
              std::chrono::milliseconds wait = imageLockWait);
    bool holds(const std::string& path, DiscFiles& files) const;

private:
    std::map<std::string, std::unique_ptr<FileLock>> held_;  // by the lock's own file
};

// Writes every range, holding the locks of its files (taken here when
// `locks` does not hold them yet; a program that plans its write from what
// it reads takes them before it reads). Throws DiscError before touching any
// file when one cannot be locked or opened for writing, its bytes changed or
// a journal cannot be made. When a write or flush fails it puts the old bytes
// back and reads them back: it removes the journals only when every file
// holds its old bytes again, and otherwise keeps them for the next command
// to finish the rollback; the DiscError says which.
void writeJournaled(const std::vector<RangeWrite>& writes, DiscFiles& files, ImageLocks& locks);
void writeJournaled(const std::vector<RangeWrite>& writes, DiscFiles& files);

// What finding a journal for `path` did; the last two for a journal of
// files replaced together (replace_together.h).
enum class Recovery { none, rolledBack, unfinishedJournalRemoved, rolledForward, replacementFinished, replacementDropped };
// Rolls back the write a journal records (a complete journal; every file of
// it), removes a journal that was never completed, when the file was not yet
// touched, or one of a write of several files that was done (rolledForward).
// When there is a journal, it first takes the locks of the files (those
// `locks` does not hold yet), waiting up to imageLockWait. Throws DiscError when a lock is held by
// another program (a write under way), when a file no longer holds what the
// stopped write left in it (another program wrote there since: nothing is
// rolled back, the journal stays), and when the journal cannot be applied or
// removed.
Recovery recoverJournal(const std::string& path, DiscFiles& files, ImageLocks& locks);
Recovery recoverJournal(const std::string& path, DiscFiles& files);

}  // namespace tollivan

#endif
