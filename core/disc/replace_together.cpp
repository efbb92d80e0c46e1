#include "core/disc/replace_together.h"

#include <cstdint>
#include <utility>

#include "core/disc/journal_format.h"

namespace tollivan {

using namespace journal_format;

namespace {

// magic, group id, the commit journal's path (empty in the commit journal
// itself), count, then (target, new file) for every file of the write, in
// every journal; then the EDC of all that. Paths relative to the journal's
// folder where they can be.
constexpr char replaceMagic[8] = {'T', 'L', 'V', 'S', 'W', 'A', 'P', '1'};

struct Pair {
    std::string target, fresh;
};

struct ReplaceJournal {
    std::uint64_t group = 0;
    std::string commit;  // empty: this is the commit journal
    std::vector<Pair> pairs;
};

std::string journalText(const std::string& file, const ReplaceJournal& journal) {
    std::string text(replaceMagic, 8);
    put(text, journal.group, 8);
    putText(text, journal.commit.empty() ? std::string() : relativePath(file, journal.commit));
    put(text, journal.pairs.size(), 4);
    for (const Pair& pair : journal.pairs) {
        putText(text, relativePath(file, pair.target));
        putText(text, relativePath(file, pair.fresh));
    }
    put(text, checksum(text, text.size()), 4);
    return text;
}

// The journal of `file` with its paths as they are from here; false when cut short.
bool parse(const std::string& file, const std::string& text, ReplaceJournal& journal) {
    if (text.size() < 28 || !isReplacementJournal(text)) return false;
    const std::size_t end = text.size() - 4;
    std::size_t at = end;
    if (get(text, at, text.size(), 4) != checksum(text, end)) return false;
    try {
        at = 8;
        journal.group = get(text, at, end, 8);
        const std::string commit = getText(text, at, end);
        journal.commit = commit.empty() ? std::string() : storedPath(file, commit);
        const std::uint64_t count = get(text, at, end, 4);
        for (std::uint64_t i = 0; i < count; ++i) {
            Pair pair;
            pair.target = storedPath(file, getText(text, at, end));
            pair.fresh = storedPath(file, getText(text, at, end));
            journal.pairs.push_back(std::move(pair));
        }
    } catch (const DiscError&) {
        return false;
    }
    return at == end;
}

std::vector<std::string> targetsOf(const ReplaceJournal& commit) {
    std::vector<std::string> targets;
    for (const Pair& pair : commit.pairs) targets.push_back(pair.target);
    return targets;
}

// Every new file not yet in place put there, the commit's own last; then
// the journals removed, the commit journal last. Run again, it goes on
// where it stopped.
void finish(const std::string& commitTarget, const ReplaceJournal& commit, DiscFiles& files) {
    std::string reason;
    std::size_t placed = 0;
    for (const Pair& pair : commit.pairs) {
        if (files.exists(pair.fresh) && !files.replaceFile(pair.fresh, pair.target, reason))
            throw DiscError(reason + "; " + std::to_string(placed) + " of " + std::to_string(commit.pairs.size()) +
                            " files are in place, and the next command finishes the write from " +
                            journalPathOf(commitTarget));
        ++placed;
    }
    for (const Pair& pair : commit.pairs)
        if (pair.target != commitTarget && files.exists(journalPathOf(pair.target)) &&
            !files.removeFile(journalPathOf(pair.target)))
            throw DiscError("written, but cannot remove " + journalPathOf(pair.target) + "; the next command removes it");
    if (!files.removeFile(journalPathOf(commitTarget)))
        throw DiscError("written, but cannot remove " + journalPathOf(commitTarget) + "; the next command removes it");
}

}  // namespace

std::string freshPathFor(const std::string& target, DiscFiles& files) { return files.realPath(target) + ".new"; }

void replaceTogether(const std::vector<FileReplacement>& replacements, DiscFiles& files, ImageLocks& locks) {
    if (replacements.empty()) return;
    ReplaceJournal commit;
    std::string groupText;
    for (const FileReplacement& replacement : replacements) {
        commit.pairs.push_back(Pair{files.realPath(replacement.target), replacement.fresh});
        groupText += commit.pairs.back().target + '\n' + replacement.fresh + '\n';
    }
    commit.group = checksum(groupText, groupText.size()) |
                   std::uint64_t{checksum(groupText, groupText.size(), 0x9e3779b9u)} << 32;
    const std::string& commitTarget = commit.pairs.back().target;
    const std::string commitJournal = journalPathOf(commitTarget);
    const std::string commitBeside = commitJournal + ".new";

    std::vector<std::string> made;  // journals made here
    auto refuse = [&](const std::string& why) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) files.removeFile(*it);
        if (files.exists(commitBeside)) files.removeFile(commitBeside);
        for (const Pair& pair : commit.pairs)
            if (files.exists(pair.fresh)) files.removeFile(pair.fresh);
        throw DiscError(why + "; nothing written");
    };
    std::string reason;
    if (!locks.take(targetsOf(commit), files, reason)) refuse(reason);
    for (const Pair& pair : commit.pairs) {
        if (files.exists(journalPathOf(pair.target)))
            refuse(journalPathOf(pair.target) + " exists: another write of " + pair.target + " is under way or stopped");
        if (!files.exists(pair.fresh)) refuse(pair.fresh + " is not there");
    }
    // The other files' journals, each naming the commit journal.
    for (const Pair& pair : commit.pairs) {
        if (pair.target == commitTarget) continue;
        ReplaceJournal member{commit.group, commitTarget, commit.pairs};
        const std::string path = journalPathOf(pair.target);
        if (!files.createFile(path, journalText(path, member), reason))
            refuse("cannot write the journal " + path + ": " + reason);
        made.push_back(path);
    }
    // The commit: written beside and renamed, so that it is there whole or not at all.
    if (files.exists(commitBeside)) files.removeFile(commitBeside);
    if (!files.createFile(commitBeside, journalText(commitJournal, commit), reason) ||
        !files.replaceFile(commitBeside, commitJournal, reason))
        refuse("cannot write the journal " + commitJournal + ": " + reason);
    finish(commitTarget, commit, files);
}

namespace journal_format {

bool isReplacementJournal(const std::string& text) { return text.compare(0, 8, replaceMagic, 8) == 0; }

Recovery recoverReplacement(const std::string& file, const std::string& text, DiscFiles& files, ImageLocks& locks) {
    const std::string journalPath = journalPathOf(file);
    ReplaceJournal journal;
    if (!parse(journalPath, text, journal)) {
        // Cut short while it was made: the commit journal, made whole in
        // one step after every other one, was not there yet.
        if (!files.removeFile(journalPath)) throw DiscError("cannot remove " + journalPath);
        return Recovery::unfinishedJournalRemoved;
    }
    if (journal.commit.empty()) {
        lockToRecover(targetsOf(journal), journalPath, files, locks);
        finish(file, journal, files);
        return Recovery::replacementFinished;
    }
    lockToRecover(targetsOf(journal), journalPath, files, locks);
    const std::string commitJournal = journalPathOf(journal.commit);
    ReplaceJournal commit;
    if (files.exists(commitJournal) && parse(commitJournal, readWhole(commitJournal, files), commit) &&
        commit.commit.empty() && commit.group == journal.group) {
        finish(journal.commit, commit, files);
        return Recovery::replacementFinished;
    }
    // Stopped before the commit: every file is as it was. The new files go,
    // then the write's journals, this one last.
    for (const Pair& pair : journal.pairs)
        if (files.exists(pair.fresh) && !files.removeFile(pair.fresh)) throw DiscError("cannot remove " + pair.fresh);
    if (files.exists(commitJournal + ".new") && !files.removeFile(commitJournal + ".new"))
        throw DiscError("cannot remove " + commitJournal + ".new");
    for (const Pair& pair : journal.pairs) {
        const std::string other = journalPathOf(pair.target);
        ReplaceJournal member;
        if (other != journalPath && pair.target != journal.commit && files.exists(other) &&
            parse(other, readWhole(other, files), member) && member.group == journal.group && !files.removeFile(other))
            throw DiscError("cannot remove " + other);
    }
    if (!files.removeFile(journalPath)) throw DiscError("cannot remove " + journalPath);
    return Recovery::replacementDropped;
}

}  // namespace journal_format

}  // namespace tollivan
