// The system's file-open dialog for PS-X EXE files. Its settings are made
// once and kept for the whole run, so that what the system writes back into
// them (the filter last chosen) carries over to the next use.
#ifndef TOLLIVAN_DIALOG_EXE_FILE_DIALOG_H
#define TOLLIVAN_DIALOG_EXE_FILE_DIALOG_H

#include <memory>
#include <string>

#include "dialog/exe_chooser.h"

namespace tollivan {

class ExeFileDialog : public ExeChooser {
public:
    ExeFileDialog();
    ~ExeFileDialog() override;
    ExeFileDialog(const ExeFileDialog&) = delete;
    ExeFileDialog& operator=(const ExeFileDialog&) = delete;

    // The window (HWND) that owns the file-open dialog: the main dialog.
    void setOwner(void* window);

    // Shows the file-open dialog starting at `path` (empty when `path` does
    // not fit the 260-character buffer). comdlg32 is loaded on first use; if
    // it cannot be, this counts as a dialog that failed: false.
    bool choose(std::string& path) override;

private:
    struct Settings;
    std::unique_ptr<Settings> settings;
};

}  // namespace tollivan

#endif
