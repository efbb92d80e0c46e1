// The floors of the start-up measurement: the least a program like Tollivan
// does before its dialog shows. The common controls as Tollivan asks for them,
// then a modal dialog with no logic behind it, made from
//  - IDD_FLOOR (startup_floor.rc): Tollivan's frame, of the same size, font,
//    styles and manifest, with no controls; or
//  - IDD_CALC_WIND, when FLOOR_TEMPLATE names it: Tollivan's own template with
//    all its controls and its background picture.
// Esc or the close box ends it.
#include <windows.h>
#include <commctrl.h>

#ifndef FLOOR_TEMPLATE
#define FLOOR_TEMPLATE "IDD_FLOOR"
#endif

namespace {

INT_PTR CALLBACK floorDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return 1;
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, 0);
        return 1;
    }
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
    InitCommonControlsEx(&controls);
    DialogBoxParamA(instance, FLOOR_TEMPLATE, nullptr, &floorDialogProc, 0);
    return 0;
}
