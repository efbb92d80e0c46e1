#include "core/index/user_index_store.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tollivan {

namespace {

// Candidates for the temporary file tried before a save gives up.
constexpr unsigned temporaryAttempts = 100;

// The temporary file of a save lies in user.ind's folder and its path is exactly
// as long as user.ind's own, so that whenever user.ind's path works, so does
// this one: the end of the file name is replaced by "~", then by "~1" to "~z",
// "~10" and so on. Empty when the name is too short for the attempt.
std::string temporaryPath(const std::string& path, unsigned attempt) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (unsigned rest = attempt; rest != 0; rest /= 36) suffix.insert(suffix.begin(), digits[rest % 36]);
    suffix.insert(suffix.begin(), '~');
    const std::size_t separator = path.find_last_of("/\\:");
    const std::size_t nameLength = separator == std::string::npos ? path.size() : path.size() - separator - 1;
    if (nameLength < suffix.size()) return {};
    std::string temporary = path;
    temporary.replace(temporary.size() - suffix.size(), suffix.size(), suffix);
    return temporary == path ? std::string() : temporary;
}

}  // namespace

namespace {

// Size and 64-bit FNV-1a hash of bytes taken in pieces.
class StampBuilder {
public:
    void add(const char* data, std::size_t size) {
        for (std::size_t k = 0; k < size; ++k) {
            stamp_.hash ^= static_cast<unsigned char>(data[k]);
            stamp_.hash *= 0x100000001B3u;
        }
        stamp_.size += size;
    }
    FileStamp stamp() const { return stamp_; }

private:
    FileStamp stamp_{true, 0, 0xCBF29CE484222325u};
};

}  // namespace

FileStamp stampOf(const std::string& bytes) {
    StampBuilder builder;
    builder.add(bytes.data(), bytes.size());
    return builder.stamp();
}

namespace {

// One byte more than the largest file is enough to refuse a larger one.
constexpr std::size_t readLimit = IndexList::maxFileSize + 1;

FileStamp stampOfRead(const FileBytes& file) {
    if (file.outcome != ReadOutcome::read) return {};
    FileStamp stamp = stampOf(file.bytes);
    stamp.size = file.size;
    return stamp;
}

// The bytes behind the first Ctrl-Z, when any of them is more than the blanks
// and further Ctrl-Zs that editors leave there.
std::size_t hiddenBytes(const std::string& bytes) {
    const std::size_t end = bytes.find('\x1A');
    if (end == std::string::npos || bytes.find_first_not_of(std::string(" \t\r\n\x1A", 5), end) == std::string::npos)
        return 0;
    return bytes.size() - end - 1;
}

}  // namespace

FileStamp readFileStamp(const std::string& path, FileSystem& fs) { return stampOfRead(fs.readFile(path, readLimit)); }

FileStamp readFileStamp(const std::string& path) {
    RealFileSystem fs;
    return readFileStamp(path, fs);
}

UserIndexRead readUserIndexFile(const std::string& path, IndexList& list, FileSystem& fs) {
    UserIndexRead read;
    // No path (it could not be resolved): nothing to read, and no bare name to
    // fall back on in whatever folder is current.
    const FileBytes file = fs.readFile(path, readLimit);
    read.stamp = stampOfRead(file);
    if (file.outcome == ReadOutcome::missing) return read;
    if (file.outcome == ReadOutcome::unreadable) {
        read.status = UserIndexStatus::unreadable;
        read.reason = file.reason;
        return read;
    }
    const UserIndexRead text = readUserIndexBytes(file.bytes, file.size, list);
    read.status = text.status;
    read.message = text.message;
    read.line = text.line;
    read.hiddenBytes = text.hiddenBytes;
    return read;
}

UserIndexRead readUserIndexBytes(std::string_view bytes, std::uint64_t size, IndexList& list) {
    UserIndexRead read;
    const std::string start(bytes.substr(0, readLimit));
    // The size check looks at the whole file's size, not at what was read.
    const IndexLoadResult result = list.loadText(size > IndexList::maxFileSize ? std::string(readLimit, '\n') : start);
    if (result.damaged) {
        read.status = UserIndexStatus::damaged;
        read.message = result.message;
        read.line = result.line;
    } else {
        read.status = UserIndexStatus::loaded;
        read.hiddenBytes = hiddenBytes(start);
    }
    return read;
}

UserIndexRead readUserIndexFile(const std::string& path, IndexList& list) {
    RealFileSystem fs;
    return readUserIndexFile(path, list, fs);
}

std::string unreadEntriesMessage(const IndexList& list) {
    const std::vector<std::string>& names = list.keptNames();
    if (names.empty()) return {};
    constexpr std::size_t namesTold = 3;
    const std::string most = std::to_string(IndexList::maxEntries - 1);
    const bool one = names.size() == 1;
    std::string text = std::to_string(names.size()) + (one ? " entry" : " entries") + " behind the " + most +
                       "th " + (one ? "is" : "are") + " not read (a list holds " + most + "): ";
    for (std::size_t k = 0; k < names.size() && k < namesTold; ++k) text += (k ? ", \"" : "\"") + names[k] + '"';
    if (names.size() > namesTold) text += " and " + std::to_string(names.size() - namesTold) + " more";
    return text + (one ? "; it stays" : "; they stay") + " in the file";
}

UserIndexWrite saveUserIndexFile(const std::string& path, IndexList& list, FileSystem& fs) {
    UserIndexWrite write;
    if (list.fileSize() > IndexList::maxFileSize) {
        write.message = saveTooLargeMessage;
        return write;
    }
    write.message = saveFailedMessage;
    if (path.empty()) return write;
    // A symbolic link stays a link: the file it points to gets the new text.
    const std::string target = fs.linkTarget(path);
    // The old file is replaced only by a complete new one in the same folder. The
    // new one is written under a name that nothing has yet, so that no file of
    // the user's is overwritten, and only what was created here is removed.
    const std::string text = list.fileText();
    for (unsigned attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const std::string temporary = temporaryPath(target, attempt);
        if (temporary.empty()) continue;
        const NewFile created = fs.writeNewFile(temporary, text);
        if (created == NewFile::exists) continue;
        if (created == NewFile::notCreated) return write;
        if (created == NewFile::writeFailed || !fs.replaceFile(temporary, target)) {
            fs.removeFile(temporary);
            return write;
        }
        list.setChanged(false);
        write.saved = true;
        write.message.clear();
        write.stamp = stampOf(text);
        return write;
    }
    return write;
}

}  // namespace tollivan
