#include "dialog/dialog_window.h"

#include "dialog/dropped_files.h"
#include "dialog/resources/resource.h"

namespace tollivan {

namespace {

constexpr int aboutCommand = IDM_ABOUT;
constexpr WPARAM captionDoubleClickMaximize = 0xF032;
constexpr int radioTextExtra = 260;  // pixels that make a radio button's own text visible

constexpr int fallbackControls[] = {
    IDC_GROUP_IN,          IDC_GROUP_OUT,          IDC_GROUP_INDEX_LIST, IDC_GROUP_OPERATIONS,
    IDC_GROUP_USER_INDEX,  IDC_LABEL_IN_ADDRESS,   IDC_LABEL_OUT_ADDRESS, IDC_LABEL_INSTRUCTION,
    IDC_LABEL_SELECT_INDEX, IDC_LABEL_INDEX_NAME,  IDC_LABEL_INDEX_VALUE,
};

constexpr int modeControls[] = {IDC_MODE_RAM_TO_EXE, IDC_MODE_EXE_TO_RAM, IDC_MODE_LOAD_STORE,
                                IDC_MODE_CD_LBA};

struct TextLimit {
    int control;
    WPARAM chars;
};
constexpr TextLimit textLimits[] = {
    {IDC_IN_ADDRESS, 8}, {IDC_IN_INSTRUCTION, 5}, {IDC_INDEX_VALUE, 8}, {IDC_OUT_ADDRESS, 8}, {IDC_INDEX_NAME, 46},
};

}  // namespace

DialogWindow::DialogWindow(MainDialog& owner)
    : dialog(owner), backgroundBrush(CreateSolidBrush(backgroundColour)) {}

INT_PTR DialogWindow::runModal(HINSTANCE instance) {
    return DialogBoxParamA(instance, "IDD_CALC_WIND", nullptr, &DialogWindow::dialogProc,
                           reinterpret_cast<LPARAM>(this));
}

HWND DialogWindow::createModeless(HINSTANCE instance) {
    return CreateDialogParamA(instance, "IDD_CALC_WIND", nullptr, &DialogWindow::dialogProc,
                              reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK DialogWindow::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
        auto* self = reinterpret_cast<DialogWindow*>(lParam);
        self->services = std::make_unique<Win32Services>(window);
        self->dialog.attach(*self->services);
    }
    auto* self = reinterpret_cast<DialogWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) return 0;  // messages before WM_INITDIALOG
    // Nothing thrown may cross into the dialog manager: whatever a handler lets
    // through is reported like any other failure.
    INT_PTR result = 0;
    self->dialog.guarded([&] { result = self->handleMessage(window, message, wParam, lParam); });
    return result;
}

INT_PTR DialogWindow::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return initDialog(window);
    case WM_HELP:
        dialog.showAboutBox();
        return 1;
    case WM_COMMAND:
        dialog.dispatchCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_SYSCOMMAND:
        if (wParam == aboutCommand) {
            dialog.showAboutBox();
            return 1;
        }
        if (wParam == SC_MAXIMIZE) {
            toggleExpandedView(window);
            return 1;
        }
        return wParam == captionDoubleClickMaximize ? 1 : 0;
    case WM_CTLCOLORDLG:
        // The fallback layout keeps the dialog manager's own background, the
        // colour that labels and radio buttons paint on.
        return dialog.bitmapLayout ? reinterpret_cast<INT_PTR>(backgroundBrush) : 0;
    case WM_CTLCOLORSTATIC:
        if (!dialog.bitmapLayout) return 0;
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(backgroundBrush);
    case WM_RBUTTONDOWN: {
        POINT cursor{};
        GetCursorPos(&cursor);
        showContextMenu(window, cursor.x, cursor.y);
        return 1;
    }
    case WM_DROPFILES:
        dropFiles(reinterpret_cast<HDROP>(wParam));
        return 1;
    default:
        (void)lParam;
        return 0;
    }
}

INT_PTR DialogWindow::initDialog(HWND window) {
    module = GetModuleHandleA(nullptr);
    exeFileDialog.setOwner(window);
    dialog.attachChooser(exeFileDialog);

    CheckRadioButton(window, IDC_MODE_RAM_TO_EXE, IDC_MODE_CD_LBA, IDC_MODE_RAM_TO_EXE);
    for (const TextLimit& limit : textLimits)
        SendDlgItemMessageA(window, limit.control, EM_LIMITTEXT, limit.chars, 0);
    // user.ind is looked for in the folder the program was started from, once. A
    // path that cannot be resolved (a current folder near MAX_PATH) stays empty:
    // then user.ind is neither read nor written.
    char userIndexPath[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA("user.ind", MAX_PATH, userIndexPath, nullptr);
    dialog.startUp(length > 0 && length < MAX_PATH ? userIndexPath : "");

    addAboutToSystemMenu(window);
    chooseLayout(window);
    SendMessageA(window, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadIconA(module, MAKEINTRESOURCEA(IDI_TOLLIVAN))));
    return 1;
}

void DialogWindow::addAboutToSystemMenu(HWND window) {
    HMENU systemMenu = GetSystemMenu(window, FALSE);
    if (systemMenu == nullptr) return;
    const int count = GetMenuItemCount(systemMenu);
    if (count <= 0) return;
    InsertMenuA(systemMenu, static_cast<UINT>(count - 1), MF_BYPOSITION | MF_STRING, aboutCommand, "About");
    InsertMenuA(systemMenu, static_cast<UINT>(count), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

bool backgroundFitsClient(HWND dialog, HWND picture) {
    RECT client{};
    RECT image{};
    GetClientRect(dialog, &client);
    GetWindowRect(picture, &image);
    return image.right - image.left == client.right - client.left &&
           image.bottom - image.top == client.bottom - client.top;
}

void DialogWindow::chooseLayout(HWND window) {
    dialog.bitmapLayout = backgroundFitsClient(window, GetDlgItem(window, IDC_BACKGROUND));
    dialog.viewExpanded = false;
    if (dialog.bitmapLayout) {
        RECT frame{};
        GetWindowRect(window, &frame);
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, frame.right - frame.left,
                     frame.bottom - frame.top - expandedViewExtra, SWP_NOMOVE);
        SetWindowLongA(window, GWL_STYLE, GetWindowLongA(window, GWL_STYLE) | WS_MAXIMIZEBOX);
        return;
    }
    ShowWindow(GetDlgItem(window, IDC_BACKGROUND), SW_HIDE);
    for (int control : fallbackControls) ShowWindow(GetDlgItem(window, control), SW_SHOW);
    RECT radio{};
    GetWindowRect(GetDlgItem(window, IDC_MODE_RAM_TO_EXE), &radio);
    const int width = radio.right - radio.left + radioTextExtra;
    const int height = radio.bottom - radio.top;
    for (int control : modeControls)
        SetWindowPos(GetDlgItem(window, control), HWND_TOP, 0, 0, width, height, SWP_NOMOVE);
}

void DialogWindow::toggleExpandedView(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    if (frame.bottom < 1) return;  // minimized
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int newHeight = dialog.viewExpanded ? height - expandedViewExtra : height + expandedViewExtra;
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, width, newHeight, SWP_NOMOVE);
    dialog.viewExpanded = !dialog.viewExpanded;
}

void DialogWindow::showContextMenu(HWND window, int x, int y) {
    HMENU menu = LoadMenuA(module, MAKEINTRESOURCEA(IDR_CONTEXT_MENU));
    if (menu == nullptr) return;
    TrackPopupMenu(GetSubMenu(menu, 0), 0, x, y, 0, window, nullptr);
    DestroyMenu(menu);
}

void DialogWindow::dropFiles(HDROP drop) { dialog.dropFile(takeDroppedFile(drop)); }

}  // namespace tollivan
