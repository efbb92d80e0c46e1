#include "dialog/user_index_file.h"

#include "dialog/resources/resource.h"

namespace tollivan {

namespace {

constexpr const char* damagedSaveQuestion =
    "Clear the damaged user index file, and save new user index?";
constexpr const char* saveQuestion = "Save user index?";
constexpr const char* deleteQuestion = "    Nothing to save\n Delete user index file?";
constexpr const char* deleteFileQuestion = "\n Delete user index file?";
constexpr const char* nothingToSaveNotice = "Nothing to save";
// Another program (tollivan-cli, an editor) wrote user.ind after it was read or
// saved here: its entries would be lost without a word.
constexpr const char* changedSaveQuestion =
    "The user index file was changed by another program.\n Overwrite it?";
constexpr const char* changedDeleteQuestion =
    "The user index file was changed by another program.\n Delete it?";
constexpr const char* saveCaption = "Save...";
constexpr const char* unreadableSaveMessage = "Can't save user index file, it could not be read: ";
constexpr const char* deleteCaption = "Delete...";
constexpr const char* infoCaption = "Info...";

bool hasUserEntries(DialogServices& ui) { return ui.listCount(IDC_INDEX_LIST) > 1; }

// True when the file is as it was last read or written here, or the user agrees
// to replace what is there now.
bool mayReplace(DialogServices& ui, const UserIndexFile& file, FileSystem& fs, const char* question,
                const char* caption) {
    return readFileStamp(file.path, fs) == file.seen || ui.ask(question, caption, Owner::dialog);
}

}  // namespace

std::size_t loadUserIndexFile(DialogServices& ui, IndexList& list, UserIndexFile& file,
                              FileSystem& fs) {
    const UserIndexRead read = readUserIndexFile(file.path, list, fs);
    file.seen = read.stamp;
    switch (read.status) {
        case UserIndexStatus::missing: break;
        case UserIndexStatus::unreadable: file.unreadable = read.reason; break;
        case UserIndexStatus::loaded: file.state = UserIndexFileState::Loaded; break;
        case UserIndexStatus::damaged:
            if (ui.ask(read.message + deleteFileQuestion, errorCaption, Owner::none)) {
                fs.removeFile(file.path);
                file.seen = readFileStamp(file.path, fs);
            } else {
                file.state = UserIndexFileState::Damaged;
            }
            break;
    }
    return list.size();
}

bool writeUserIndexFile(DialogServices& ui, IndexList& list, UserIndexFile& file, FileSystem& fs) {
    if (!file.unreadable.empty()) {
        ui.showError(unreadableSaveMessage + file.unreadable);
        return false;
    }
    FileStamp agreed = file.seen;
    for (;;) {
        // Asked without the lock, which would keep tollivan-cli waiting on the answer.
        const FileStamp now = readFileStamp(file.path, fs);
        if (now != agreed) {
            if (!ui.ask(changedSaveQuestion, saveCaption, Owner::dialog)) return false;
            agreed = now;
        }
        std::string reason;
        const std::unique_ptr<FileLock> held = fs.lock(file.path, userIndexLockWait, reason);
        if (!held) {
            ui.showError(saveFailedMessage);
            return false;
        }
        // Changed again during the question: ask about what is there now.
        if (readFileStamp(file.path, fs) != agreed) continue;
        const UserIndexWrite write = saveUserIndexFile(file.path, list, fs);
        if (!write.saved) {
            ui.showError(write.message);
            return false;
        }
        file.seen = write.stamp;
        return true;
    }
}

void saveIndex(DialogServices& ui, IndexList& list, UserIndexFile& file, FileSystem& fs) {
    ui.beep(Beep::exclamation);
    // Entries kept behind the 49th are saved like shown ones: "Nothing to save"
    // would delete them with the file.
    const bool userEntries = hasUserEntries(ui) || !list.keptLines().empty();
    // Nothing is offered over a file whose entries are not known.
    if (!file.unreadable.empty() && userEntries) {
        writeUserIndexFile(ui, list, file, fs);
        return;
    }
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
        if (ui.ask(deleteQuestion, deleteCaption, Owner::dialog) &&
            mayReplace(ui, file, fs, changedDeleteQuestion, deleteCaption)) {
            std::string reason;
            // A failed delete is not told, as before; the list then stays changed.
            if (const std::unique_ptr<FileLock> held = fs.lock(file.path, userIndexLockWait, reason)) {
                fs.removeFile(file.path);
                file.seen = readFileStamp(file.path, fs);
                list.setChanged(false);
            }
        }
        return;
    }
    ui.showNotice(nothingToSaveNotice, infoCaption);
}

void closeDialog(DialogServices& ui, IndexList& list, UserIndexFile& file, FileSystem& fs) {
    if (list.isChanged() && hasUserEntries(ui) && !file.unreadable.empty()) {
        // Told why the entries are not saved; nothing to try again.
        writeUserIndexFile(ui, list, file, fs);
    } else if (list.isChanged() && hasUserEntries(ui)) {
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
