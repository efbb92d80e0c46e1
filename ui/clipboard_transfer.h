// Short texts between the dialog and the clipboard.
#ifndef TOLLIVAN_UI_CLIPBOARD_TRANSFER_H
#define TOLLIVAN_UI_CLIPBOARD_TRANSFER_H

#include "core/error.h"
#include "ui/dialog_services.h"

namespace tollivan {

// The longest clipboard text that Paste accepts.
constexpr std::size_t maxPasteChars = 8;

// Puts the clipboard's text unchanged into the input address field, or raises a
// clipboard code in `globalError`.
void pasteClipboardToInput(DialogServices& ui, error& globalError);

}  // namespace tollivan

#endif
