// The POSIX side of the file system: Linux and the other systems the
// command line is built for.
#include "core/files/file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <mutex>
#include <set>
#include <utility>
#endif

namespace tollivan {

namespace {

constexpr std::chrono::milliseconds lockPoll{10};
constexpr const char* lockBusyReason = "in use by another program";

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

}  // namespace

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

#ifdef __EMSCRIPTEN__
// WebAssembly has no locks of the system's: one program alone reaches these
// files there (the page has no other, and node runs the tests in one
// process), so the locks are this program's own table of the lock files held.
using LockKey = std::pair<dev_t, ino_t>;
std::mutex heldLocksMutex;
std::set<LockKey> heldLocks;

bool keyOf(int fd, LockKey& key) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    key = {status.st_dev, status.st_ino};
    return true;
}

void unlock(int fd) {
    LockKey key;
    const std::lock_guard<std::mutex> guard(heldLocksMutex);
    if (keyOf(fd, key)) heldLocks.erase(key);
}
#else
void unlock(int) {}  // the system's lock goes with the descriptor
#endif

class PosixLock : public FileLock {
public:
    PosixLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // Removed while still held, so that the next writer never finds a lock
    // file that nobody holds; a waiter that had opened it sees that it is gone
    // and opens a new one.
    ~PosixLock() override {
        unlock(fd_);
        ::unlink(path_.c_str());
        ::close(fd_);
    }

private:
    int fd_;
    std::string path_;
};

bool tryLock(int fd) {
#if defined(__EMSCRIPTEN__)
    LockKey key;
    const std::lock_guard<std::mutex> guard(heldLocksMutex);
    return keyOf(fd, key) && heldLocks.insert(key).second;
#elif defined(F_OFD_SETLK)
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
        file.reason = notAFileReason;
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
            file.opened = true;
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
    const std::string name = lockPathFor(linkTarget(path));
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
            unlock(fd);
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

}  // namespace tollivan
