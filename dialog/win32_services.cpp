#include "dialog/win32_services.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tollivan {

namespace {

// The clipboard, open for the life of the object; closed on every way out.
struct OpenedClipboard {
    explicit OpenedClipboard(HWND owner) : opened(OpenClipboard(owner) != FALSE) {}
    ~OpenedClipboard() {
        if (opened) CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    const bool opened;
};

// A global memory block, locked for the life of the object.
struct LockedBlock {
    explicit LockedBlock(HANDLE block) : handle(block), bytes(static_cast<const char*>(GlobalLock(block))) {}
    ~LockedBlock() {
        if (bytes != nullptr) GlobalUnlock(handle);
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    const HANDLE handle;
    const char* const bytes;
};

}  // namespace

std::string Win32Services::text(int control, std::size_t maxChars) {
    std::vector<char> buffer(maxChars + 1, '\0');
    const UINT length = GetDlgItemTextA(window, control, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), length);
}

void Win32Services::setText(int control, const std::string& value) {
    SetDlgItemTextA(window, control, value.c_str());
}

void Win32Services::enable(int control, bool enabled) {
    EnableWindow(GetDlgItem(window, control), enabled ? TRUE : FALSE);
}

void Win32Services::addListItem(int control, const std::string& item) {
    SendDlgItemMessageA(window, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

void Win32Services::deleteListItem(int control, int position) {
    SendDlgItemMessageA(window, control, CB_DELETESTRING, static_cast<WPARAM>(position), 0);
}

int Win32Services::listCount(int control) {
    return static_cast<int>(SendDlgItemMessageA(window, control, CB_GETCOUNT, 0, 0));
}

int Win32Services::listSelection(int control) {
    return static_cast<int>(SendDlgItemMessageA(window, control, CB_GETCURSEL, 0, 0));
}

void Win32Services::selectListItem(int control, int position) {
    SendDlgItemMessageA(window, control, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

void Win32Services::showError(const std::string& message) {
    MessageBoxA(window, message.c_str(), "Error...", MB_OK | MB_ICONHAND);
}

bool Win32Services::showNotice(const std::string& message, const std::string& caption) {
    return MessageBoxA(window, message.c_str(), caption.c_str(), MB_OK | MB_SYSTEMMODAL) == IDOK;
}

bool Win32Services::ask(const std::string& question, const std::string& caption, Owner owner) {
    HWND parent = owner == Owner::dialog ? window : nullptr;
    return MessageBoxA(parent, question.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void Win32Services::beep(Beep kind) {
    switch (kind) {
    case Beep::standard: MessageBeep(0); break;
    case Beep::exclamation: MessageBeep(MB_ICONEXCLAMATION); break;
    case Beep::asterisk: MessageBeep(MB_ICONASTERISK); break;
    }
}

ClipboardText Win32Services::takeClipboardText(std::size_t maxChars) {
    if (!IsClipboardFormatAvailable(CF_TEXT)) return {ClipboardStatus::noText, {}};
    const OpenedClipboard clipboard(window);
    if (!clipboard.opened) return {ClipboardStatus::failed, {}};
    HANDLE data = GetClipboardData(CF_TEXT);
    if (data == nullptr) return {ClipboardStatus::failed, {}};
    const LockedBlock block(data);
    if (block.bytes == nullptr) return {ClipboardStatus::failed, {}};
    // Only the first bytes are read: a huge text is refused without being
    // copied, and a block without a terminating zero is read no further than
    // its own size.
    const std::size_t readable = std::min<std::size_t>(GlobalSize(data), maxChars);
    return {ClipboardStatus::ok, std::string(block.bytes, strnlen(block.bytes, readable))};
}

bool Win32Services::putClipboardText(const std::string& value) {
    // The block is made before the clipboard is opened, so that the clipboard
    // is held only for the few calls that hand it over.
    const std::size_t size = value.size() + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr) return false;
    if (void* bytes = GlobalLock(block)) {
        std::memcpy(bytes, value.c_str(), size);
        GlobalUnlock(block);
    } else {
        GlobalFree(block);
        return false;
    }
    const OpenedClipboard clipboard(window);
    if (!clipboard.opened || !EmptyClipboard() || SetClipboardData(CF_TEXT, block) == nullptr) {
        GlobalFree(block);  // the clipboard did not take it
        return false;
    }
    return true;
}

void Win32Services::waitForClipboard(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void Win32Services::sendCommand(int command) {
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void Win32Services::requestMaximize() { SendMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }

void Win32Services::endDialog() { EndDialog(window, 0); }

}  // namespace tollivan
