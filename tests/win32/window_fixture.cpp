#include "window_fixture.h"

#include <shlobj.h>

#include <chrono>
#include <cstring>
#include <map>

namespace tollivan::testing {

BoxResponder::BoxResponder(HWND dialog, std::vector<int> buttons)
    : mainDialog(dialog), uiThread(GetCurrentThreadId()), answers(std::move(buttons)),
      watcher([this] { watch(); }) {}

BoxResponder::~BoxResponder() {
    stop = true;
    watcher.join();
}

std::vector<SeenBox> BoxResponder::seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return boxes;
}

void BoxResponder::watch() {
    while (!stop) {
        struct Search {
            BoxResponder* self;
            HWND found;
        } search{this, nullptr};
        EnumThreadWindows(
            uiThread,
            [](HWND candidate, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                char className[32] = {};
                GetClassNameA(candidate, className, sizeof className);
                if (candidate == s->self->mainDialog || std::strcmp(className, "#32770") != 0 ||
                    !IsWindowVisible(candidate))
                    return TRUE;
                for (HWND done : s->self->answered)
                    if (done == candidate) return TRUE;
                s->found = candidate;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            char caption[256] = {};
            char body[1024] = {};
            GetWindowTextA(search.found, caption, sizeof caption);
            GetDlgItemTextA(search.found, 0xFFFF, body, sizeof body);
            int button;
            {
                std::lock_guard<std::mutex> lock(mutex);
                boxes.push_back({caption, body});
                answered.push_back(search.found);
                const bool yesNo = GetDlgItem(search.found, IDYES) != nullptr;
                button = next < answers.size() ? answers[next++] : (yesNo ? IDNO : IDOK);
            }
            PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(search.found, button)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void DialogTest::SetUp() {
    window = dialogWindow.createModeless(GetModuleHandleA(nullptr));
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    pump();
}

void DialogTest::TearDown() {
    if (window != nullptr) DestroyWindow(window);
    pump();
}

void DialogTest::pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::string DialogTest::text(int control) {
    char buffer[512] = {};
    GetDlgItemTextA(window, control, buffer, sizeof buffer);
    return buffer;
}

void DialogTest::setText(int control, const std::string& value) {
    SetDlgItemTextA(window, control, value.c_str());
}

void DialogTest::command(int control, int notification) {
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(control, notification),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, control)));
}

RECT DialogTest::frame() {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

std::string DialogTest::clipboardText() {
    std::string result;
    if (!OpenClipboard(nullptr)) return "<clipboard busy>";
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
            result = bytes;
            GlobalUnlock(data);
        }
    } else {
        result = "<no text>";
    }
    CloseClipboard();
    return result;
}

void DialogTest::putClipboardText(const std::string& value) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, value.size() + 1);
    std::memcpy(GlobalLock(block), value.c_str(), value.size() + 1);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

void DialogTest::putClipboardNonText() {
    const UINT format = RegisterClipboardFormatA("Tollivan test picture");
    // Wine mirrors the X clipboard a moment later: wait until no text is left.
    for (int attempt = 0; attempt < 50; ++attempt) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
        SetClipboardData(format, block);
        CloseClipboard();
        Sleep(20);
        if (!IsClipboardFormatAvailable(CF_TEXT)) return;
    }
    FAIL() << "text stays on the clipboard";
}

COLORREF Screenshot::at(int x, int y) const {
    const BYTE* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return RGB(p[2], p[1], p[0]);
}

COLORREF Screenshot::commonest(const RECT& area) const {
    std::map<COLORREF, int> counts;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) ++counts[at(x, y)];
    COLORREF best = CLR_INVALID;
    int bestCount = 0;
    for (const auto& [colour, count] : counts)
        if (count > bestCount) {
            best = colour;
            bestCount = count;
        }
    return best;
}

Screenshot DialogTest::clientScreenshot() {
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    for (int i = 0; i < 20; ++i) {  // the X server shows what Wine drew a moment later
        pump();
        Sleep(25);
    }
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    Screenshot shot;
    shot.width = client.right;
    shot.height = client.bottom;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, shot.width, shot.height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, shot.width, shot.height, screen, origin.x, origin.y, SRCCOPY);
    BITMAPINFOHEADER info{sizeof info, shot.width, -shot.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height * 4);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(shot.height), shot.pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return shot;
}

RECT DialogTest::placeOf(int control) {
    RECT r{};
    GetWindowRect(item(control), &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

HGLOBAL dropBlockOf(const std::vector<std::string>& paths) {
    std::string list;
    for (const auto& p : paths) list += p + '\0';
    list += '\0';
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size());
    GlobalUnlock(block);
    return block;
}

}  // namespace tollivan::testing
