// What the dialog's handlers ask of Windows, named by intent. The real
// implementation talks to user32; an in-memory one serves the native tests.
#ifndef TOLLIVAN_DIALOG_DIALOG_SERVICES_H
#define TOLLIVAN_DIALOG_DIALOG_SERVICES_H

#include <cstddef>
#include <string>

namespace tollivan {

enum class Beep { standard, exclamation, asterisk };  // MessageBeep 0, 0x30, 0x40

enum class Owner { dialog, none };

enum class ClipboardStatus { ok, noText, failed };

struct ClipboardText {
    ClipboardStatus status = ClipboardStatus::failed;
    std::string text;  // the bytes before the first zero, never past the end of the block
                       // and never more than were asked for
};

class DialogServices {
public:
    virtual ~DialogServices() = default;

    // Controls of the dialog, by identifier.
    virtual std::string text(int control, std::size_t maxChars) = 0;
    virtual void setText(int control, const std::string& text) = 0;
    virtual void enable(int control, bool enabled) = 0;

    // The drop-down list: positions count from 0 in order of addition.
    virtual void addListItem(int control, const std::string& text) = 0;
    virtual void deleteListItem(int control, int position) = 0;
    virtual int listCount(int control) = 0;
    virtual int listSelection(int control) = 0;  // -1 when nothing is selected
    virtual void selectListItem(int control, int position) = 0;

    // Message boxes. showError: caption "Error...", stop icon, owned by the dialog.
    virtual void showError(const std::string& text) = 0;
    // OK box without icon, system-modal; false when it could not be shown.
    virtual bool showNotice(const std::string& text, const std::string& caption) = 0;
    // Yes/No question with the question icon; true only on Yes.
    virtual bool ask(const std::string& text, const std::string& caption, Owner owner) = 0;
    virtual void beep(Beep kind) = 0;

    // Plain text on the clipboard. takeClipboardText reads at most maxChars
    // bytes of it, however long it is.
    virtual ClipboardText takeClipboardText(std::size_t maxChars) = 0;
    // Places the text and its terminating zero; false when the clipboard
    // could not be had (another program holds it) and nothing was placed.
    virtual bool putClipboardText(const std::string& text) = 0;
    // Lets a moment pass before a busy clipboard is tried again.
    virtual void waitForClipboard(int milliseconds) = 0;

    // The dialog itself: a command handled before the call returns, the
    // request that grows or shrinks the view, and the end of the dialog.
    virtual void sendCommand(int command) = 0;
    virtual void requestMaximize() = 0;
    virtual void endDialog() = 0;
};

}  // namespace tollivan

#endif
