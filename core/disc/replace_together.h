// Several files put in place together, or none of them: each new file is
// written in full beside its place ("game.bin.new") and flushed by the
// caller; then a journal beside each target ("game.bin.journal") names the
// write, the last target's journal (the commit) listing every file, made
// in one step (written beside and renamed); then each new file is renamed
// over its target, the commit's own last; then the journals go, the commit
// last.
//
// A stop before the commit journal is there leaves every target as it was:
// the next command removes the other journals and their new files. A stop
// after it is finished by the next command, which puts the remaining new
// files in place (rolled forward). The targets' locks are held throughout,
// and a reader that finds a journal takes them before it acts, so it never
// finishes nor drops a write that is still running. Targets are the files
// their names link to.
#ifndef TOLLIVAN_CORE_DISC_REPLACE_TOGETHER_H
#define TOLLIVAN_CORE_DISC_REPLACE_TOGETHER_H

#include <string>
#include <vector>

#include "core/disc/journal.h"
#include "core/files/disc_files.h"

namespace tollivan {

struct FileReplacement {
    std::string target;  // the file replaced, or made when there is none
    std::string fresh;   // its new bytes, written and flushed: freshPathFor(target)
};

// Where the new bytes of `target` are written first: beside the file its name links to.
std::string freshPathFor(const std::string& target, DiscFiles& files);

// Puts every fresh file in its target's place, holding the targets' locks
// (taken here when `locks` does not hold them). Throws DiscError when it
// cannot: before the commit with "nothing written" (the fresh files and
// journals made here removed), after it saying which files are in place and
// that the next command finishes the write.
void replaceTogether(const std::vector<FileReplacement>& replacements, DiscFiles& files, ImageLocks& locks);

namespace journal_format {

// Whether a journal's text is one of replaceTogether's.
bool isReplacementJournal(const std::string& text);
// What recoverJournal does with such a journal, `file`'s: finishes the
// write (Recovery::replacementFinished) when its commit journal is there,
// else removes the journal and its new file (Recovery::replacementDropped);
// a journal cut short is removed (Recovery::unfinishedJournalRemoved).
Recovery recoverReplacement(const std::string& file, const std::string& text, DiscFiles& files, ImageLocks& locks);

}  // namespace journal_format

}  // namespace tollivan

#endif
