// The state of the main dialog and the handlers its commands reach. Knows
// Windows only through DialogServices.
#ifndef TOLLIVAN_DIALOG_MAIN_DIALOG_H
#define TOLLIVAN_DIALOG_MAIN_DIALOG_H

#include <cstdint>
#include <memory>
#include <string>

#include "core/numbers/address_operation.h"
#include "dialog/calc_session.h"
#include "core/numbers/error.h"
#include "dialog/exe_chooser.h"
#include "core/index/exe_index.h"
#include "core/index/index_list.h"
#include "dialog/user_index_file.h"
#include "dialog/dialog_services.h"

namespace tollivan {

class MainDialog {
public:
    // `files` is where user.ind is written; the real file system unless a test says otherwise.
    explicit MainDialog(std::unique_ptr<FileSystem> files = std::make_unique<RealFileSystem>());

    // The services of the dialog window and its file-open dialog; set when the window exists.
    void attach(DialogServices& services) { ui = &services; }
    void attachChooser(ExeChooser& exeChooser) { chooser = &exeChooser; }

    // The first state of the fields and the index list, before the window is shown:
    // user.ind is read from `userIndexPath`, fixed here for the whole run.
    void startUp(const std::string& userIndexPath);

    // One WM_COMMAND: routes the identifier to its handler inside the error guard.
    void dispatchCommand(int command, int notification);

    // Runs `action` inside the error guard: an `error` goes to reportError,
    // anything else is shown as "Unknown error". Returns true when nothing was thrown.
    template <typename Action>
    bool guarded(Action&& action) {
        try {
            action();
            return true;
        } catch (const error& failure) {
            reportError(failure);
        } catch (...) {
            reportUnknownError();
        }
        return false;
    }

    // A file dropped on the dialog: it becomes the PS-X EXE and is loaded; a
    // successful load opens the collapsed view of the picture layout.
    void dropFile(const std::string& path);

    void reportError(const error& failure);
    void reportUnknownError();

    void showAboutBox();
    static std::string aboutText();

    OperationSet operations;
    CalcSession session{operations};
    error globalError;
    IndexList indexList;
    UserIndexFile userIndexFile;
    PsxExeFile exeFile;

    bool bitmapLayout = false;
    bool viewExpanded = false;
    std::uint32_t aboutBoxArmed = 1;

private:
    void clearErrorRecords();

    void onCalc();
    void onCalcAndCopy();
    void onCopy();
    void onPaste();
    void onClearInput();
    void onClearOutput();
    void onModeRamToExe();
    void onModeExeToRam();
    void onModeLoadStore();
    void onModeCdLba();
    void onClose();
    void onSelectIndex();
    void onAddIndex();
    void onDeleteIndex();
    void onClearIndex();
    void onSaveIndex();
    void onGetIndex();

    struct CommandRoute {
        int command;
        void (MainDialog::*handler)();
        bool selectionChangeOnly;
    };
    static const CommandRoute routes[];

    std::unique_ptr<FileSystem> files;
    DialogServices* ui = nullptr;
    ExeChooser* chooser = nullptr;
};

}  // namespace tollivan

#endif
