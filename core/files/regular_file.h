// Reading a file the user named: only a regular file, and only as much of its
// start as the caller can use, so that a folder, a device, a pipe or a file of
// gigabytes is answered at once and in little memory.
#ifndef TOLLIVAN_CORE_FILES_REGULAR_FILE_H
#define TOLLIVAN_CORE_FILES_REGULAR_FILE_H

#include <cstddef>
#include <cstdint>
#include <istream>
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

// The byte length of the file behind `stream`, leaving the read position at
// byte 0; -1 when the stream is already in a failed or bad state (then it is
// left untouched) or cannot be measured. 64-bit, so that files of 2 GiB and
// more are measured as what they are.
std::int64_t fileLength(std::istream& stream);

}  // namespace tollivan

#endif
