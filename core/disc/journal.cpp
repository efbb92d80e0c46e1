#include "core/disc/journal.h"

#include <map>

#include "core/disc/sector_codes.h"

namespace tollivan {

namespace {

// magic, file size, group id, the commit journal's path (empty in the commit
// journal itself), the other members' paths (in the commit journal), count,
// then (position, length, old bytes) per range, then the EDC of all that: a
// journal cut short by a crash fails the check. Paths are relative to the
// journal's own folder, so a later command finds them from any folder.
constexpr char journalMagic[8] = {'T', 'L', 'V', 'J', 'R', 'N', 'L', '2'};
// The single-file journal of earlier versions: no group fields.
constexpr char oldJournalMagic[8] = {'T', 'L', 'V', 'J', 'R', 'N', 'L', '1'};
constexpr std::uint64_t largestJournal = std::uint64_t{1} << 31;

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

void putText(std::string& out, const std::string& text) {
    put(out, text.size(), 4);
    out += text;
}

std::uint64_t get(const std::string& in, std::size_t& at, std::size_t end, int bytes) {
    if (at > end || static_cast<std::size_t>(bytes) > end - at) throw DiscError("journal cut short");
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    at += static_cast<std::size_t>(bytes);
    return value;
}

std::string getText(const std::string& in, std::size_t& at, std::size_t end) {
    const std::uint64_t length = get(in, at, end, 4);
    if (length > end - at) throw DiscError("journal cut short");
    std::string text = in.substr(at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
    return text;
}

std::uint32_t checksum(const std::string& bytes, std::size_t size, std::uint32_t start = 0) {
    return cdEdc(reinterpret_cast<const std::uint8_t*>(bytes.data()), size, start);
}

struct Saved {
    std::uint64_t position;
    std::string bytes;
};

struct Journal {
    std::uint64_t fileSize = 0;
    std::uint64_t group = 0;
    std::string commit;                // relative; empty: this is the commit journal
    std::vector<std::string> members;  // relative, in the commit journal
    std::vector<Saved> ranges;
};

// The journal, or false when it is not a complete one.
bool parseJournal(const std::string& text, Journal& journal) {
    if (text.size() < 24) return false;
    const bool old = text.compare(0, 8, std::string(oldJournalMagic, 8)) == 0;
    if (!old && text.compare(0, 8, std::string(journalMagic, 8)) != 0) return false;
    const std::size_t end = text.size() - 4;
    std::size_t at = end;
    if (get(text, at, text.size(), 4) != checksum(text, end)) return false;
    try {
        at = 8;
        journal.fileSize = get(text, at, end, 8);
        if (!old) {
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
            journal.ranges.push_back(std::move(saved));
        }
    } catch (const DiscError&) {
        return false;
    }
    return at == end;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<std::string> partsOf(const std::string& path) {
    std::vector<std::string> parts(1);
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!parts.back().empty()) parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// `to` as seen from the folder of `from`, worked out from the text alone:
// the files of one image are named from the same cue folder.
std::string relativePath(const std::string& from, const std::string& to) {
    const bool absolute = !to.empty() && (to[0] == '/' || to[0] == '\\' || (to.size() > 1 && to[1] == ':'));
    if (absolute != (!from.empty() && (from[0] == '/' || from[0] == '\\' || (from.size() > 1 && from[1] == ':'))))
        return to;
    std::vector<std::string> fromParts = partsOf(from), toParts = partsOf(to);
    fromParts.pop_back();  // the file's own name
    std::size_t common = 0;
    while (common < fromParts.size() && common + 1 < toParts.size() && fromParts[common] == toParts[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < fromParts.size(); ++i) out += "../";
    for (std::size_t i = common; i < toParts.size(); ++i) out += (i == common ? "" : "/") + toParts[i];
    return out;
}

std::string readWhole(const std::string& path, DiscFiles& files) {
    std::string reason;
    std::unique_ptr<DiscFile> file = files.open(path, false, reason);
    if (!file) throw DiscError("cannot read " + path + ": " + reason);
    if (file->size() > largestJournal) throw DiscError(path + " is larger than a journal can be");
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    if (!text.empty() && !file->readAt(0, &text[0], text.size())) throw DiscError("cannot read " + path);
    return text;
}

// Puts back the old bytes a complete journal holds, then removes it.
void rollBack(const std::string& path, const Journal& journal, DiscFiles& files) {
    const std::string journalPath = journalPathOf(path);
    std::string reason;
    std::unique_ptr<DiscFile> file = files.open(path, true, reason);
    if (!file) throw DiscError("cannot roll back " + path + " from " + journalPath + ": " + reason);
    if (file->size() != journal.fileSize)
        throw DiscError(journalPath + " is for a file of " + std::to_string(journal.fileSize) + " bytes; " + path +
                        " has " + std::to_string(file->size()) + ": not rolled back");
    bool ok = true;
    for (const Saved& saved : journal.ranges)
        ok = ok && file->writeAt(saved.position, saved.bytes.data(), saved.bytes.size());
    ok = ok && file->flush();
    if (!ok) throw DiscError("cannot roll back " + path + " from " + journalPath);
    file.reset();
    if (!files.removeFile(journalPath)) throw DiscError("rolled back, but cannot remove " + journalPath);
}

// Rolls back every file of the write the commit journal of `commitPath`
// records: the other members first, the commit journal last, so that a stop
// on the way leaves it to say "roll back" to the next command.
void rollBackGroup(const std::string& commitPath, const Journal& commit, DiscFiles& files) {
    for (const std::string& relative : commit.members) {
        const std::string member = folderOf(commitPath) + relative;
        const std::string memberJournal = journalPathOf(member);
        if (!files.exists(memberJournal)) continue;  // rolled back before a stop
        Journal journal;
        if (parseJournal(readWhole(memberJournal, files), journal) && journal.group == commit.group) {
            rollBack(member, journal, files);
        } else if (!files.removeFile(memberJournal)) {
            throw DiscError("cannot remove " + memberJournal);
        }
    }
    rollBack(commitPath, commit, files);
}

struct FileWrites {
    std::unique_ptr<DiscFile> file;
    std::vector<const RangeWrite*> ranges;
    std::string journal;
    bool journalMade = false;
};

void restore(DiscFile& file, const std::vector<const RangeWrite*>& ranges) {
    for (const RangeWrite* range : ranges)
        file.writeAt(range->position, range->expected.data(), range->expected.size());
    file.flush();
}

}  // namespace

std::string journalPathOf(const std::string& path) { return path + ".journal"; }

void writeJournaled(const std::vector<RangeWrite>& writes, DiscFiles& files) {
    std::map<std::string, FileWrites> byFile;
    for (const RangeWrite& write : writes) byFile[write.path].ranges.push_back(&write);
    if (byFile.empty()) return;
    // Everything that can refuse, before any file is touched.
    std::string groupText;
    for (auto& [path, entry] : byFile) {
        std::string reason;
        entry.file = files.open(path, true, reason);
        if (!entry.file) throw DiscError("cannot write " + path + ": " + reason);
        if (files.exists(journalPathOf(path)))
            throw DiscError(journalPathOf(path) + " exists: another write of " + path + " is under way or stopped");
        for (const RangeWrite* range : entry.ranges) {
            std::string now(range->expected.size(), '\0');
            if (range->expected.size() != range->bytes.size() || range->position > entry.file->size() ||
                !entry.file->readAt(range->position, &now[0], now.size()) || now != range->expected)
                throw DiscError(path + " changed since it was read; nothing written");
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
        }
        put(journal, checksum(journal, journal.size()), 4);
    }
    // Members first, the commit journal last.
    auto removeJournals = [&] {
        for (auto it = byFile.rbegin(); it != byFile.rend(); ++it)
            if (it->second.journalMade) files.removeFile(journalPathOf(it->first));
    };
    for (auto& [path, entry] : byFile) {
        std::string reason;
        if (!files.createFile(journalPathOf(path), entry.journal, reason)) {
            files.removeFile(journalPathOf(path));  // what a full disk left of it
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
        if (!ok) {
            for (auto& [other, written] : byFile) restore(*written.file, written.ranges);
            removeJournals();
            throw DiscError("cannot write " + path + "; the old bytes were put back");
        }
    }
    for (auto& [path, entry] : byFile) {
        if (!files.removeFile(journalPathOf(path)))
            throw DiscError("written, but cannot remove " + journalPathOf(path) + "; remove it, or the next command " +
                            (path == commitPath ? "rolls the write back" : "removes it"));
    }
}

Recovery recoverJournal(const std::string& path, DiscFiles& files) {
    const std::string journalPath = journalPathOf(path);
    if (!files.exists(journalPath)) return Recovery::none;
    Journal journal;
    if (!parseJournal(readWhole(journalPath, files), journal)) {
        // Cut short while it was written: no file was touched yet.
        if (!files.removeFile(journalPath)) throw DiscError("cannot remove " + journalPath);
        return Recovery::unfinishedJournalRemoved;
    }
    if (journal.commit.empty()) {
        rollBackGroup(path, journal, files);
        return Recovery::rolledBack;
    }
    const std::string commitPath = folderOf(path) + journal.commit;
    Journal commit;
    if (files.exists(journalPathOf(commitPath)) && parseJournal(readWhole(journalPathOf(commitPath), files), commit) &&
        commit.group == journal.group) {
        rollBackGroup(commitPath, commit, files);
        return Recovery::rolledBack;
    }
    // The commit journal is gone: every file was written and flushed.
    if (!files.removeFile(journalPath)) throw DiscError("cannot remove " + journalPath);
    return Recovery::rolledForward;
}

}  // namespace tollivan
