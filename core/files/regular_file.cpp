#include "core/files/regular_file.h"

#include <utility>

#include "core/files/file_system.h"

namespace tollivan {

FileStart readFileStart(const std::string& path, std::size_t limit) {
    RealFileSystem files;
    FileBytes file = files.readFile(path, limit);
    FileStart result;
    switch (file.outcome) {
        case ReadOutcome::read:
            result.size = file.size;
            result.bytes = std::move(file.bytes);
            break;
        case ReadOutcome::missing: result.failure = "cannot open the file"; break;
        case ReadOutcome::unreadable:
            result.failure = file.reason == notAFileReason ? notAFileReason
                             : file.opened              ? "cannot read the file"
                                                        : "cannot open the file";
            break;
    }
    return result;
}

bool isReadableRegularFile(const std::string& path) {
    RealFileSystem files;
    return files.readFile(path, 0).outcome == ReadOutcome::read;
}

std::int64_t fileLength(std::istream& stream) {
    if (stream.fail()) return -1;
    stream.seekg(0, std::ios::end);
    const std::streamoff length = stream.tellg();  // -1 when the seek failed
    stream.seekg(0, std::ios::beg);
    if (stream.fail()) return -1;
    return static_cast<std::int64_t>(length);
}

}  // namespace tollivan
