#include "exe/dropped_files.h"

#include <windows.h>
#include <shellapi.h>

namespace tollivan {

namespace {

using DragQueryFileFn = decltype(&DragQueryFileA);
using DragFinishFn = decltype(&DragFinish);

struct DropFunctions {
    DragQueryFileFn queryFile = nullptr;
    DragFinishFn finish = nullptr;
};

template <typename Function>
Function lookUp(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// shell32 is costly to load, so it is loaded at the first drop rather than
// at start-up. A failed load is tried again on the next drop. The library
// stays loaded.
const DropFunctions& dropFunctions() {
    static DropFunctions functions;
    if (functions.queryFile == nullptr || functions.finish == nullptr) {
        if (HMODULE library = LoadLibraryA("shell32.dll")) {
            functions.queryFile = lookUp<DragQueryFileFn>(library, "DragQueryFileA");
            functions.finish = lookUp<DragFinishFn>(library, "DragFinish");
        }
    }
    return functions;
}

}  // namespace

std::string takeDroppedFile(void* drop) {
    const DropFunctions& functions = dropFunctions();
    if (functions.queryFile == nullptr || functions.finish == nullptr) return {};

    const HDROP handle = static_cast<HDROP>(drop);
    functions.queryFile(handle, 0xFFFFFFFF, nullptr, 0);  // the number of files; only the first is used
    // The whole path, however long: a cut path could name another file.
    const UINT length = functions.queryFile(handle, 0, nullptr, 0);
    std::string path(length + 1, '\0');
    const UINT copied = functions.queryFile(handle, 0, path.data(), length + 1);
    path.resize(copied <= length ? copied : length);
    functions.finish(handle);
    return path;
}

}  // namespace tollivan
