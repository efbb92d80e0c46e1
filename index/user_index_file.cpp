#include "index/user_index_file.h"

#include "resources/resource.h"

namespace tollivan {

namespace {

constexpr const char* damagedSaveQuestion =
    "Clear the damaged user index file, and save new user index?";
constexpr const char* saveQuestion = "Save user index?";
constexpr const char* deleteQuestion = "    Nothing to save\n Delete user index file?";
constexpr const char* deleteFileQuestion = "\n Delete user index file?";
constexpr const char* nothingToSaveNotice = "Nothing to save";
constexpr const char* saveCaption = "Save...";
constexpr const char* deleteCaption = "Delete...";
constexpr const char* infoCaption = "Info...";

bool hasUserEntries(DialogServices& ui) { return ui.listCount(IDC_INDEX_LIST) > 1; }

}  // namespace

std::size_t loadUserIndexFile(DialogServices& ui, IndexList& list, UserIndexFile& file,
                              FileSystem& fs) {
    const UserIndexRead read = readUserIndexFile(file.path, list);
    switch (read.status) {
        case UserIndexStatus::missing: break;
        case UserIndexStatus::loaded: file.state = UserIndexFileState::Loaded; break;
        case UserIndexStatus::damaged:
            if (ui.ask(read.message + deleteFileQuestion, errorCaption, Owner::none))
                fs.removeFile(file.path);
            else
                file.state = UserIndexFileState::Damaged;
            break;
    }
    return list.size();
}

bool writeUserIndexFile(DialogServices& ui, IndexList& list, const UserIndexFile& file,
                        FileSystem& fs) {
    const UserIndexWrite write = saveUserIndexFile(file.path, list, fs);
    if (!write.saved) ui.showError(write.message);
    return write.saved;
}

void saveIndex(DialogServices& ui, IndexList& list, UserIndexFile& file, FileSystem& fs) {
    ui.beep(Beep::exclamation);
    // Entries kept behind the 49th are saved like shown ones: "Nothing to save"
    // would delete them with the file.
    const bool userEntries = hasUserEntries(ui) || !list.keptLines().empty();
    if (file.state == UserIndexFileState::Damaged && userEntries) {
        if (ui.ask(damagedSaveQuestion, saveCaption, Owner::dialog))
            writeUserIndexFile(ui, list, file, fs);
        return;
    }
    if (userEntries) {
        if (ui.ask(saveQuestion, saveCaption, Owner::dialog)) writeUserIndexFile(ui, list, file, fs);
        return;
    }
    if (file.state != UserIndexFileState::NotLoaded && list.isChanged()) {
        if (ui.ask(deleteQuestion, deleteCaption, Owner::dialog)) {
            fs.removeFile(file.path);
            list.setChanged(false);
        }
        return;
    }
    ui.showNotice(nothingToSaveNotice, infoCaption);
}

void closeDialog(DialogServices& ui, IndexList& list, UserIndexFile& file, FileSystem& fs) {
    if (list.isChanged() && hasUserEntries(ui)) {
        ui.beep(Beep::exclamation);
        const char* question =
            file.state == UserIndexFileState::Damaged ? damagedSaveQuestion : saveQuestion;
        // A save that failed has been reported; the dialog stays open so that
        // the entries are not lost and the user can try again or answer No.
        if (ui.ask(question, saveCaption, Owner::dialog) && !writeUserIndexFile(ui, list, file, fs)) return;
    }
    ui.endDialog();
}

}  // namespace tollivan
