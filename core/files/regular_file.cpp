#include "core/regular_file.h"

#include <algorithm>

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

constexpr const char* cannotOpen = "cannot open the file";
constexpr const char* notAFile = "not a file";
constexpr const char* cannotRead = "cannot read the file";

#ifdef _WIN32

// An open file; closed on every path out.
class OpenFile {
public:
    explicit OpenFile(const std::string& path, FileStart& result) {
        // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: ask first
        // so that it is named as what it is.
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            result.failure = notAFile;
            return;
        }
        handle_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            result.failure = cannotOpen;
            return;
        }
        // Devices (CON, NUL, COM1) and pipes are not disk files.
        LARGE_INTEGER size{};
        if (GetFileType(handle_) != FILE_TYPE_DISK) {
            result.failure = notAFile;
        } else if (GetFileSizeEx(handle_, &size) == 0) {
            result.failure = cannotRead;
        } else {
            result.size = static_cast<std::uint64_t>(size.QuadPart);
        }
    }
    ~OpenFile() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Fills `bytes` from the start; false on a read error. A file that
    // shrank meanwhile leaves `bytes` shorter.
    bool read(std::string& bytes) {
        std::size_t got = 0;
        while (got < bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 0x100000));
            DWORD read = 0;
            if (ReadFile(handle_, &bytes[got], chunk, &read, nullptr) == 0) return false;
            if (read == 0) break;
            got += read;
        }
        bytes.resize(got);
        return true;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

#else

class OpenFile {
public:
    explicit OpenFile(const std::string& path, FileStart& result) {
        // Non-blocking, so that opening a FIFO does not wait for a writer;
        // it is refused below anyway.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            result.failure = cannotOpen;
            return;
        }
        struct stat status {};
        if (::fstat(fd_, &status) != 0) {
            result.failure = cannotRead;
        } else if (!S_ISREG(status.st_mode)) {
            result.failure = notAFile;
        } else {
            result.size = static_cast<std::uint64_t>(status.st_size);
        }
    }
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool read(std::string& bytes) {
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t read = ::read(fd_, &bytes[got], bytes.size() - got);
            if (read < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (read == 0) break;
            got += static_cast<std::size_t>(read);
        }
        bytes.resize(got);
        return true;
    }

private:
    int fd_ = -1;
};

#endif

}  // namespace

FileStart readFileStart(const std::string& path, std::size_t limit) {
    FileStart result;
    OpenFile file(path, result);
    if (!result.ok()) return result;
    result.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(result.size, limit)));
    if (!file.read(result.bytes)) {
        result.failure = cannotRead;
        result.bytes.clear();
    }
    return result;
}

bool isReadableRegularFile(const std::string& path) {
    FileStart result;
    const OpenFile file(path, result);
    return result.ok();
}

}  // namespace tollivan
