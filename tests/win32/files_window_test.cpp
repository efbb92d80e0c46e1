// user.ind and PS-X EXE files through the real dialog: start-up from the current
// folder, saves that succeed and saves that fail, "Get index" through the
// system's file-open dialog, and files dropped on the window.
#include "window_fixture.h"

#include <shlobj.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/psx_exe_bytes.h"

namespace tollivan::testing {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string psxExe(std::uint32_t loadAddress) {
    return psxExeHeader(psxExeIdentifier, loadAddress, 64);
}

// A fresh folder of the test's own, made the current directory while the test runs.
class Folder {
public:
    Folder() {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        std::ostringstream name;
        name << temp << "tollivan-window-" << GetCurrentProcessId() << "-" << ++count;
        path = name.str();
        CreateDirectoryA(path.c_str(), nullptr);
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, current);
        former = current;
        SetCurrentDirectoryA(path.c_str());
    }
    ~Folder() {
        SetCurrentDirectoryA(former.c_str());
        std::string from = path + '\0';
        SHFILEOPSTRUCTA op{};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
        SHFileOperationA(&op);
    }
    std::string operator/(const std::string& name) const { return path + "\\" + name; }

    std::string path;

private:
    std::string former;
    static inline int count = 0;
};

// A dialog whose user.ind lives in a folder of its own, prepared before start-up.
class UserIndexWindowTest : public DialogTest {
protected:
    void SetUp() override {
        prepare();
        DialogTest::SetUp();
    }
    virtual void prepare() {}

    void addIndex(const std::string& name, const std::string& value) {
        setText(IDC_INDEX_NAME, name);
        setText(IDC_INDEX_VALUE, value);
        SendMessageA(item(IDC_ADD_INDEX), BM_CLICK, 0, 0);
    }

    std::vector<std::string> listNames() {
        std::vector<std::string> names;
        const auto count = SendDlgItemMessageA(window, IDC_INDEX_LIST, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char name[64] = {};
            SendDlgItemMessageA(window, IDC_INDEX_LIST, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
            names.push_back(name);
        }
        return names;
    }

    Folder folder;
};

class StartUpFromAnotherFolderTest : public UserIndexWindowTest {
protected:
    void prepare() override { writeAll(folder / "user.ind", "  1F000   mine \r\nF800 copy\n"); }
};

TEST_F(StartUpFromAnotherFolderTest, ReadsAndSavesUserIndFromTheFolderItStartedIn) {
    EXPECT_EQ(listNames(), (std::vector<std::string>{"Standard PSX-EXE index", "mine ", "copy"}));
    char full[MAX_PATH] = {};
    GetFullPathNameA((folder / "user.ind").c_str(), MAX_PATH, full, nullptr);
    EXPECT_STRCASEEQ(dialog.userIndexFile.path.c_str(), full);

    // The current directory moves on (the file-open dialog does that); saving
    // still goes to the file read at start-up.
    Folder elsewhere;
    addIndex("third", "100");
    BoxResponder responder(window, {IDYES});
    SendMessageA(item(IDC_SAVE_INDEX), BM_CLICK, 0, 0);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].text, "Save user index?");
    EXPECT_EQ(readAll(folder / "user.ind"), "  1F000   mine \r\nF800 copy\r\n100 third\r\n");
    EXPECT_FALSE(exists(elsewhere / "user.ind"));
    EXPECT_FALSE(dialog.indexList.isChanged());
}

// A dialog started beside a user.ind of one entry.
class OldUserIndexTest : public UserIndexWindowTest {
protected:
    void prepare() override { writeAll(folder / "user.ind", "1 old\r\n"); }
};

TEST_F(OldUserIndexTest, SaveReplacesAnExistingFileAndLeavesNothingBeside) {
    addIndex("new", "2");
    BoxResponder responder(window, {IDYES});
    SendMessageA(item(IDC_SAVE_INDEX), BM_CLICK, 0, 0);
    EXPECT_EQ(readAll(folder / "user.ind"), "1 old\r\n2 new\r\n");
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder / "*").c_str(), &found);
    int files = 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    EXPECT_EQ(files, 1);
}

TEST_F(OldUserIndexTest, AFailedSaveIsToldKeepsTheOldFileAndClosingStillAsks) {
    const std::string old = "1 old\r\n";
    SetFileAttributesA((folder / "user.ind").c_str(), FILE_ATTRIBUTE_READONLY);
    addIndex("new", "2");
    BoxResponder responder(window, {IDYES, IDOK, IDNO});
    SendMessageA(item(IDC_SAVE_INDEX), BM_CLICK, 0, 0);
    SetFileAttributesA((folder / "user.ind").c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[1].caption, "Error...");
    EXPECT_EQ(responder.seen()[1].text, "Can't save user index file");
    EXPECT_EQ(readAll(folder / "user.ind"), old);
    EXPECT_TRUE(dialog.indexList.isChanged());
    command(IDCANCEL);  // closing asks again; No ends the dialog
    ASSERT_EQ(responder.seen().size(), 3u);
    EXPECT_EQ(responder.seen()[2].text, "Save user index?");
}

// tollivan-cli.exe of this build, run to its end; its exit status.
DWORD runCommandLineTool(const std::string& arguments) {
    std::string program = "Z:" TOLLIVAN_CLI_PATH;
    for (char& c : program)
        if (c == '/') c = '\\';
    std::string commandLine = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return 0xFFFFFFFF;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

// The command line adds an entry while the dialog is open: the dialog's save
// says so before it overwrites it, and No writes nothing.
TEST_F(OldUserIndexTest, ASaveAsksBeforeOverwritingWhatTheCommandLineAdded) {
    addIndex("new", "2");
    ASSERT_EQ(runCommandLineTool("--user-index \"" + (folder / "user.ind") + "\" index add cli 1F000"), 0u);
    const std::string shared = "1 old\r\n1F000 cli\r\n";
    ASSERT_EQ(readAll(folder / "user.ind"), shared);

    BoxResponder responder(window, {IDYES, IDNO, IDYES, IDYES});
    SendMessageA(item(IDC_SAVE_INDEX), BM_CLICK, 0, 0);
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[0].text, "Save user index?");
    EXPECT_EQ(responder.seen()[1].caption, "Save...");
    EXPECT_EQ(responder.seen()[1].text, "The user index file was changed by another program.\n Overwrite it?");
    EXPECT_EQ(readAll(folder / "user.ind"), shared);
    EXPECT_TRUE(dialog.indexList.isChanged());

    // Asked again, Yes overwrites it with the dialog's list.
    SendMessageA(item(IDC_SAVE_INDEX), BM_CLICK, 0, 0);
    ASSERT_EQ(responder.seen().size(), 4u);
    EXPECT_EQ(readAll(folder / "user.ind"), "1 old\r\n2 new\r\n");
    EXPECT_FALSE(dialog.indexList.isChanged());
}

TEST_F(DialogTest, ASaveIntoAFolderThatCannotBeWrittenIsTold) {
    // /proc takes no new files, whoever asks.
    dialog.userIndexFile.path = "Z:\\proc\\user.ind";
    setText(IDC_INDEX_NAME, "name");
    setText(IDC_INDEX_VALUE, "1");
    command(IDC_ADD_INDEX);
    BoxResponder responder(window, {IDYES, IDOK, IDYES, IDOK});
    command(IDC_SAVE_INDEX);
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[1].text, "Can't save user index file");
    EXPECT_TRUE(dialog.indexList.isChanged());
    // Closing with Yes fails the same way: the dialog stays, nothing is lost.
    command(IDCANCEL);
    ASSERT_EQ(responder.seen().size(), 4u);
    EXPECT_EQ(responder.seen()[3].text, "Can't save user index file");
    EXPECT_TRUE(IsWindowVisible(window));
}

// Answers the system's file-open dialog: types a file name and presses Open,
// or cancels; remembers the name the dialog started with.
class OpenDialogResponder {
public:
    OpenDialogResponder(HWND mainDialog, std::string answer) : owner(mainDialog), fileName(std::move(answer)) {
        watcher = std::thread([this] { watch(); });
    }
    ~OpenDialogResponder() {
        stop = true;
        watcher.join();
    }
    std::string startedWith() {
        std::lock_guard<std::mutex> lock(mutex);
        return initial;
    }
    bool answered() const { return done; }

private:
    void watch() {
        const DWORD thread = GetWindowThreadProcessId(owner, nullptr);
        while (!stop && !done) {
            HWND found = nullptr;
            EnumThreadWindows(
                thread,
                [](HWND candidate, LPARAM param) -> BOOL {
                    char className[32] = {};
                    GetClassNameA(candidate, className, sizeof className);
                    if (std::string(className) != "#32770" || !IsWindowVisible(candidate) ||
                        GetWindow(candidate, GW_OWNER) == nullptr)
                        return TRUE;
                    *reinterpret_cast<HWND*>(param) = candidate;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&found));
            if (found != nullptr && found != owner) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                char name[MAX_PATH] = {};
                constexpr int fileNameCombo = 0x47C;  // cmb13, the file name box
                GetDlgItemTextA(found, fileNameCombo, name, sizeof name);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    initial = name;
                }
                if (fileName.empty()) {
                    PostMessageA(found, WM_COMMAND, IDCANCEL, 0);
                } else {
                    SetDlgItemTextA(found, fileNameCombo, fileName.c_str());
                    PostMessageA(found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(found, IDOK)));
                }
                done = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    HWND owner;
    std::string fileName;  // empty: cancel
    std::mutex mutex;
    std::string initial;
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    std::thread watcher;
};

TEST_F(UserIndexWindowTest, GetIndexThroughTheFileOpenDialogFillsTheFields) {
    writeAll(folder / "SLUS_007.07", psxExe(0x80010000));
    {
        OpenDialogResponder open(window, folder / "SLUS_007.07");
        SendMessageA(item(IDC_GET_INDEX), BM_CLICK, 0, 0);
        ASSERT_TRUE(open.answered());
        EXPECT_EQ(open.startedWith(), "");
    }
    EXPECT_EQ(text(IDC_INDEX_NAME), "SLUS_007.07");
    EXPECT_STRCASEEQ(text(IDC_INDEX_VALUE).c_str(), "f800");
    EXPECT_FALSE(dialog.viewExpanded);

    // The next use starts at the file chosen last; cancelling changes nothing.
    setText(IDC_INDEX_NAME, "typed");
    {
        OpenDialogResponder cancel(window, "");
        SendMessageA(item(IDC_GET_INDEX), BM_CLICK, 0, 0);
        ASSERT_TRUE(cancel.answered());
        EXPECT_NE(cancel.startedWith().find("SLUS_007.07"), std::string::npos) << cancel.startedWith();
    }
    EXPECT_EQ(text(IDC_INDEX_NAME), "typed");

    // "Add index" keeps what "Get index" filled in.
    setText(IDC_INDEX_NAME, "SLUS_007.07");
    SendMessageA(item(IDC_ADD_INDEX), BM_CLICK, 0, 0);
    EXPECT_EQ(listNames().back(), "SLUS_007.07");
    EXPECT_EQ(dialog.indexList.entries().back().value, 0xF800u);
}

// Delivers WM_DROPFILES as the shell does: a DROPFILES block with the paths.
void dropOn(HWND window, const std::vector<std::string>& paths) {
    SendMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(dropBlockOf(paths)), 0);
}

TEST_F(UserIndexWindowTest, ADropLoadsTheFirstFileOnlyAndAFailedOneIsTold) {
    writeAll(folder / "FIRST.EXE", psxExe(0x80020000));
    writeAll(folder / "SECOND.EXE", psxExe(0x80010000));
    dropOn(window, {folder / "FIRST.EXE", folder / "SECOND.EXE", folder / "THIRD.EXE"});
    EXPECT_EQ(text(IDC_INDEX_NAME), "FIRST.EXE");
    EXPECT_STRCASEEQ(text(IDC_INDEX_VALUE).c_str(), "1f800");
    EXPECT_EQ(dialog.exeFile.path, folder / "FIRST.EXE");
    EXPECT_FALSE(dialog.viewExpanded);  // the fallback layout shows everything already

    BoxResponder responder(window, {IDOK, IDOK});
    dropOn(window, {folder.path});
    std::string longPath = folder.path;
    while (longPath.size() < 300) longPath += "\\a-long-folder-name";
    dropOn(window, {longPath + "\\GAME.EXE"});
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[0].text, "Can't open exe file");
    EXPECT_EQ(responder.seen()[1].text, "Can't open exe file");
    EXPECT_EQ(dialog.exeFile.path, longPath + "\\GAME.EXE") << "a long path is taken whole, not cut";
    EXPECT_EQ(text(IDC_INDEX_NAME), "FIRST.EXE");
}

// Runs in the picture layout's Wine prefix.
class PictureLayoutDropTest : public UserIndexWindowTest {};

TEST_F(PictureLayoutDropTest, ASuccessfulDropOpensTheCollapsedViewAndAFailedOneDoesNot) {
    ASSERT_TRUE(dialog.bitmapLayout);
    writeAll(folder / "MAIN.EXE", psxExe(0x80010000));
    {
        BoxResponder responder(window, {IDOK});
        dropOn(window, {folder / "MISSING.EXE"});
        EXPECT_EQ(responder.seen().size(), 1u);
    }
    EXPECT_FALSE(dialog.viewExpanded);
    const RECT collapsed = frame();
    dropOn(window, {folder / "MAIN.EXE"});
    EXPECT_TRUE(dialog.viewExpanded);
    EXPECT_EQ(frame().bottom - frame().top, collapsed.bottom - collapsed.top + 150);
    dropOn(window, {folder / "MAIN.EXE"});
    EXPECT_TRUE(dialog.viewExpanded);
    EXPECT_EQ(frame().bottom - frame().top, collapsed.bottom - collapsed.top + 150);
}

}  // namespace
}  // namespace tollivan::testing
