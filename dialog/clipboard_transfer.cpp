#include "dialog/clipboard_transfer.h"

#include "dialog/resources/resource.h"

namespace tollivan {

void pasteClipboardToInput(DialogServices& ui, error& globalError) {
    // One byte more than fits is enough to tell a text that is too long.
    const ClipboardText clip = ui.takeClipboardText(maxPasteChars + 1);
    switch (clip.status) {
    case ClipboardStatus::noText:
        raise(globalError, &error::clipboard, clipboard_code::noText);
    case ClipboardStatus::failed:
        raise(globalError, &error::clipboard, clipboard_code::failed);
    case ClipboardStatus::ok:
        break;
    }
    if (clip.text.size() > maxPasteChars) raise(globalError, &error::clipboard, clipboard_code::tooLarge);
    ui.setText(IDC_IN_ADDRESS, clip.text);
}

void copyTextToClipboard(DialogServices& ui, const std::string& text, error& globalError) {
    for (int attempt = 1; !ui.putClipboardText(text); ++attempt) {
        if (attempt == clipboardAttempts) raise(globalError, &error::clipboard, clipboard_code::failed);
        ui.waitForClipboard(clipboardRetryMilliseconds);
    }
}

}  // namespace tollivan
