// Files dropped on the dialog.
#ifndef TOLLIVAN_DIALOG_DROPPED_FILES_H
#define TOLLIVAN_DIALOG_DROPPED_FILES_H

#include <string>

namespace tollivan {

// The full path of the first file of a drop (`drop` is the HDROP of
// WM_DROPFILES), however long; the drop is released on every path. shell32 is
// loaded on first use; when it cannot be, the path is empty.
std::string takeDroppedFile(void* drop);
// The same with the drop functions of another library, named as LoadLibrary
// takes it: how a missing shell32 is tried out.
std::string takeDroppedFile(void* drop, const char* shellLibrary);

}  // namespace tollivan

#endif
