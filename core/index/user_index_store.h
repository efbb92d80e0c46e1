// Reading and writing user.ind at a path, without asking anyone anything: the
// rules and the file handling that the dialog and the command line share. The
// dialog wraps these in its questions and messages; the command line reports
// the same outcomes in its own way. The core names neither.
//
// A reader fills a fresh IndexList with readUserIndexFile and looks at the
// status: `missing` (no file, or no path) leaves the standard entry alone;
// `unreadable` says why and must not be written over; `loaded` gives the
// file's entries; `damaged` gives the dialog's message and
// the faulty line, leaves the standard entry alone and the file as it is. A
// writer then changes the list with IndexList::add and remove (add throws
// `error` with the codes and messages of "Add index") and writes it with
// saveUserIndexFile, all under the writers' lock (FileSystem::lock), which on
// failure says why and leaves the old file whole.
// Nothing here deletes user.ind.
#ifndef TOLLIVAN_CORE_INDEX_USER_INDEX_STORE_H
#define TOLLIVAN_CORE_INDEX_USER_INDEX_STORE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "core/files/file_system.h"
#include "core/index/index_list.h"

namespace tollivan {

inline constexpr const char* saveFailedMessage = "Can't save user index file";
// A list whose file the next start-up would refuse as too large is not written.
inline constexpr const char* saveTooLargeMessage =
    "Can't save user index file, it would be more than 2,53 Kb";

// How long a writer waits for another one to finish before it gives up.
inline constexpr std::chrono::milliseconds userIndexLockWait{5000};

// What a file held, so that a later look can tell whether it has changed since:
// its size and a 64-bit hash of its bytes (of the first maxFileSize + 1 bytes:
// a larger file is refused whatever follows). A file that cannot be read counts
// as missing.
struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const FileStamp& o) const { return exists == o.exists && size == o.size && hash == o.hash; }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

FileStamp stampOf(const std::string& bytes);
FileStamp readFileStamp(const std::string& path, FileSystem& fs);
FileStamp readFileStamp(const std::string& path);

// `unreadable`: something is there that could not be read; it must not be
// written over, since its entries are not known.
enum class UserIndexStatus { missing, loaded, damaged, unreadable };

struct UserIndexRead {
    UserIndexStatus status = UserIndexStatus::missing;
    // damaged: the dialog's message without its "\n Delete user index file?"
    // question, e.g. "User index 3 value error".
    std::string message;
    // damaged: the faulty line as the message counts it (non-empty lines from 1);
    // 0 when the whole file was refused for its size.
    std::uint32_t line = 0;
    // unreadable: why, e.g. "Permission denied".
    std::string reason;
    // The bytes that were read (whatever the status); not `exists` when missing.
    FileStamp stamp;
    // loaded: the number of bytes behind the first Ctrl-Z when they hold more
    // than blanks. The reader stops at the Ctrl-Z, so a save would drop them.
    std::size_t hiddenBytes = 0;
};

// Reads the file at `path` into `list`, which should hold the standard entry
// alone. No file there, or an empty `path`, is `missing`; a file that is there
// but cannot be read (no access, a folder, a device) is `unreadable`. Only the
// bytes a user.ind can hold are read. Nothing is ever deleted or written here.
UserIndexRead readUserIndexFile(const std::string& path, IndexList& list, FileSystem& fs);
UserIndexRead readUserIndexFile(const std::string& path, IndexList& list);
// The same read of bytes already in hand: the start of a file of `size` bytes
// (what lies past maxFileSize + 1 bytes is not looked at). `loaded` or `damaged`;
// no stamp.
UserIndexRead readUserIndexBytes(std::string_view bytes, std::uint64_t size, IndexList& list);

// What a reader says of the entries of a file that the list does not hold, the
// file having more than the list takes: 1 entry behind the 49th is not read
// (a list holds 49): "E50"; it stays in the file. Empty when there are none.
std::string unreadEntriesMessage(const IndexList& list);

struct UserIndexWrite {
    bool saved = false;
    std::string message;  // when not saved: saveFailedMessage or saveTooLargeMessage
    FileStamp stamp;      // when saved: the bytes now in the file
};

// Writes the list's file text to a new temporary file beside `path` (beside the
// file it links to, for a symbolic link), whose path is no longer than that
// file's, and puts it in place of the old file in one step.
// No other file is overwritten or removed. On failure (an empty `path` included)
// the old file stays as it was and the list stays changed; on success `changed`
// becomes false.
// The caller holds the lock of `path` from its read to this save.
UserIndexWrite saveUserIndexFile(const std::string& path, IndexList& list, FileSystem& fs);

}  // namespace tollivan

#endif
