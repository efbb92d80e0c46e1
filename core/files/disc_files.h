// The file access of the disc code: opening an image's files, reading and
// writing ranges in place, flushing, the journal files beside them and the
// lock their writers hold. One small interface so that tests can count what
// is read and stop or fail the program at any step of a write.
#ifndef TOLLIVAN_CORE_FILES_DISC_FILES_H
#define TOLLIVAN_CORE_FILES_DISC_FILES_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/files/file_system.h"

namespace tollivan {

// A disc image or a request about one that cannot be served; the message says why.
struct DiscError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class DiscFile {
public:
    virtual ~DiscFile() = default;
    virtual std::uint64_t size() const = 0;
    // All `count` bytes or false (an error, or the file is shorter).
    virtual bool readAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
    // Writes in place; only on a file opened for writing.
    virtual bool writeAt(std::uint64_t offset, const void* bytes, std::size_t count) = 0;
    // Makes what was written durable.
    virtual bool flush() = 0;
    // Cuts the file to `size` bytes (a write that grew it, taken back);
    // false where files cannot be cut, as here.
    virtual bool truncate(std::uint64_t size) {
        (void)size;
        return false;
    }
};

class DiscFiles {
public:
    virtual ~DiscFiles() = default;
    // Null with `reason` set ("No such file or directory", "not a file",
    // "Permission denied") when it cannot be opened; regular files only.
    virtual std::unique_ptr<DiscFile> open(const std::string& path, bool forWriting, std::string& reason) = 0;
    // Creates the file only when nothing has that name, writes all bytes and
    // flushes them; false with `reason` otherwise, and then leaves nothing:
    // a file it made and could not fill it deletes (never one that was there).
    virtual bool createFile(const std::string& path, const std::string& bytes, std::string& reason) = 0;
    // Deletes a file (never a folder); false when nothing was deleted.
    virtual bool removeFile(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    // Puts `from` in the place of `to` in one step (FileSystem::replaceFile).
    virtual bool replaceFile(const std::string& from, const std::string& to, std::string& reason) {
        (void)from;
        (void)to;
        reason = "these files cannot be replaced";
        return false;
    }
    // The file `path` names as a full path, symbolic links followed: a
    // write's journal and lock go beside it, so that a write through a link
    // and one through the file's own name, from any folder, find the same
    // ones. `path` itself when it cannot be worked out (and here).
    virtual std::string realPath(const std::string& path) { return path; }
    // The operating-system lock that the writers of `path` take, the one of
    // user.ind's writers (FileSystem::lock): waits up to `wait`, null with
    // `reason` when it did not get it. None here: such files are never written.
    virtual std::unique_ptr<FileLock> lock(const std::string& path, std::chrono::milliseconds wait,
                                           std::string& reason) {
        (void)path;
        (void)wait;
        reason = "these files cannot be locked";
        return nullptr;
    }
};

class RealDiscFiles : public DiscFiles {
public:
    std::unique_ptr<DiscFile> open(const std::string& path, bool forWriting, std::string& reason) override;
    bool createFile(const std::string& path, const std::string& bytes, std::string& reason) override;
    bool removeFile(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool replaceFile(const std::string& from, const std::string& to, std::string& reason) override;
    std::string realPath(const std::string& path) override;
    std::unique_ptr<FileLock> lock(const std::string& path, std::chrono::milliseconds wait,
                                   std::string& reason) override;
};

// Reads exactly `count` bytes or throws DiscError naming `what`.
void readExactly(DiscFile& file, std::uint64_t offset, void* buffer, std::size_t count, const std::string& what);

}  // namespace tollivan

#endif
