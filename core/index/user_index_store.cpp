#include "index/user_index_store.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <thread>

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
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tollivan {

namespace {

// The lock of a file's writers is held on a file beside it whose path is as
// long as the file's own (the end of its name replaced by '#'), so that it
// works wherever the file's path does.
std::string lockPath(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\:");
    if (path.empty() || separator == path.size() - 1) return {};
    std::string lock = path;
    lock.back() = lock.back() == '#' ? '%' : '#';
    return lock;
}

constexpr std::chrono::milliseconds lockPoll{10};
constexpr const char* lockBusyReason = "in use by another program";

#ifndef _WIN32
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

namespace {

std::string lastErrorText() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length != 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

class Win32Lock : public FileLock {
public:
    explicit Win32Lock(HANDLE file) : file_(file) {}
    ~Win32Lock() override { CloseHandle(file_); }  // unlocks, and deletes the file after the last one

private:
    HANDLE file_;
};

}  // namespace

FileBytes RealFileSystem::readFile(const std::string& path, std::size_t limit) {
    FileBytes file;
    if (path.empty()) return file;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        file.outcome = ReadOutcome::unreadable;
        file.reason = "not a file";
        return file;
    }
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return file;
        file.outcome = ReadOutcome::unreadable;
        file.reason = lastErrorText();
        return file;
    }
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &size) == 0) {
        CloseHandle(handle);
        file.outcome = ReadOutcome::unreadable;
        file.reason = "not a file";
        return file;
    }
    file.size = static_cast<std::uint64_t>(size.QuadPart);
    file.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, limit)));
    std::size_t got = 0;
    bool ok = true;
    while (ok && got < file.bytes.size()) {
        DWORD read = 0;
        ok = ReadFile(handle, &file.bytes[got], static_cast<DWORD>(file.bytes.size() - got), &read, nullptr) != 0;
        if (ok && read == 0) break;  // shorter than it was a moment ago
        got += read;
    }
    if (!ok) {
        file.outcome = ReadOutcome::unreadable;
        file.reason = lastErrorText();
        file.bytes.clear();
    } else {
        file.outcome = ReadOutcome::read;
        file.bytes.resize(got);
    }
    CloseHandle(handle);
    return file;
}

std::unique_ptr<FileLock> RealFileSystem::lock(const std::string& path, std::chrono::milliseconds wait,
                                               std::string& reason) {
    const std::string name = lockPath(linkTarget(path));
    if (name.empty()) {
        reason = "no file name";
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Deleted when its last handle is closed, also when a process dies.
        const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            OVERLAPPED whole{};
            if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole) != 0)
                return std::make_unique<Win32Lock>(file);
            CloseHandle(file);
            reason = lockBusyReason;
        } else if (GetLastError() == ERROR_ACCESS_DENIED) {
            reason = lockBusyReason;  // or about to be deleted by the last holder
        } else {
            reason = lastErrorText();
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        Sleep(static_cast<DWORD>(lockPoll.count()));
    }
}

std::string RealFileSystem::linkTarget(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    char buffer[MAX_PATH + 8];
    const DWORD length = GetFinalPathNameByHandleA(file, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    if (length == 0 || length >= sizeof buffer) return path;
    std::string target(buffer, length);
    if (target.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + target.substr(8);
    if (target.rfind("\\\\?\\", 0) == 0) return target.substr(4);
    return target;
}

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

namespace {

class PosixLock : public FileLock {
public:
    PosixLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // Removed while still held, so that the next writer never finds a lock
    // file that nobody holds; a waiter that had opened it sees that it is gone
    // and opens a new one.
    ~PosixLock() override {
        ::unlink(path_.c_str());
        ::close(fd_);
    }

private:
    int fd_;
    std::string path_;
};

bool tryLock(int fd) {
#ifdef F_OFD_SETLK
    // Record locks, which Wine's LockFileEx also takes, so that the Windows
    // programs under Wine and the native ones keep each other out.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
#else
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}

bool sameFile(int fd, const std::string& path) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

}  // namespace

FileBytes RealFileSystem::readFile(const std::string& path, std::size_t limit) {
    FileBytes file;
    if (path.empty()) return file;
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return file;
        file.outcome = ReadOutcome::unreadable;
        file.reason = std::strerror(errno);
        return file;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        file.outcome = ReadOutcome::unreadable;
        file.reason = "not a file";
        return file;
    }
    file.size = static_cast<std::uint64_t>(status.st_size);
    file.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, limit)));
    std::size_t got = 0;
    while (got < file.bytes.size()) {
        const ssize_t read = ::read(fd, &file.bytes[got], file.bytes.size() - got);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) {
            file.outcome = ReadOutcome::unreadable;
            file.reason = std::strerror(errno);
            file.bytes.clear();
            ::close(fd);
            return file;
        }
        if (read == 0) break;  // shorter than it was a moment ago
        got += static_cast<std::size_t>(read);
    }
    ::close(fd);
    file.bytes.resize(got);
    file.outcome = ReadOutcome::read;
    return file;
}

std::unique_ptr<FileLock> RealFileSystem::lock(const std::string& path, std::chrono::milliseconds wait,
                                               std::string& reason) {
    const std::string name = lockPath(linkTarget(path));
    if (name.empty()) {
        reason = "no file name";
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            reason = std::strerror(errno);
            return nullptr;
        }
        if (tryLock(fd)) {
            if (sameFile(fd, name)) return std::make_unique<PosixLock>(fd, name);
            ::close(fd);  // removed by the writer before: try the new one
            continue;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) {
            reason = lockBusyReason;
            return nullptr;
        }
        std::this_thread::sleep_for(lockPoll);
    }
}

std::string RealFileSystem::linkTarget(const std::string& path) {
    std::string current = path;
    // As many links as the system itself follows.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), buffer, sizeof buffer);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return current;
        const std::string target(buffer, static_cast<std::size_t>(length));
        const std::size_t slash = current.rfind('/');
        current = target.front() == '/' || slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
    }
    return current;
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
    // The size check looks at the whole file's size, not at what was read.
    std::istringstream stream(file.size > IndexList::maxFileSize ? std::string(readLimit, '\n') : file.bytes,
                              std::ios::binary);
    const IndexLoadResult result = list.load(stream);
    if (result.damaged) {
        read.status = UserIndexStatus::damaged;
        read.message = result.message;
        read.line = result.line;
    } else {
        read.status = UserIndexStatus::loaded;
        read.hiddenBytes = hiddenBytes(file.bytes);
    }
    return read;
}

UserIndexRead readUserIndexFile(const std::string& path, IndexList& list) {
    RealFileSystem fs;
    return readUserIndexFile(path, list, fs);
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
