// The core's one door to the operating system: reading, writing, replacing,
// deleting and locking files. RealFileSystem has a POSIX and a Win32 side
// (file_system_posix.cpp, file_system_win32.cpp); tests put their own in its
// place to bring failures about on purpose.
#ifndef TOLLIVAN_CORE_FILES_FILE_SYSTEM_H
#define TOLLIVAN_CORE_FILES_FILE_SYSTEM_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tollivan {

// What writeNewFile did: `exists` and `notCreated` leave nothing behind;
// after `writeFailed` the new file may hold part of the bytes.
enum class NewFile { written, exists, notCreated, writeFailed };

// Why a folder, a device or a pipe is not read.
inline constexpr const char* notAFileReason = "not a file";

// What reading a file gave: its first bytes and its whole size, or why not.
enum class ReadOutcome { read, missing, unreadable };

struct FileBytes {
    ReadOutcome outcome = ReadOutcome::missing;
    std::string bytes;       // read: at most the limit that was asked for
    std::uint64_t size = 0;  // read: the size of the whole file
    std::string reason;      // unreadable: why, e.g. "Permission denied" or "not a file"
    bool opened = false;     // unreadable: it was opened, and reading it failed
};

// Held by one writer of a file from its read to its replace; released when
// destroyed, also by the operating system when the process dies.
class FileLock {
public:
    virtual ~FileLock() = default;
};

// The file operations that reading, writing and deleting user.ind need, so that
// their failures can be brought about on purpose.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Reads at most `limit` bytes of the file. `missing` when nothing has that
    // name (or the path is empty); `unreadable` when something is there that
    // cannot be read: no permission, a folder, a device.
    virtual FileBytes readFile(const std::string& path, std::size_t limit) = 0;
    // Waits up to `wait` until no other writer of `path` (this program's or
    // tollivan-cli's) holds the lock; null with `reason` set when it did not get
    // it. The lock is an operating-system lock on a file beside `path` that
    // exists only while someone holds or waits for the lock (a killed holder
    // may leave it on POSIX, unlocked; the next holder removes it).
    virtual std::unique_ptr<FileLock> lock(const std::string& path, std::chrono::milliseconds wait,
                                           std::string& reason) = 0;
    // The file that writing `path` must replace: the one a symbolic link
    // points to (followed to its end, also when that file does not exist yet);
    // `path` itself otherwise.
    virtual std::string linkTarget(const std::string& path) = 0;
    // Creates the file only when nothing of that name exists (never opens an
    // existing one), writes all bytes, flushes them to the disk and closes it.
    virtual NewFile writeNewFile(const std::string& path, const std::string& bytes) = 0;
    // Puts `from` in the place of `to` in one step; `to` is either the old file or
    // the new one, never anything in between. Fails when `to` is read-only.
    virtual bool replaceFile(const std::string& from, const std::string& to) = 0;
    // Deletes a file; never a folder. False when nothing was deleted.
    virtual bool removeFile(const std::string& path) = 0;
};

class RealFileSystem : public FileSystem {
public:
    FileBytes readFile(const std::string& path, std::size_t limit) override;
    std::unique_ptr<FileLock> lock(const std::string& path, std::chrono::milliseconds wait,
                                   std::string& reason) override;
    std::string linkTarget(const std::string& path) override;
    NewFile writeNewFile(const std::string& path, const std::string& bytes) override;
    bool replaceFile(const std::string& from, const std::string& to) override;
    bool removeFile(const std::string& path) override;
};

// The file beside `path` whose lock the writers of `path` take: a path as long
// as `path`, so that it works wherever `path` does (the end of the name
// replaced by '#'); empty when `path` names no file.
std::string lockPathFor(const std::string& path);

}  // namespace tollivan

#endif
