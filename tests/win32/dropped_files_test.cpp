// The drop handle of WM_DROPFILES is released whether or not shell32 can be had.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

#include "dialog/dropped_files.h"
#include "window_fixture.h"

namespace tollivan::testing {
namespace {

TEST(DroppedFilesTest, TheDropIsReleasedAlsoWhenShell32CannotBeLoaded) {
    const struct {
        const char* library;
        const char* path;
    } cases[] = {{"shell32.dll", "C:\\psx\\MAIN.EXE"}, {"tollivan-no-such-shell.dll", ""}};
    for (const auto& c : cases) {
        HGLOBAL drop = dropBlockOf({"C:\\psx\\MAIN.EXE"});
        ASSERT_NE(drop, nullptr);
        EXPECT_EQ(takeDroppedFile(drop, c.library), c.path) << c.library;
        EXPECT_EQ(GlobalFlags(drop), static_cast<UINT>(GMEM_INVALID_HANDLE)) << c.library << ": the drop is kept";
    }
}

}  // namespace
}  // namespace tollivan::testing
