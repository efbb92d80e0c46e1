// Reading a file the user named: only a regular file, and only as much of its
// start as the caller can use, so that a folder, a device, a pipe or a file of
// gigabytes is answered at once and in little memory.
#ifndef TOLLIVAN_CORE_REGULAR_FILE_H
#define TOLLIVAN_CORE_REGULAR_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tollivan {

struct FileStart {
    // Empty when the file was read; otherwise "cannot open the file", "not a
    // file" (a folder, a device, a pipe) or "cannot read the file".
    std::string failure;
    std::uint64_t size = 0;  // of the whole file
    std::string bytes;       // its first min(size, limit) bytes

    bool ok() const { return failure.empty(); }
};

FileStart readFileStart(const std::string& path, std::size_t limit);

// Whether `path` names a regular file that can be opened for reading.
bool isReadableRegularFile(const std::string& path);

}  // namespace tollivan

#endif
