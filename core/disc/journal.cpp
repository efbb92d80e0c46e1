#include "core/disc/journal.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "core/disc/journal_format.h"
#include "core/disc/replace_together.h"
#include "core/disc/sector_codes.h"

namespace tollivan {

using namespace journal_format;

namespace {

// magic, file size, group id, the commit journal's path (empty in the commit
// journal itself), the other members' paths (in the commit journal), count,
// then (position, old bytes, new bytes) per range, each run of bytes after
// its length, then the EDC of all that: a journal cut short by a crash fails
// the check. Paths are those of the files themselves (links followed),
// relative to the journal's own folder where they can be, so that a later
// command finds them from any folder.
constexpr char journalMagic[8] = {'T', 'L', 'V', 'J', 'R', 'N', 'L', '3'};
// Earlier versions' journals, still rolled back: "TLVJRNL2" without the new
// bytes, "TLVJRNL1" (one file) also without the group fields.

struct Saved {
    std::uint64_t position;
    std::string bytes;    // the old ones
    std::string written;  // the new ones; none in a journal of version 1 or 2
};

struct Journal {
    int version = 3;
    std::uint64_t fileSize = 0;
    std::uint64_t group = 0;
    std::string commit;                // relative; empty: this is the commit journal
    std::vector<std::string> members;  // relative, in the commit journal
    std::vector<Saved> ranges;
};

// The journal, or false when it is not a complete one.
bool parseJournal(const std::string& text, Journal& journal) {
    if (text.size() < 24 || text.compare(0, 7, journalMagic, 7) != 0 || text[7] < '1' || text[7] > '3') return false;
    journal.version = text[7] - '0';
    const std::size_t end = text.size() - 4;
    std::size_t at = end;
    if (get(text, at, text.size(), 4) != checksum(text, end)) return false;
    try {
        at = 8;
        journal.fileSize = get(text, at, end, 8);
        if (journal.version >= 2) {
            journal.group = get(text, at, end, 8);
            journal.commit = getText(text, at, end);
            const std::uint64_t members = get(text, at, end, 4);
            for (std::uint64_t i = 0; i < members; ++i) journal.members.push_back(getText(text, at, end));
        }
        const std::uint64_t count = get(text, at, end, 4);
        for (std::uint64_t i = 0; i < count; ++i) {
            Saved saved;
            saved.position = get(text, at, end, 8);
            saved.bytes = getText(text, at, end);
            if (journal.version >= 3) {
                saved.written = getText(text, at, end);
                if (saved.written.size() != saved.bytes.size()) return false;
            }
            journal.ranges.push_back(std::move(saved));
        }
    } catch (const DiscError&) {
        return false;
    }
    return at == end;
}

// Whether `file` holds `bytes` at `position`, read back.
bool holdsBytes(DiscFile& file, std::uint64_t position, const std::string& bytes) {
    std::string now(bytes.size(), '\0');
    return bytes.empty() || (file.readAt(position, &now[0], now.size()) && now == bytes);
}

// The part of a range of `bytes` at `position` that lies below `size`: a
// write may grow a file, and past its old end there were no old bytes.
std::size_t below(std::uint64_t position, std::size_t count, std::uint64_t size) {
    return position >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(count, size - position));
}

// Where the ranges of a journal end: past the file's size when the write grew it.
std::uint64_t grownSize(const Journal& journal) {
    std::uint64_t end = journal.fileSize;
    for (const Saved& saved : journal.ranges) end = std::max<std::uint64_t>(end, saved.position + saved.bytes.size());
    return end;
}

// Puts back the old bytes of `ranges` below `oldSize`, cuts what the write
// added and flushes; true when the file holds them again, read back.
template <typename Ranges, typename Old>
bool restore(DiscFile& file, std::uint64_t oldSize, std::uint64_t grown, const Ranges& ranges, Old old) {
    bool ok = true;
    for (const auto& range : ranges) {
        const auto& [position, bytes] = old(range);
        ok = file.writeAt(position, bytes.data(), below(position, bytes.size(), oldSize)) && ok;
    }
    if (grown > oldSize) ok = file.truncate(oldSize) && ok;
    ok = file.flush() && ok;
    for (const auto& range : ranges) {
        const auto& [position, bytes] = old(range);
        ok = ok && holdsBytes(file, position, bytes.substr(0, below(position, bytes.size(), oldSize)));
    }
    return ok;
}

struct Member {
    std::string path;
    Journal journal;
    std::unique_ptr<DiscFile> file;
};

// Whether `byte` at `position` is a new byte of a range of `journal` (ranges
// may overlap: the last one written there wins).
bool isNewByte(const Journal& journal, std::uint64_t position, char byte) {
    for (const Saved& saved : journal.ranges)
        if (position >= saved.position && position - saved.position < saved.written.size() &&
            saved.written[static_cast<std::size_t>(position - saved.position)] == byte)
            return true;
    return false;
}

// Opens a file to roll back, and refuses unless it holds, at every byte of
// every range, the old byte or a new one: all that a write stopped at any
// point can leave. Anything else was written by another program since the
// stop, and stays. A journal of an earlier version holds no new bytes to
// compare with.
void openChecked(Member& member, DiscFiles& files) {
    const std::string journalPath = journalPathOf(member.path);
    std::string reason;
    member.file = files.open(member.path, true, reason);
    if (!member.file) throw DiscError("cannot roll back " + member.path + " from " + journalPath + ": " + reason);
    // A write that grew the file may have been stopped before, while or after it grew.
    const std::uint64_t size = member.file->size();
    if (size < member.journal.fileSize || size > grownSize(member.journal))
        throw DiscError(journalPath + " is for a file of " + std::to_string(member.journal.fileSize) + " bytes; " +
                        member.path + " has " + std::to_string(size) + ": not rolled back");
    if (member.journal.version < 3) return;
    for (const Saved& saved : member.journal.ranges) {
        std::string now(below(saved.position, saved.bytes.size(), size), '\0');
        if (!now.empty() && !member.file->readAt(saved.position, &now[0], now.size()))
            throw DiscError("cannot read " + member.path + "; not rolled back from " + journalPath);
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] != saved.bytes[i] && now[i] != saved.written[i] &&
                !isNewByte(member.journal, saved.position + i, now[i]))
                throw DiscError(member.path + " changed at byte " + std::to_string(saved.position + i) +
                                " since the write that " + journalPath +
                                " records was stopped: another program wrote there. Not rolled back; remove " +
                                journalPath + " to keep the file as it is");
    }
}

// Puts back the old bytes, reads them back, and only then removes the journal.
void rollBack(Member& member, DiscFiles& files) {
    const std::string journalPath = journalPathOf(member.path);
    const bool ok = restore(*member.file, member.journal.fileSize, member.file->size(), member.journal.ranges,
                            [](const Saved& saved) { return std::tie(saved.position, saved.bytes); });
    if (!ok) throw DiscError("cannot roll back " + member.path + " from " + journalPath + "; it is kept for the next command");
    member.file.reset();
    if (!files.removeFile(journalPath)) throw DiscError("rolled back, but cannot remove " + journalPath);
}

// Rolls back every file of the write the commit journal of `commitPath`
// records, once every one of them is checked: the other members first, the
// commit journal last, so that a stop on the way leaves it to say "roll
// back" to the next command.
void rollBackGroup(const std::string& commitPath, const Journal& commit, DiscFiles& files) {
    std::vector<Member> members;
    for (const std::string& stored : commit.members) {
        const std::string member = storedPath(commitPath, stored);
        const std::string memberJournal = journalPathOf(member);
        if (!files.exists(memberJournal)) continue;  // rolled back before a stop
        Journal journal;
        if (!parseJournal(readWhole(memberJournal, files), journal)) {
            // Cut short while it was made: that file was not touched.
            if (!files.removeFile(memberJournal)) throw DiscError("cannot remove " + memberJournal);
        } else if (journal.group == commit.group) {
            members.push_back(Member{member, std::move(journal), nullptr});
        }  // another write's, left to its own recovery
    }
    members.push_back(Member{commitPath, commit, nullptr});
    for (Member& member : members) openChecked(member, files);
    for (Member& member : members) rollBack(member, files);
}

std::vector<std::string> memberPaths(const std::string& commitPath, const Journal& commit) {
    std::vector<std::string> paths{commitPath};
    for (const std::string& stored : commit.members) paths.push_back(storedPath(commitPath, stored));
    return paths;
}

struct FileWrites {
    std::string named;  // as the caller names it
    std::unique_ptr<DiscFile> file;
    std::vector<const RangeWrite*> ranges;
    std::uint64_t oldSize = 0;
    std::uint64_t grown = 0;  // the size once written: larger when a range runs past the end
    std::string journal;
    bool journalMade = false;
};

}  // namespace

std::string journalPathOf(const std::string& path) { return path + ".journal"; }

ImageLocks::ImageLocks() = default;
ImageLocks::~ImageLocks() = default;
ImageLocks::ImageLocks(ImageLocks&&) noexcept = default;
ImageLocks& ImageLocks::operator=(ImageLocks&&) noexcept = default;

bool ImageLocks::take(const std::vector<std::string>& paths, DiscFiles& files, std::string& reason,
                      std::chrono::milliseconds wait) {
    std::map<std::string, std::pair<std::string, std::string>> wanted;  // lock file: the file, as named
    for (const std::string& path : paths) {
        const std::string file = files.realPath(path);
        const std::string name = lockPathFor(file);
        if (name.empty()) {
            reason = "cannot lock " + path + ": no file name";
            return false;
        }
        if (held_.count(name) == 0) wanted.emplace(name, std::make_pair(file, path));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::vector<std::string> taken;
    for (const auto& [name, file] : wanted) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::string why;
        std::unique_ptr<FileLock> lock = files.lock(file.first, std::max(left, std::chrono::milliseconds{0}), why);
        if (!lock) {
            for (const std::string& got : taken) held_.erase(got);
            reason = "cannot lock " + file.second + ": " + why;
            return false;
        }
        held_.emplace(name, std::move(lock));
        taken.push_back(name);
    }
    return true;
}

bool ImageLocks::holds(const std::string& path, DiscFiles& files) const {
    return held_.count(lockPathFor(files.realPath(path))) != 0;
}

void writeJournaled(const std::vector<RangeWrite>& writes, DiscFiles& files, ImageLocks& locks) {
    std::map<std::string, FileWrites> byFile;  // by the file itself
    std::map<std::string, FileWrites*> byName;
    for (const RangeWrite& write : writes) {
        FileWrites*& entry = byName[write.path];
        if (entry == nullptr) {
            entry = &byFile[files.realPath(write.path)];
            if (entry->named.empty()) entry->named = write.path;
        }
        entry->ranges.push_back(&write);
    }
    if (byFile.empty()) return;
    // Everything that can refuse, before any file is touched.
    std::string reason;
    std::vector<std::string> paths;
    for (const auto& [path, entry] : byFile) paths.push_back(path);
    if (!locks.take(paths, files, reason)) throw DiscError(reason + "; nothing written");
    std::string groupText;
    for (auto& [path, entry] : byFile) {
        entry.file = files.open(path, true, reason);
        if (!entry.file) throw DiscError("cannot write " + entry.named + ": " + reason);
        if (files.exists(journalPathOf(path)))
            throw DiscError(journalPathOf(path) + " exists: another write of " + entry.named + " is under way or stopped");
        entry.oldSize = entry.grown = entry.file->size();
        for (const RangeWrite* range : entry.ranges) {
            if (range->expected.size() != range->bytes.size())
                throw DiscError("a range of " + entry.named + " has old and new bytes of different lengths");
            // Past the end the file grows: its old bytes there are taken as zeros.
            const std::size_t inFile = below(range->position, range->expected.size(), entry.oldSize);
            std::string now(inFile, '\0');
            if ((inFile != 0 && !entry.file->readAt(range->position, &now[0], now.size())) ||
                now != range->expected.substr(0, inFile) ||
                range->expected.find_first_not_of('\0', inFile) != std::string::npos)
                throw DiscError(entry.named + " changed since it was read; nothing written");
            entry.grown = std::max<std::uint64_t>(entry.grown, range->position + range->bytes.size());
            putText(groupText, path);
            put(groupText, range->position, 8);
            groupText += range->expected + range->bytes;
        }
    }
    // The first file's journal is the commit journal: the write is done once
    // it is removed; until then a stop rolls every file back.
    const std::string& commitPath = byFile.begin()->first;
    const std::uint64_t group =
        checksum(groupText, groupText.size()) | std::uint64_t{checksum(groupText, groupText.size(), 0x9e3779b9u)} << 32;
    for (auto& [path, entry] : byFile) {
        std::string& journal = entry.journal;
        journal.assign(journalMagic, 8);
        put(journal, entry.file->size(), 8);
        put(journal, group, 8);
        const bool isCommit = path == commitPath;
        putText(journal, isCommit ? std::string() : relativePath(path, commitPath));
        put(journal, isCommit ? byFile.size() - 1 : 0, 4);
        if (isCommit)
            for (const auto& [other, unused] : byFile)
                if (other != commitPath) putText(journal, relativePath(commitPath, other));
        put(journal, entry.ranges.size(), 4);
        for (const RangeWrite* range : entry.ranges) {
            put(journal, range->position, 8);
            putText(journal, range->expected);
            putText(journal, range->bytes);
        }
        put(journal, checksum(journal, journal.size()), 4);
    }
    // Only the journals made here, members first, the commit journal last.
    auto removeJournals = [&] {
        bool removed = true;
        for (auto it = byFile.rbegin(); it != byFile.rend(); ++it)
            if (it->second.journalMade) removed = files.removeFile(journalPathOf(it->first)) && removed;
        return removed;
    };
    for (auto& [path, entry] : byFile) {
        if (!files.createFile(journalPathOf(path), entry.journal, reason)) {
            removeJournals();
            throw DiscError("cannot write the journal " + journalPathOf(path) + ": " + reason + "; nothing written");
        }
        entry.journalMade = true;
    }
    for (auto& [path, entry] : byFile) {
        bool ok = true;
        for (const RangeWrite* range : entry.ranges)
            ok = ok && entry.file->writeAt(range->position, range->bytes.data(), range->bytes.size());
        ok = ok && entry.file->flush();
        if (ok) continue;
        // The old bytes put back in every file and read back: the journals
        // go only when every file holds them again.
        bool restored = true;
        for (auto& [other, written] : byFile)
            restored = restore(*written.file, written.oldSize, written.grown, written.ranges,
                               [](const RangeWrite* range) { return std::tie(range->position, range->expected); }) &&
                       restored;
        if (!restored)
            throw DiscError("cannot write " + entry.named + ", nor put all the old bytes back: " +
                            journalPathOf(commitPath) + " is kept, and the next command finishes the rollback");
        if (!removeJournals())
            throw DiscError("cannot write " + entry.named + "; the old bytes are back, but the next command must " +
                            "remove the journals beside the image");
        throw DiscError("cannot write " + entry.named + "; the old bytes were put back");
    }
    for (auto& [path, entry] : byFile) {
        if (!files.removeFile(journalPathOf(path)))
            throw DiscError("written, but cannot remove " + journalPathOf(path) + "; remove it, or the next command " +
                            (path == commitPath ? "rolls the write back" : "removes it"));
    }
}

void writeJournaled(const std::vector<RangeWrite>& writes, DiscFiles& files) {
    ImageLocks locks;
    writeJournaled(writes, files, locks);
}

Recovery recoverJournal(const std::string& path, DiscFiles& files, ImageLocks& locks) {
    const std::string file = files.realPath(path);
    const std::string journalPath = journalPathOf(file);
    if (!files.exists(journalPath)) return Recovery::none;
    lockToRecover({file}, journalPath, files, locks);
    if (!files.exists(journalPath)) return Recovery::none;  // the write under way has ended
    const std::string text = readWhole(journalPath, files);
    if (isReplacementJournal(text)) return recoverReplacement(file, text, files, locks);
    Journal journal;
    if (!parseJournal(text, journal)) {
        // Cut short while it was made: no file was touched yet.
        if (!files.removeFile(journalPath)) throw DiscError("cannot remove " + journalPath);
        return Recovery::unfinishedJournalRemoved;
    }
    if (journal.commit.empty()) {
        lockToRecover(memberPaths(file, journal), journalPath, files, locks);
        rollBackGroup(file, journal, files);
        return Recovery::rolledBack;
    }
    const std::string commitPath = storedPath(file, journal.commit);
    lockToRecover({commitPath}, journalPath, files, locks);
    Journal commit;
    if (files.exists(journalPathOf(commitPath)) && parseJournal(readWhole(journalPathOf(commitPath), files), commit) &&
        commit.group == journal.group) {
        lockToRecover(memberPaths(commitPath, commit), journalPath, files, locks);
        rollBackGroup(commitPath, commit, files);
        return Recovery::rolledBack;
    }
    // The commit journal is gone: every file was written and flushed.
    if (!files.removeFile(journalPath)) throw DiscError("cannot remove " + journalPath);
    return Recovery::rolledForward;
}

Recovery recoverJournal(const std::string& path, DiscFiles& files) {
    ImageLocks locks;
    return recoverJournal(path, files, locks);
}

}  // namespace tollivan
