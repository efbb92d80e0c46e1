// The dialog's side of user.ind: the start-up read with its delete question, the
// "Save index" command and the save question when the dialog closes. The file
// itself is read and written by core/index/user_index_store.h.
#ifndef TOLLIVAN_DIALOG_USER_INDEX_FILE_H
#define TOLLIVAN_DIALOG_USER_INDEX_FILE_H

#include <cstddef>
#include <string>

#include "core/index/index_list.h"
#include "core/index/user_index_store.h"
#include "dialog/dialog_services.h"

namespace tollivan {

struct UserIndexFile {
    // userIndexPath, the full path fixed at start-up; empty when it could not be
    // resolved: then nothing is read, deleted or written.
    std::string path;
    UserIndexFileState state = UserIndexFileState::NotLoaded;
    // The file as start-up read it or the last save or delete left it; a save
    // finding something else asks before it replaces what another program wrote.
    FileStamp seen;
    // Why the file could not be read at start-up although it is there; empty
    // when it could. Such a file is never written over: its entries are unknown.
    std::string unreadable;
};

// Start-up read: the number of entries to show in the drop-down list (1 when the
// file cannot be opened; nothing is shown then). A damaged file that the user
// agrees to delete is deleted here.
std::size_t loadUserIndexFile(DialogServices& ui, IndexList& list, UserIndexFile& file,
                              FileSystem& fs);

// saveUserIndexFile with its failure shown in an error box. When the file is no
// longer what was last read or written here, first asks whether to overwrite it;
// on No nothing is written and the list stays changed. The save itself runs
// under the writers' lock, and only over the file the user agreed to replace.
// True when the file was written.
bool writeUserIndexFile(DialogServices& ui, IndexList& list, UserIndexFile& file, FileSystem& fs);

// The "Save index" command.
void saveIndex(DialogServices& ui, IndexList& list, UserIndexFile& file, FileSystem& fs);

// Closing the dialog: offers to save unsaved user entries, then ends the dialog.
void closeDialog(DialogServices& ui, IndexList& list, UserIndexFile& file, FileSystem& fs);

}  // namespace tollivan

#endif
