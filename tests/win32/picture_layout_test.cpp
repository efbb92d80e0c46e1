// The picture layout, which Windows shows at 96 dpi. These tests run in the Wine
// prefix that substitutes a condensed font for the dialog's "MS Sans Serif": it
// gives the dialog units of 1.5 x 1.625 pixels that make the picture cover the
// client area.
#include "window_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace tollivan::testing {
namespace {

class PictureLayoutTest : public DialogTest {
protected:
    RECT client() {
        RECT r{};
        GetClientRect(window, &r);
        return r;
    }
};

// Writes what the screen shows of the window to a 24-bit BMP file.
void saveScreenshot(HWND window, const char* path) {
    RECT r{};
    GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    BITMAPINFOHEADER info{sizeof info, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const int stride = (width * 3 + 3) & ~3;
    std::vector<BYTE> pixels(static_cast<std::size_t>(stride) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof info + pixels.size()), 0, 0,
                          sizeof(BITMAPFILEHEADER) + sizeof info};
    if (FILE* out = std::fopen(path, "wb")) {
        std::fwrite(&file, sizeof file, 1, out);
        std::fwrite(&info, sizeof info, 1, out);
        std::fwrite(pixels.data(), 1, pixels.size(), out);
        std::fclose(out);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

TEST_F(PictureLayoutTest, PictureCoversTheClientAndTheViewStartsCollapsed) {
    RECT units{0, 0, 252, 299};
    MapDialogRect(window, &units);
    ASSERT_EQ(units.right, 378) << "no condensed font in place of the dialog font: not the picture layout's prefix";
    ASSERT_EQ(units.bottom, 486);

    EXPECT_TRUE(dialog.bitmapLayout);
    EXPECT_FALSE(dialog.viewExpanded);
    EXPECT_TRUE(IsWindowVisible(item(IDC_BACKGROUND)));
    for (int id : {IDC_GROUP_IN, IDC_GROUP_OPERATIONS, IDC_GROUP_USER_INDEX, IDC_LABEL_IN_ADDRESS, IDC_LABEL_INDEX_VALUE})
        EXPECT_FALSE(IsWindowVisible(item(id))) << id;
    RECT radio{};
    GetWindowRect(item(IDC_MODE_CD_LBA), &radio);
    EXPECT_EQ(radio.right - radio.left, 12);  // only the circle: its text is in the picture
    EXPECT_EQ(client().bottom, 486 - 150);
    EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_MAXIMIZEBOX);

    if (const char* path = std::getenv("TOLLIVAN_PICTURE_SCREENSHOT")) {
        SendMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        for (int i = 0; i < 20; ++i) {
            pump();
            Sleep(25);
        }
        saveScreenshot(window, path);
        SendMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    }

    SendMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(client().bottom, 486);
    EXPECT_TRUE(dialog.viewExpanded);
    SendMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(client().bottom, 486 - 150);
}

TEST_F(PictureLayoutTest, StaticsPaintOnTheLightBlueBrushOnlyInThisLayout) {
    HDC dc = GetDC(window);
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(item(IDC_MODE_RAM_TO_EXE))));
    ASSERT_NE(brush, nullptr);
    LOGBRUSH logBrush{};
    ASSERT_EQ(GetObjectA(brush, sizeof logBrush, &logBrush), static_cast<int>(sizeof logBrush));
    EXPECT_EQ(logBrush.lbColor, RGB(148, 183, 234));
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    EXPECT_EQ(SendMessageA(window, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window)),
              reinterpret_cast<LRESULT>(brush));
    ReleaseDC(window, dc);
}

TEST_F(DialogTest, TheFallbackLayoutHasOneBackgroundColour) {
    ASSERT_FALSE(dialog.bitmapLayout) << "Wine's own dialog font gives the fallback layout";
    const Screenshot shot = clientScreenshot();
    const COLORREF empty = shot.at(2, 2);  // left of and above every group box
    EXPECT_EQ(shot.at(shot.width - 3, shot.height - 3), empty);
    for (int id : {IDC_LABEL_IN_ADDRESS, IDC_LABEL_INSTRUCTION, IDC_LABEL_SELECT_INDEX, IDC_LABEL_INDEX_NAME,
                   IDC_MODE_RAM_TO_EXE, IDC_MODE_CD_LBA})
        EXPECT_EQ(shot.commonest(placeOf(id)), empty) << "behind control " << id;
}

TEST_F(DialogTest, StaticsKeepTheSystemColoursInTheFallbackLayout) {
    if (dialog.bitmapLayout) GTEST_SKIP() << "this display selects the picture layout";
    HDC dc = GetDC(window);
    SetBkMode(dc, OPAQUE);
    // Not handled here: the dialog manager gives its own brush.
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(item(IDC_MODE_RAM_TO_EXE))));
    LOGBRUSH logBrush{};
    if (brush != nullptr && GetObjectA(brush, sizeof logBrush, &logBrush) == static_cast<int>(sizeof logBrush)) {
        EXPECT_NE(logBrush.lbColor, RGB(148, 183, 234));
    }
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    ReleaseDC(window, dc);
}

}  // namespace
}  // namespace tollivan::testing
