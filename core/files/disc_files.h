// The file access of the disc code: opening an image's files, reading and
// writing ranges in place, flushing, and the journal files beside them. One
// small interface so that tests can count what is read and stop the program
// at any step of a write.
#ifndef TOLLIVAN_CORE_FILES_DISC_FILES_H
#define TOLLIVAN_CORE_FILES_DISC_FILES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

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
};

class DiscFiles {
public:
    virtual ~DiscFiles() = default;
    // Null with `reason` set ("No such file or directory", "not a file",
    // "Permission denied") when it cannot be opened; regular files only.
    virtual std::unique_ptr<DiscFile> open(const std::string& path, bool forWriting, std::string& reason) = 0;
    // Creates the file only when nothing has that name, writes all bytes and
    // flushes them; false with `reason` otherwise (it may then hold part of them).
    virtual bool createFile(const std::string& path, const std::string& bytes, std::string& reason) = 0;
    // Deletes a file (never a folder); false when nothing was deleted.
    virtual bool removeFile(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
};

class RealDiscFiles : public DiscFiles {
public:
    std::unique_ptr<DiscFile> open(const std::string& path, bool forWriting, std::string& reason) override;
    bool createFile(const std::string& path, const std::string& bytes, std::string& reason) override;
    bool removeFile(const std::string& path) override;
    bool exists(const std::string& path) override;
};

// Reads exactly `count` bytes or throws DiscError naming `what`.
void readExactly(DiscFile& file, std::uint64_t offset, void* buffer, std::size_t count, const std::string& what);

}  // namespace tollivan

#endif
