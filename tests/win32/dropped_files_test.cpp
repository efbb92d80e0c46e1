// The drop handle of WM_DROPFILES is released whether or not shell32 can be had.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exe/dropped_files.h"

namespace tollivan::testing {
namespace {

// A drop of one file, made as the shell makes it: a DROPFILES block with the path.
HGLOBAL dropOf(const std::string& path) {
    const std::string list = path + '\0' + '\0';
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size());
    GlobalUnlock(block);
    return block;
}

TEST(DroppedFilesTest, TheDropIsReleasedAlsoWhenShell32CannotBeLoaded) {
    const struct {
        const char* library;
        const char* path;
    } cases[] = {{"shell32.dll", "C:\\psx\\MAIN.EXE"}, {"tollivan-no-such-shell.dll", ""}};
    for (const auto& c : cases) {
        HGLOBAL drop = dropOf("C:\\psx\\MAIN.EXE");
        ASSERT_NE(drop, nullptr);
        EXPECT_EQ(takeDroppedFile(drop, c.library), c.path) << c.library;
        EXPECT_EQ(GlobalFlags(drop), static_cast<UINT>(GMEM_INVALID_HANDLE)) << c.library << ": the drop is kept";
    }
}

}  // namespace
}  // namespace tollivan::testing
