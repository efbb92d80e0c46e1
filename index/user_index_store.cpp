#include "index/user_index_store.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tollivan {

namespace {

#ifndef _WIN32
// Opening a folder for reading succeeds here but not on Windows; a folder named
// user.ind is treated as a file that cannot be opened, as there.
bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool writeAll(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Makes a rename in `file`'s folder durable; best effort.
void syncFolderOf(const std::string& file) {
    const std::string::size_type slash = file.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
#endif

}  // namespace

#ifdef _WIN32

NewFile RealFileSystem::writeNewFile(const std::string& path, const std::string& bytes) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ? NewFile::exists : NewFile::notCreated;
    bool ok = true;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left > 0) {
        const DWORD chunk = left > 0x10000 ? 0x10000 : static_cast<DWORD>(left);
        DWORD written = 0;
        ok = WriteFile(file, data, chunk, &written, nullptr) != 0 && written == chunk;
        data += written;
        left -= written;
    }
    if (ok) ok = FlushFileBuffers(file) != 0;
    if (CloseHandle(file) == 0) ok = false;
    return ok ? NewFile::written : NewFile::writeFailed;
}

bool RealFileSystem::replaceFile(const std::string& from, const std::string& to) {
    // A read-only user.ind stays as it is, also for an administrator.
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RealFileSystem::removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

#else

NewFile RealFileSystem::writeNewFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? NewFile::exists : NewFile::notCreated;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok ? NewFile::written : NewFile::writeFailed;
}

bool RealFileSystem::replaceFile(const std::string& from, const std::string& to) {
    struct stat old {};
    if (::stat(to.c_str(), &old) == 0) {
        // As on Windows, a read-only user.ind is not replaced, whoever asks.
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(to.c_str(), W_OK) != 0) return false;
        // The new file takes over the old one's permissions.
        ::chmod(from.c_str(), old.st_mode & 07777);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    syncFolderOf(to);
    return true;
}

bool RealFileSystem::removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;  // unlike std::remove, never takes a folder
}

#endif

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

// Opens the file for reading; not open for an empty path or a folder.
std::ifstream openForReading(const std::string& path) {
    std::ifstream stream;
    if (path.empty()) return stream;
#ifndef _WIN32
    if (isFolder(path)) return stream;
#endif
    stream.open(path, std::ios::binary);
    return stream;
}

// Reads the whole stream into `stamp`, keeping its first `keep` bytes.
std::string readAll(std::ifstream& stream, std::size_t keep, FileStamp& stamp) {
    StampBuilder builder;
    std::string kept;
    char buffer[4096];
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
        const auto got = static_cast<std::size_t>(stream.gcount());
        builder.add(buffer, got);
        if (kept.size() < keep) kept.append(buffer, std::min(got, keep - kept.size()));
    }
    stamp = builder.stamp();
    return kept;
}

}  // namespace

FileStamp stampOf(const std::string& bytes) {
    StampBuilder builder;
    builder.add(bytes.data(), bytes.size());
    return builder.stamp();
}

FileStamp readFileStamp(const std::string& path) {
    std::ifstream stream = openForReading(path);
    FileStamp stamp;
    if (stream.is_open()) readAll(stream, 0, stamp);
    return stamp;
}

UserIndexRead readUserIndexFile(const std::string& path, IndexList& list) {
    UserIndexRead read;
    // No path (it could not be resolved): nothing to read, and no bare name to
    // fall back on in whatever folder is current.
    std::ifstream file = openForReading(path);
    if (!file.is_open()) return read;
    // One byte more than the largest file is enough to refuse a larger one; the
    // stamp covers the whole file.
    std::istringstream stream(readAll(file, IndexList::maxFileSize + 1, read.stamp), std::ios::binary);
    const IndexLoadResult result = list.load(stream);
    if (result.damaged) {
        read.status = UserIndexStatus::damaged;
        read.message = result.message;
        read.line = result.line;
    } else {
        read.status = UserIndexStatus::loaded;
    }
    return read;
}

UserIndexWrite saveUserIndexFile(const std::string& path, IndexList& list, FileSystem& fs) {
    UserIndexWrite write;
    if (list.fileSize() > IndexList::maxFileSize) {
        write.message = saveTooLargeMessage;
        return write;
    }
    write.message = saveFailedMessage;
    if (path.empty()) return write;
    // The old file is replaced only by a complete new one in the same folder. The
    // new one is written under a name that nothing has yet, so that no file of
    // the user's is overwritten, and only what was created here is removed.
    const std::string text = list.fileText();
    for (unsigned attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const std::string temporary = temporaryPath(path, attempt);
        if (temporary.empty()) continue;
        const NewFile created = fs.writeNewFile(temporary, text);
        if (created == NewFile::exists) continue;
        if (created == NewFile::notCreated) return write;
        if (created == NewFile::writeFailed || !fs.replaceFile(temporary, path)) {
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
