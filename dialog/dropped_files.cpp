#include "dialog/dropped_files.h"

#include <windows.h>
#include <shellapi.h>

namespace tollivan {

namespace {

using DragQueryFileFn = decltype(&DragQueryFileA);
using DragFinishFn = decltype(&DragFinish);

struct DropFunctions {
    DragQueryFileFn queryFile = nullptr;
    DragFinishFn finish = nullptr;
    bool loaded() const { return queryFile != nullptr && finish != nullptr; }
};

template <typename Function>
Function lookUp(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The library stays loaded.
DropFunctions loadDropFunctions(const char* libraryName) {
    DropFunctions functions;
    if (HMODULE library = LoadLibraryA(libraryName)) {
        functions.queryFile = lookUp<DragQueryFileFn>(library, "DragQueryFileA");
        functions.finish = lookUp<DragFinishFn>(library, "DragFinish");
    }
    return functions;
}

// shell32 is costly to load, so it is loaded at the first drop rather than
// at start-up. A failed load is tried again on the next drop.
const DropFunctions& shellDropFunctions() {
    static DropFunctions functions;
    if (!functions.loaded()) functions = loadDropFunctions("shell32.dll");
    return functions;
}

// Releases the drop on every way out. Without shell32 it does what DragFinish
// does: the drop is a global memory block that the receiver frees.
class DropRelease {
public:
    DropRelease(HDROP handle, DragFinishFn release) : drop(handle), finish(release) {}
    ~DropRelease() {
        if (finish != nullptr) finish(drop);
        else GlobalFree(drop);
    }
    DropRelease(const DropRelease&) = delete;
    DropRelease& operator=(const DropRelease&) = delete;

private:
    HDROP drop;
    DragFinishFn finish;
};

std::string takeDroppedFile(HDROP handle, const DropFunctions& functions) {
    const DropRelease release(handle, functions.loaded() ? functions.finish : nullptr);
    if (!functions.loaded()) return {};
    functions.queryFile(handle, 0xFFFFFFFF, nullptr, 0);  // the number of files; only the first is used
    // The whole path, however long: a cut path could name another file.
    const UINT length = functions.queryFile(handle, 0, nullptr, 0);
    std::string path(length + 1, '\0');
    const UINT copied = functions.queryFile(handle, 0, path.data(), length + 1);
    path.resize(copied <= length ? copied : length);
    return path;
}

}  // namespace

std::string takeDroppedFile(void* drop) { return takeDroppedFile(static_cast<HDROP>(drop), shellDropFunctions()); }

std::string takeDroppedFile(void* drop, const char* shellLibrary) {
    return takeDroppedFile(static_cast<HDROP>(drop), loadDropFunctions(shellLibrary));
}

}  // namespace tollivan
