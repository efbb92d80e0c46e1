// The user index file user.ind: its start-up read, its writing, the "Save index"
// command and the save question when the dialog closes.
#ifndef TOLLIVAN_INDEX_USER_INDEX_FILE_H
#define TOLLIVAN_INDEX_USER_INDEX_FILE_H

#include <cstddef>
#include <string>

#include "index/index_list.h"
#include "ui/dialog_services.h"

namespace tollivan {

// The file operations that writing and deleting user.ind needs, so that their
// failures can be brought about on purpose.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Creates or truncates the file, writes all bytes, flushes them to the disk and
    // closes it; false on any failure (the file may then hold part of the bytes).
    virtual bool writeFile(const std::string& path, const std::string& bytes) = 0;
    // Puts `from` in the place of `to` in one step; `to` is either the old file or
    // the new one, never anything in between. Fails when `to` is read-only.
    virtual bool replaceFile(const std::string& from, const std::string& to) = 0;
    // Deletes a file; never a folder. False when nothing was deleted.
    virtual bool removeFile(const std::string& path) = 0;
};

class RealFileSystem : public FileSystem {
public:
    bool writeFile(const std::string& path, const std::string& bytes) override;
    bool replaceFile(const std::string& from, const std::string& to) override;
    bool removeFile(const std::string& path) override;
};

struct UserIndexFile {
    std::string path;  // userIndexPath, the full path fixed at start-up
    UserIndexFileState state = UserIndexFileState::NotLoaded;
};

inline constexpr const char* saveFailedMessage = "Can't save user index file";

// Start-up read: the number of entries to show in the drop-down list (1 when the
// file cannot be opened; nothing is shown then). A damaged file that the user
// agrees to delete is deleted here.
std::size_t loadUserIndexFile(DialogServices& ui, IndexList& list, UserIndexFile& file,
                              FileSystem& fs);

// Writes the list to a temporary file beside user.ind and puts it in place of the
// old one. On failure the old file stays as it was, the error is shown and the
// list stays changed. True when the file was written.
bool writeUserIndexFile(DialogServices& ui, IndexList& list, const UserIndexFile& file,
                        FileSystem& fs);

// The "Save index" command.
void saveIndex(DialogServices& ui, IndexList& list, UserIndexFile& file, FileSystem& fs);

// Closing the dialog: offers to save unsaved user entries, then ends the dialog.
void closeDialog(DialogServices& ui, IndexList& list, UserIndexFile& file, FileSystem& fs);

}  // namespace tollivan

#endif
