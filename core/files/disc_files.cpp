#include "core/files/disc_files.h"

#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "core/files/win32_error.h"
#else
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tollivan {

namespace {

constexpr const char* readOnlyReason = "the file is read-only";

}  // namespace

#ifdef _WIN32

namespace {

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return place;
}

class Win32DiscFile : public DiscFile {
public:
    Win32DiscFile(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}
    ~Win32DiscFile() override { CloseHandle(handle_); }
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        auto* bytes = static_cast<char*>(buffer);
        while (count > 0) {
            const DWORD chunk = count > 0x100000 ? 0x100000 : static_cast<DWORD>(count);
            OVERLAPPED place = at(offset);
            DWORD got = 0;
            if (ReadFile(handle_, bytes, chunk, &got, &place) == 0 || got == 0) return false;
            bytes += got;
            offset += got;
            count -= got;
        }
        return true;
    }
    bool writeAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        const auto* bytes = static_cast<const char*>(buffer);
        while (count > 0) {
            const DWORD chunk = count > 0x100000 ? 0x100000 : static_cast<DWORD>(count);
            OVERLAPPED place = at(offset);
            DWORD put = 0;
            if (WriteFile(handle_, bytes, chunk, &put, &place) == 0 || put == 0) return false;
            bytes += put;
            offset += put;
            count -= put;
        }
        return true;
    }
    bool flush() override { return FlushFileBuffers(handle_) != 0; }
    bool truncate(std::uint64_t size) override {
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        return SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle_) != 0;
    }

private:
    HANDLE handle_;
    std::uint64_t size_;
};

}  // namespace

std::unique_ptr<DiscFile> RealDiscFiles::open(const std::string& path, bool forWriting, std::string& reason) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "not a file";
        return nullptr;
    }
    if (forWriting && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        reason = readOnlyReason;
        return nullptr;
    }
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | (forWriting ? GENERIC_WRITE : 0),
                                      FILE_SHARE_READ | (forWriting ? 0 : FILE_SHARE_WRITE), nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = lastErrorText();
        return nullptr;
    }
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &size) == 0) {
        CloseHandle(handle);
        reason = "not a file";
        return nullptr;
    }
    return std::make_unique<Win32DiscFile>(handle, static_cast<std::uint64_t>(size.QuadPart));
}

bool RealDiscFiles::createFile(const std::string& path, const std::string& bytes, std::string& reason) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = lastErrorText();
        return false;
    }
    bool ok = false;
    {
        Win32DiscFile written(file, 0);
        ok = written.writeAt(0, bytes.data(), bytes.size()) && written.flush();
        if (!ok) reason = lastErrorText();
    }
    if (!ok) DeleteFileA(path.c_str());  // made here: nothing of it stays
    return ok;
}

bool RealDiscFiles::removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool RealDiscFiles::exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string RealDiscFiles::realPath(const std::string& path) {
    const std::string target = RealFileSystem().linkTarget(path);
    char full[MAX_PATH + 8];
    const DWORD length = GetFullPathNameA(target.c_str(), sizeof full, full, nullptr);
    return length == 0 || length >= sizeof full ? target : std::string(full, length);
}

#else

namespace {

class PosixDiscFile : public DiscFile {
public:
    PosixDiscFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~PosixDiscFile() override { ::close(fd_); }
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        auto* bytes = static_cast<char*>(buffer);
        while (count > 0) {
            const ssize_t got = ::pread(fd_, bytes, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            bytes += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }
    bool writeAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        const auto* bytes = static_cast<const char*>(buffer);
        while (count > 0) {
            const ssize_t put = ::pwrite(fd_, bytes, count, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            bytes += put;
            offset += static_cast<std::uint64_t>(put);
            count -= static_cast<std::size_t>(put);
        }
        return true;
    }
    bool flush() override { return ::fsync(fd_) == 0; }
    bool truncate(std::uint64_t size) override { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

private:
    int fd_;
    std::uint64_t size_;
};

// Makes a new or removed name in `file`'s folder durable; best effort.
void syncFolderOf(const std::string& file) {
    const std::string::size_type slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::unique_ptr<DiscFile> RealDiscFiles::open(const std::string& path, bool forWriting, std::string& reason) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        reason = "not a file";
        return nullptr;
    }
    // As on Windows, a read-only image stays as it is, whoever asks.
    if (forWriting && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        ::close(fd);
        reason = readOnlyReason;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixDiscFile>(fd, static_cast<std::uint64_t>(status.st_size));
}

bool RealDiscFiles::createFile(const std::string& path, const std::string& bytes, std::string& reason) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    PosixDiscFile written(fd, 0);
    if (!written.writeAt(0, bytes.data(), bytes.size()) || !written.flush()) {
        reason = std::strerror(errno);
        ::unlink(path.c_str());  // made here: nothing of it stays
        return false;
    }
    syncFolderOf(path);
    return true;
}

bool RealDiscFiles::removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return false;
    syncFolderOf(path);
    return true;
}

bool RealDiscFiles::exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string RealDiscFiles::realPath(const std::string& path) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string full(resolved);
        std::free(resolved);
        return full;
    }
    const std::string target = RealFileSystem().linkTarget(path);
    if (target.empty() || target.front() == '/') return target;
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) != nullptr ? std::string(folder) + "/" + target : target;
}

#endif

std::unique_ptr<FileLock> RealDiscFiles::lock(const std::string& path, std::chrono::milliseconds wait,
                                              std::string& reason) {
    return RealFileSystem().lock(path, wait, reason);
}

bool RealDiscFiles::replaceFile(const std::string& from, const std::string& to, std::string& reason) {
    if (RealFileSystem().replaceFile(from, to)) return true;
    reason = "cannot put " + from + " in the place of " + to;
    return false;
}

void readExactly(DiscFile& file, std::uint64_t offset, void* buffer, std::size_t count, const std::string& what) {
    if (offset > file.size() || count > file.size() - offset)
        throw DiscError(what + ": reading bytes past the end of the file");
    if (!file.readAt(offset, buffer, count)) throw DiscError(what + ": cannot read the file");
}

}  // namespace tollivan
