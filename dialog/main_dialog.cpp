#include "dialog/main_dialog.h"

#include "dialog/exe_selection.h"
#include "dialog/index_buttons.h"
#include "dialog/resources/resource.h"
#include "dialog/clipboard_transfer.h"

namespace tollivan {

namespace {
constexpr int selectionChanged = 1;  // CBN_SELCHANGE
constexpr int closeCommand = 2;      // IDCANCEL: Esc, the close box, WM_CLOSE
}  // namespace

const MainDialog::CommandRoute MainDialog::routes[] = {
    {IDC_CALC, &MainDialog::onCalc, false},
    {IDC_CALC_COPY, &MainDialog::onCalcAndCopy, false},
    {IDC_COPY, &MainDialog::onCopy, false},
    {IDC_PASTE, &MainDialog::onPaste, false},
    {IDM_CLEAR_INPUT, &MainDialog::onClearInput, false},
    {IDM_CLEAR_OUTPUT, &MainDialog::onClearOutput, false},
    {IDC_MODE_RAM_TO_EXE, &MainDialog::onModeRamToExe, false},
    {IDC_MODE_EXE_TO_RAM, &MainDialog::onModeExeToRam, false},
    {IDC_MODE_LOAD_STORE, &MainDialog::onModeLoadStore, false},
    {IDC_MODE_CD_LBA, &MainDialog::onModeCdLba, false},
    {closeCommand, &MainDialog::onClose, false},
    {IDC_INDEX_LIST, &MainDialog::onSelectIndex, true},
    {IDC_ADD_INDEX, &MainDialog::onAddIndex, false},
    {IDC_DELETE_INDEX, &MainDialog::onDeleteIndex, false},
    {IDC_CLEAR_INDEX, &MainDialog::onClearIndex, false},
    {IDC_SAVE_INDEX, &MainDialog::onSaveIndex, false},
    {IDC_GET_INDEX, &MainDialog::onGetIndex, false},
};

MainDialog::MainDialog(std::unique_ptr<FileSystem> fileSystem) : files(std::move(fileSystem)) {}

void MainDialog::startUp(const std::string& userIndexPath) {
    for (int field : {IDC_IN_ADDRESS, IDC_IN_INSTRUCTION, IDC_OUT_ADDRESS, IDC_INDEX_VALUE}) ui->setText(field, "0");
    userIndexFile.path = userIndexPath;
    const std::size_t count = loadUserIndexFile(*ui, indexList, userIndexFile, *files);
    fillIndexList(*ui, indexList, session, count);
}

void MainDialog::dispatchCommand(int command, int notification) {
    guarded([&] {
        for (const CommandRoute& route : routes) {
            if (route.command != command) continue;
            if (route.selectionChangeOnly && notification != selectionChanged) return;
            (this->*route.handler)();
            return;
        }
    });
}

void MainDialog::dropFile(const std::string& path) {
    acceptDroppedFile(*ui, exeFile, path);
    const bool loaded = guarded([&] { showExeIndex(*ui, exeFile, indexList, globalError); });
    // The fallback layout shows the whole dialog from the start: only the
    // picture layout has a collapsed view to open.
    if (loaded && bitmapLayout && !viewExpanded) ui->requestMaximize();
}

void MainDialog::reportError(const error& failure) {
    if (const char* message = errorMessage(failure)) ui->showError(message);
    clearErrorRecords();
}

void MainDialog::reportUnknownError() {
    ui->showError(unknownErrorMessage);
    clearErrorRecords();
}

void MainDialog::clearErrorRecords() {
    clearError(globalError);
    session.currentOperation->clearError();
    indexList.clearError();
}

std::string MainDialog::aboutText() {
    return "Tollivan  \n"
           "            v" TOLLIVAN_VERSION "  \n"
           "     by the Tollivan developers \n"
           "     tollivan.invalid";
}

void MainDialog::showAboutBox() {
    if (aboutBoxArmed == 0) return;
    aboutBoxArmed = 0;
    aboutBoxArmed = ui->showNotice(aboutText(), "About...") ? 1 : 0;
}

void MainDialog::onCalc() { calc(*ui, session, globalError); }
void MainDialog::onCalcAndCopy() { calcAndCopy(*ui, session, globalError); }
void MainDialog::onCopy() { copyResult(*ui, globalError); }
void MainDialog::onPaste() { pasteClipboardToInput(*ui, globalError); }
void MainDialog::onClearInput() { clearInput(*ui); }
void MainDialog::onClearOutput() { clearOutput(*ui); }
void MainDialog::onModeRamToExe() { selectMode(*ui, session, operations, IDC_MODE_RAM_TO_EXE); }
void MainDialog::onModeExeToRam() { selectMode(*ui, session, operations, IDC_MODE_EXE_TO_RAM); }
void MainDialog::onModeLoadStore() { selectMode(*ui, session, operations, IDC_MODE_LOAD_STORE); }
void MainDialog::onModeCdLba() { selectMode(*ui, session, operations, IDC_MODE_CD_LBA); }
void MainDialog::onClose() { closeDialog(*ui, indexList, userIndexFile, *files); }
void MainDialog::onSelectIndex() { selectIndex(*ui, indexList, session); }
void MainDialog::onAddIndex() { addIndex(*ui, indexList); }
void MainDialog::onDeleteIndex() { deleteIndex(*ui, indexList, session, globalError); }
void MainDialog::onClearIndex() { clearIndex(*ui); }
void MainDialog::onSaveIndex() { saveIndex(*ui, indexList, userIndexFile, *files); }
void MainDialog::onGetIndex() {
    if (chooser != nullptr) getIndex(*ui, *chooser, exeFile, indexList, globalError);
}

}  // namespace tollivan
