// Files dropped on the dialog.
#ifndef TOLLIVAN_EXE_DROPPED_FILES_H
#define TOLLIVAN_EXE_DROPPED_FILES_H

#include <string>

namespace tollivan {

// The full path of the first file of a drop (`drop` is the HDROP of
// WM_DROPFILES), however long; the drop is released. shell32 is loaded on
// first use; when it cannot be, the path is empty.
std::string takeDroppedFile(void* drop);

}  // namespace tollivan

#endif
