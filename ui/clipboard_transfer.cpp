#include "ui/clipboard_transfer.h"

#include "resource.h"

namespace tollivan {

void pasteClipboardToInput(DialogServices& ui, error& globalError) {
    const ClipboardText clip = ui.takeClipboardText();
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

}  // namespace tollivan
