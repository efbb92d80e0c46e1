/*
 * Writes and reads the journal's fields as little-endian integers of a chosen width and as texts
 * with a length prefix. Each read is bounded by an end offset and throws DiscError when a field
 * would run past it. The file also computes the CD-ROM EDC of a prefix, converts paths to and from
 * the folder-relative form a journal stores, reads a journal whole, and takes the image locks
 * before recovery. get and getText advance the caller's cursor, so fields must be read back in the
 * same order put and putText wrote them.
 */
#include "core/disc/journal_format.h"

#include <memory>
#include <vector>

#include "core/disc/sector_codes.h"

namespace tollivan::journal_format {

// Cap on a journal's size, 2 GiB; readWhole refuses a larger file before allocating a string of
// its length.
constexpr std::uint64_t largestJournal = std::uint64_t{1} << 31;

void put(std::string& out, std::uint64_t value, int bytes) {
    // Writes the low `bytes` bytes of value, least significant first, and drops the higher ones:
    // 0x1234 with bytes 1 writes only 0x34.
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

void putText(std::string& out, const std::string& text) {
    // The length goes first in 4 bytes, then the raw characters; getText reads back the same
    // layout.
    put(out, text.size(), 4);
    out += text;
}

std::uint64_t get(const std::string& in, std::size_t& at, std::size_t end, int bytes) {
    // at is compared with end before the subtraction, so end - at cannot wrap; when this throws,
    // at is left unchanged.
    if (at > end || static_cast<std::size_t>(bytes) > end - at) throw DiscError("journal cut short");
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    at += static_cast<std::size_t>(bytes);
    return value;
}

std::string getText(const std::string& in, std::size_t& at, std::size_t end) {
    const std::uint64_t length = get(in, at, end, 4);
    // The length is checked against what remains before end, so a corrupt prefix throws instead of
    // reading past the record.
    if (length > end - at) throw DiscError("journal cut short");
    std::string text = in.substr(at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
    return text;
}

std::uint32_t checksum(const std::string& bytes, std::size_t size, std::uint32_t start) {
    return cdEdc(reinterpret_cast<const std::uint8_t*>(bytes.data()), size, start);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    // Keeps the trailing separator, so folderOf(file) + name joins directly; either kind of slash
    // counts.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

std::vector<std::string> partsOf(const std::string& path) {
    // Starts with one empty part, and leading or repeated separators add no empty parts: "/a//b"
    // gives {"a","b"}, while a trailing slash leaves an empty last part.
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

bool isAbsolute(const std::string& path) {
    // A leading slash, or a colon in second place as after a drive letter, counts as absolute.
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

}  // namespace

// `to` as seen from the folder of `from`, worked out from the text alone;
// `to` itself when one path is absolute and the other not, or they start
// apart (another drive).
std::string relativePath(const std::string& from, const std::string& to) {
    if (isAbsolute(to) != isAbsolute(from)) return to;
    std::vector<std::string> fromParts = partsOf(from), toParts = partsOf(to);
    // Trace: from "a/b/f" to "a/c/g" gives fromParts {a,b}, toParts {a,c,g}, common 1, result
    // "../c/g".
    fromParts.pop_back();  // the file's own name
    // For two absolute paths the first parts, the root or drive, must match; otherwise no relative
    // path exists and `to` is returned unchanged.
    if (isAbsolute(to) && (fromParts.empty() || fromParts[0] != toParts[0])) return to;
    // common stops one short of the end of toParts, so the last part of `to` is always written.
    std::size_t common = 0;
    while (common < fromParts.size() && common + 1 < toParts.size() && fromParts[common] == toParts[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < fromParts.size(); ++i) out += "../";
    for (std::size_t i = common; i < toParts.size(); ++i) out += (i == common ? "" : "/") + toParts[i];
    return out;
}

// A path that the journal of `file` holds: from its folder, or absolute.
std::string storedPath(const std::string& file, const std::string& stored) {
    return isAbsolute(stored) ? stored : folderOf(file) + stored;
}

std::string readWhole(const std::string& path, DiscFiles& files) {
    std::string reason;
    std::unique_ptr<DiscFile> file = files.open(path, false, reason);
    if (!file) throw DiscError("cannot read " + path + ": " + reason);
    // The size is checked before the string is allocated, so an oversized file costs no memory.
    if (file->size() > largestJournal) throw DiscError(path + " is larger than a journal can be");
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    // An empty file skips readAt and yields an empty journal.
    if (!text.empty() && !file->readAt(0, &text[0], text.size())) throw DiscError("cannot read " + path);
    return text;
}

void lockToRecover(const std::vector<std::string>& paths, const std::string& journalPath, DiscFiles& files,
                   ImageLocks& locks) {
    std::string reason;
    // A lock that cannot be taken stops everything with its reason, before the journal is read or
    // applied.
    if (!locks.take(paths, files, reason))
        throw DiscError(journalPath + " is there and " + reason +
                        ": a write may be under way, and until it ends the file is half written; nothing done");
}

}  // namespace tollivan::journal_format
