// The main dialog's window: its procedure, initialisation and geometry (Windows only).
#ifndef TOLLIVAN_DIALOG_DIALOG_WINDOW_H
#define TOLLIVAN_DIALOG_DIALOG_WINDOW_H

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "dialog/exe_file_dialog.h"
#include "dialog/main_dialog.h"
#include "dialog/win32_services.h"

namespace tollivan {

// Amount by which the view grows or shrinks, in pixels of outer window height.
constexpr int expandedViewExtra = 150;
constexpr COLORREF backgroundColour = RGB(148, 183, 234);

class DialogWindow {
public:
    explicit DialogWindow(MainDialog& dialog);
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // The modal dialog, as the program runs it; returns the dialog's result.
    INT_PTR runModal(HINSTANCE instance);
    // The same dialog without its modal loop, for the window tests.
    HWND createModeless(HINSTANCE instance);

    MainDialog& dialog;

private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    INT_PTR initDialog(HWND window);
    void addAboutToSystemMenu(HWND window);
    void chooseLayout(HWND window);
    void toggleExpandedView(HWND window);
    void showContextMenu(HWND window, int x, int y);
    void dropFiles(HDROP drop);

    HBRUSH backgroundBrush;
    HINSTANCE module = nullptr;
    std::unique_ptr<Win32Services> services;
    ExeFileDialog exeFileDialog;
};

// True when the picture's outer size equals the dialog's client size in both directions.
bool backgroundFitsClient(HWND dialog, HWND picture);

}  // namespace tollivan

#endif
