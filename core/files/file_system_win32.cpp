// The Win32 side of the file system.
#include "core/files/file_system.h"

#include <algorithm>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "core/files/win32_error.h"

namespace tollivan {

namespace {

constexpr std::chrono::milliseconds lockPoll{10};
constexpr const char* lockBusyReason = "in use by another program";

}  // namespace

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
    // Windows does not replace a file that another program has open, even
    // for a moment: a reader that takes no lock (tollivan-cli index list, the
    // dialog's look before its question, a virus scanner). Such a hold is short.
    constexpr int attempts = 100;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
            return true;
        const DWORD code = GetLastError();
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == attempts) return false;
        Sleep(static_cast<DWORD>(lockPoll.count()));
    }
}

bool RealFileSystem::removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

namespace {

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
        file.reason = notAFileReason;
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
        file.reason = notAFileReason;
        return file;
    }
    file.size = static_cast<std::uint64_t>(size.QuadPart);
    file.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, limit)));
    std::size_t got = 0;
    bool ok = true;
    while (ok && got < file.bytes.size()) {
        DWORD read = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(file.bytes.size() - got, 0x100000));
        ok = ReadFile(handle, &file.bytes[got], chunk, &read, nullptr) != 0;
        if (ok && read == 0) break;  // shorter than it was a moment ago
        got += read;
    }
    if (!ok) {
        file.outcome = ReadOutcome::unreadable;
        file.opened = true;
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
    const std::string name = lockPathFor(linkTarget(path));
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

}  // namespace tollivan
