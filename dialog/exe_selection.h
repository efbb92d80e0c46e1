// Getting a PS-X EXE's index into the "Index name" and "User index" boxes, by
// the "Get index" button or by a file dropped on the dialog.
#ifndef TOLLIVAN_DIALOG_EXE_SELECTION_H
#define TOLLIVAN_DIALOG_EXE_SELECTION_H

#include <string>

#include "core/numbers/error.h"
#include "dialog/exe_chooser.h"
#include "core/index/exe_index.h"
#include "dialog/dialog_services.h"

namespace tollivan {

class IndexList;

// The part of `path` after its last backslash; the whole text when there is
// none. The forward slash is not a separator.
std::string fileNameOf(const std::string& path);

// Loads `exe` and shows its file name and index. A failed load throws before
// anything is shown.
void showExeIndex(DialogServices& ui, PsxExeFile& exe, IndexList& list, error& globalError);

// "Get index": lets the user choose a file, starting at the one chosen last.
// Cancelling does nothing; a confirmed choice replaces `exe.path` (kept even
// when the load then fails) and is shown.
void getIndex(DialogServices& ui, ExeChooser& chooser, PsxExeFile& exe, IndexList& list,
              error& globalError);

// First half of a drop: the dropped file becomes `exe.path`, with the default
// beep. Throws nothing of its own.
void acceptDroppedFile(DialogServices& ui, PsxExeFile& exe, const std::string& droppedPath);

}  // namespace tollivan

#endif
