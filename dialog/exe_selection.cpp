#include "dialog/exe_selection.h"

#include "core/numbers/hex_text.h"
#include "dialog/resources/resource.h"

namespace tollivan {

std::string fileNameOf(const std::string& path) {
    const std::string::size_type separator = path.rfind('\\');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

void showExeIndex(DialogServices& ui, PsxExeFile& exe, IndexList& list, error& globalError) {
    const std::uint32_t index = exe.loadIndex(list, globalError);
    ui.setText(IDC_INDEX_NAME, fileNameOf(exe.path));
    ui.setText(IDC_INDEX_VALUE, formatHex(index));
}

void getIndex(DialogServices& ui, ExeChooser& chooser, PsxExeFile& exe, IndexList& list,
              error& globalError) {
    if (!chooser.choose(exe.path)) return;
    showExeIndex(ui, exe, list, globalError);
}

void acceptDroppedFile(DialogServices& ui, PsxExeFile& exe, const std::string& droppedPath) {
    exe.path = droppedPath;
    ui.beep(Beep::standard);
}

}  // namespace tollivan
