// The real main dialog, created without its modal loop, and a responder that
// reads and answers the message boxes it opens.
#ifndef TOLLIVAN_TESTS_WINDOW_FIXTURE_H
#define TOLLIVAN_TESTS_WINDOW_FIXTURE_H

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialog/resources/resource.h"
#include "dialog/dialog_window.h"

namespace tollivan::testing {

struct SeenBox {
    std::string caption;
    std::string text;
};

// Watches for message boxes of this thread's dialogs and presses one button in
// each, in the order given (IDOK, IDYES, IDNO...); with no answers left, IDOK or IDNO.
class BoxResponder {
public:
    BoxResponder(HWND mainDialog, std::vector<int> answers);
    ~BoxResponder();
    std::vector<SeenBox> seen();

private:
    void watch();

    HWND mainDialog;
    DWORD uiThread;
    std::vector<int> answers;
    std::size_t next = 0;
    std::mutex mutex;
    std::vector<SeenBox> boxes;
    std::vector<HWND> answered;
    std::atomic<bool> stop{false};
    std::thread watcher;
};

// What the screen shows of a window's client area.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<BYTE> pixels;  // 32 bits a pixel, blue first, top row first
    COLORREF at(int x, int y) const;
    // The colour of most pixels in a rectangle of client coordinates.
    COLORREF commonest(const RECT& area) const;
};

// A drop of files as the shell makes it: a DROPFILES block holding the paths.
HGLOBAL dropBlockOf(const std::vector<std::string>& paths);

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void pump();
    std::string text(int control);
    void setText(int control, const std::string& value);
    void command(int control, int notification = 0);
    HWND item(int control) { return GetDlgItem(window, control); }
    RECT frame();
    std::string clipboardText();
    void putClipboardText(const std::string& value);
    // Leaves only data that is not text on the clipboard, as a picture would.
    void putClipboardNonText();
    // The window on top of all, fully painted, as the screen shows it.
    Screenshot clientScreenshot();
    // A control's rectangle in the dialog's client coordinates.
    RECT placeOf(int control);

    MainDialog dialog;
    DialogWindow dialogWindow{dialog};
    HWND window = nullptr;
};

}  // namespace tollivan::testing

#endif
