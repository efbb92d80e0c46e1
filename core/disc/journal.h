// Writes into an image's files that never leave one half-written: the old
// bytes of every range go to a journal beside the file ("game.bin.journal")
// and are flushed before the file is touched; the journal goes once the file
// is written and flushed. A journal found later is rolled back. A write of
// several files is one: the first file's journal goes first, and until it
// has gone a stop rolls every file back; after, the others are kept.
#ifndef TOLLIVAN_CORE_DISC_JOURNAL_H
#define TOLLIVAN_CORE_DISC_JOURNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/files/disc_files.h"

namespace tollivan {

struct RangeWrite {
    std::string path;          // the file written
    std::uint64_t position = 0;
    std::string bytes;         // the new bytes
    std::string expected;      // the bytes read there before: the write is refused when they changed
};

std::string journalPathOf(const std::string& path);

// Writes every range; throws DiscError before touching any file when one
// cannot be opened for writing, its bytes changed or a journal cannot be
// made, and after rolling back when a write or flush fails.
void writeJournaled(const std::vector<RangeWrite>& writes, DiscFiles& files);

// What finding a journal for `path` did.
enum class Recovery { none, rolledBack, unfinishedJournalRemoved, rolledForward };
// Rolls back the write a journal records (a complete journal; every file of
// it), removes a journal that was never completed, when the file was not yet
// touched, or one of a write of several files that was done (rolledForward).
// Throws DiscError when the journal cannot be applied or removed.
Recovery recoverJournal(const std::string& path, DiscFiles& files);

}  // namespace tollivan

#endif
