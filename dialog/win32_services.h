// DialogServices on a real dialog window (Windows only).
#ifndef TOLLIVAN_DIALOG_WIN32_SERVICES_H
#define TOLLIVAN_DIALOG_WIN32_SERVICES_H

#include <windows.h>

#include "dialog/dialog_services.h"

namespace tollivan {

class Win32Services final : public DialogServices {
public:
    explicit Win32Services(HWND dialog) : window(dialog) {}

    std::string text(int control, std::size_t maxChars) override;
    void setText(int control, const std::string& text) override;
    void enable(int control, bool enabled) override;

    void addListItem(int control, const std::string& text) override;
    void deleteListItem(int control, int position) override;
    int listCount(int control) override;
    int listSelection(int control) override;
    void selectListItem(int control, int position) override;

    void showError(const std::string& text) override;
    bool showNotice(const std::string& text, const std::string& caption) override;
    bool ask(const std::string& text, const std::string& caption, Owner owner) override;
    void beep(Beep kind) override;

    ClipboardText takeClipboardText(std::size_t maxChars) override;
    bool putClipboardText(const std::string& text) override;
    void waitForClipboard(int milliseconds) override;

    void sendCommand(int command) override;
    void requestMaximize() override;
    void endDialog() override;

private:
    HWND window;
};

}  // namespace tollivan

#endif
