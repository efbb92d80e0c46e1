#include "ui/win32_services.h"

#include <cstring>
#include <vector>

namespace tollivan {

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

ClipboardText Win32Services::takeClipboardText() {
    if (!IsClipboardFormatAvailable(CF_TEXT)) return {ClipboardStatus::noText, {}};
    if (!OpenClipboard(window)) return {ClipboardStatus::failed, {}};
    ClipboardText result;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
            // A block without a terminating zero is read no further than its own size.
            const std::size_t size = GlobalSize(data);
            result.text.assign(bytes, strnlen(bytes, size));
            result.status = ClipboardStatus::ok;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return result;
}

void Win32Services::putClipboardText(const std::string& value) {
    if (!OpenClipboard(window)) return;
    EmptyClipboard();
    const std::size_t size = value.size() + 1;
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size)) {
        if (void* bytes = GlobalLock(block)) {
            std::memcpy(bytes, value.c_str(), size);
            GlobalUnlock(block);
            if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
        } else {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}

void Win32Services::sendCommand(int command) {
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void Win32Services::requestMaximize() { SendMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }

void Win32Services::endDialog() { EndDialog(window, 0); }

}  // namespace tollivan
