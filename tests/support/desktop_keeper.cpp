// Keeps Wine's desktop open for a whole test run.
//
// When the last program on a desktop ends, wineserver closes the desktop one
// second later; a program that starts in that second cannot open it and ends
// at once with status 1 and no output. While this program runs, the desktop
// always has a user: it owns one hidden window, ignores requests to close
// and waits until the session is ended (wineserver -k).
//
// Usage: tollivan_desktop_keeper READY_FILE
// READY_FILE (a Windows path) is created once the window exists.
#include <windows.h>

#include <cstdlib>

namespace {

LRESULT CALLBACK keeperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (__argc != 2) {
        return 2;
    }
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = keeperProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "TollivanDesktopKeeper";
    if (!RegisterClassA(&windowClass)) {
        return 1;
    }
    // Hidden, never shown and of a class of its own: nothing appears on the
    // display and no test that looks for a window finds this one.
    if (!CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         instance, nullptr)) {
        return 1;
    }
    const HANDLE ready = CreateFileA(__argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) {
        return 1;
    }
    CloseHandle(ready);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
    return 0;
}
