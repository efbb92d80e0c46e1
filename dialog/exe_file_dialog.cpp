#include "dialog/exe_file_dialog.h"

#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstring>

namespace tollivan {

namespace {

// The older form of the record, up to lpTemplateName, which every version of
// comdlg32 accepts: the size that OPENFILENAME_SIZE_VERSION_400A names, in a
// form the compiler can check.
constexpr DWORD olderRecordSize =
    offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(OPENFILENAMEA::lpTemplateName);
#ifndef _WIN64
static_assert(olderRecordSize == 76, "the 32-bit record of the older form is 76 bytes");
#endif

constexpr DWORD fileNameBufferSize = MAX_PATH;  // 260, the terminating zero included
constexpr char exeFilters[] = "All files(*.*)\0*.*\0Executable file(*.exe)\0*.exe\0";  // + the literal's zero

using GetOpenFileNameFn = decltype(&GetOpenFileNameA);

// comdlg32 is loaded the first time the dialog is wanted, not at start-up.
// A failed load is tried again on the next use. The library stays loaded.
GetOpenFileNameFn getOpenFileName() {
    static GetOpenFileNameFn function = nullptr;
    if (function == nullptr) {
        if (HMODULE library = LoadLibraryA("comdlg32.dll")) {
            function = reinterpret_cast<GetOpenFileNameFn>(
                reinterpret_cast<void*>(GetProcAddress(library, "GetOpenFileNameA")));
        }
    }
    return function;
}

}  // namespace

struct ExeFileDialog::Settings {
    OPENFILENAMEA record{};
    char fileName[fileNameBufferSize] = {};
};

ExeFileDialog::ExeFileDialog() : settings(std::make_unique<Settings>()) {
    OPENFILENAMEA& record = settings->record;
    record.lStructSize = olderRecordSize;
    record.lpstrFilter = exeFilters;
    record.nFilterIndex = 0;
    record.lpstrFile = settings->fileName;
    record.nMaxFile = fileNameBufferSize;
    record.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;  // 0x1800
}

ExeFileDialog::~ExeFileDialog() = default;

void ExeFileDialog::setOwner(void* window) { settings->record.hwndOwner = static_cast<HWND>(window); }

bool ExeFileDialog::choose(std::string& path) {
    const GetOpenFileNameFn show = getOpenFileName();
    if (show == nullptr) return false;

    char* const buffer = settings->fileName;
    if (path.size() < fileNameBufferSize) {
        std::memcpy(buffer, path.c_str(), path.size() + 1);
    } else {
        buffer[0] = '\0';
    }
    if (!show(&settings->record)) return false;
    path = buffer;
    return true;
}

}  // namespace tollivan
