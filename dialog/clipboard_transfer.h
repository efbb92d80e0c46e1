// Short texts between the dialog and the clipboard.
#ifndef TOLLIVAN_DIALOG_CLIPBOARD_TRANSFER_H
#define TOLLIVAN_DIALOG_CLIPBOARD_TRANSFER_H

#include "core/numbers/error.h"
#include "dialog/dialog_services.h"

namespace tollivan {

// The longest clipboard text that Paste accepts.
constexpr std::size_t maxPasteChars = 8;

// Another program may hold the clipboard for a moment: Copy tries this many
// times, waiting between tries, about 100 ms in all.
constexpr int clipboardAttempts = 5;
constexpr int clipboardRetryMilliseconds = 25;

// Puts the clipboard's text unchanged into the input address field, or raises a
// clipboard code in `globalError`.
void pasteClipboardToInput(DialogServices& ui, error& globalError);

// Puts `text` on the clipboard; raises "Clipboard error" when the clipboard
// stays busy.
void copyTextToClipboard(DialogServices& ui, const std::string& text, error& globalError);

}  // namespace tollivan

#endif
