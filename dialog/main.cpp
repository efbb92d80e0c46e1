// Program entry: common controls, then the modal main dialog.
#include <windows.h>
#include <commctrl.h>

#include "dialog/dialog_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
    InitCommonControlsEx(&controls);
    tollivan::MainDialog dialog;
    tollivan::DialogWindow window(dialog);
    window.runModal(instance);
    return 0;
}
