#include "core/disc/journal.h"

#include <map>

#include "core/disc/sector_codes.h"

namespace tollivan {

namespace {

// magic, file size, count, then (position, length, old bytes) per range, then
// the EDC of all that: a journal cut short by a crash fails the check.
constexpr char journalMagic[8] = {'T', 'L', 'V', 'J', 'R', 'N', 'L', '1'};
constexpr std::uint64_t largestJournal = std::uint64_t{1} << 31;

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

std::uint64_t get(const std::string& in, std::size_t& at, int bytes) {
    if (at + static_cast<std::size_t>(bytes) > in.size()) throw DiscError("journal cut short");
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    at += static_cast<std::size_t>(bytes);
    return value;
}

std::uint32_t checksum(const std::string& bytes, std::size_t size) {
    return cdEdc(reinterpret_cast<const std::uint8_t*>(bytes.data()), size);
}

struct Saved {
    std::uint64_t position;
    std::string bytes;
};

// The journal's ranges, or nothing when it is not a complete journal.
bool readJournal(const std::string& text, std::uint64_t& fileSize, std::vector<Saved>& ranges) {
    if (text.size() < 24 || text.compare(0, 8, std::string(journalMagic, 8)) != 0) return false;
    std::size_t end = text.size() - 4;
    std::size_t at = end;
    if (get(text, at, 4) != checksum(text, end)) return false;
    at = 8;
    fileSize = get(text, at, 8);
    const std::uint64_t count = get(text, at, 4);
    for (std::uint64_t i = 0; i < count; ++i) {
        Saved saved;
        saved.position = get(text, at, 8);
        const std::uint64_t length = get(text, at, 4);
        if (at + length > end) return false;
        saved.bytes = text.substr(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        ranges.push_back(std::move(saved));
    }
    return at == end;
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
    // Everything that can refuse, before any file is touched.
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
        }
        std::string& journal = entry.journal;
        journal.assign(journalMagic, 8);
        put(journal, entry.file->size(), 8);
        put(journal, entry.ranges.size(), 4);
        for (const RangeWrite* range : entry.ranges) {
            put(journal, range->position, 8);
            put(journal, range->expected.size(), 4);
            journal += range->expected;
        }
        put(journal, checksum(journal, journal.size()), 4);
    }
    auto removeJournals = [&] {
        for (auto& [path, entry] : byFile)
            if (entry.journalMade) files.removeFile(journalPathOf(path));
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
            throw DiscError("written, but cannot remove " + journalPathOf(path) +
                            "; remove it, or the next command rolls the write back");
    }
}

Recovery recoverJournal(const std::string& path, DiscFiles& files) {
    const std::string journalPath = journalPathOf(path);
    if (!files.exists(journalPath)) return Recovery::none;
    std::string reason;
    std::unique_ptr<DiscFile> journalFile = files.open(journalPath, false, reason);
    if (!journalFile) throw DiscError("cannot read " + journalPath + ": " + reason);
    if (journalFile->size() > largestJournal) throw DiscError(journalPath + " is larger than a journal can be");
    std::string text(static_cast<std::size_t>(journalFile->size()), '\0');
    if (!text.empty() && !journalFile->readAt(0, &text[0], text.size()))
        throw DiscError("cannot read " + journalPath);
    journalFile.reset();
    std::uint64_t fileSize = 0;
    std::vector<Saved> ranges;
    if (!readJournal(text, fileSize, ranges)) {
        // Cut short while it was written: the file was not touched yet.
        if (!files.removeFile(journalPath)) throw DiscError("cannot remove " + journalPath);
        return Recovery::unfinishedJournalRemoved;
    }
    std::unique_ptr<DiscFile> file = files.open(path, true, reason);
    if (!file) throw DiscError("cannot roll back " + path + " from " + journalPath + ": " + reason);
    if (file->size() != fileSize)
        throw DiscError(journalPath + " is for a file of " + std::to_string(fileSize) + " bytes; " + path + " has " +
                        std::to_string(file->size()) + ": not rolled back");
    bool ok = true;
    for (const Saved& saved : ranges) ok = ok && file->writeAt(saved.position, saved.bytes.data(), saved.bytes.size());
    ok = ok && file->flush();
    if (!ok) throw DiscError("cannot roll back " + path + " from " + journalPath);
    if (!files.removeFile(journalPath)) throw DiscError("rolled back, but cannot remove " + journalPath);
    return Recovery::rolledBack;
}

}  // namespace tollivan
