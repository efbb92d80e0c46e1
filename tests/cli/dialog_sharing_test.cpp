// The dialog's save and tollivan-cli processes writing one user.ind at the same
// time: neither loses an entry of the other without the user's Yes. Natively,
// and under wine64 with the Windows programs.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/index/index_list.h"
#include "dialog/user_index_file.h"
#include "core/index/user_index_store.h"
#include "tests/support/memory_services.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

// Runs tollivan-cli with `args` as a process of its own; its exit status.
int runProgram(const std::vector<std::string>& args) {
#ifdef _WIN32
    // The build names the program by its Linux path; Wine shows / as Z:.
    std::string program = TOLLIVAN_CLI_PROGRAM;
    if (!program.empty() && program.front() == '/') program = "Z:" + program;
    for (char& c : program)
        if (c == '/') c = '\\';
    std::string line = "\"" + program + "\"";
    for (const std::string& arg : args) line += " \"" + arg + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &process) == 0)
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
#else
    std::vector<char*> argv{const_cast<char*>(TOLLIVAN_CLI_PROGRAM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST(DialogAndCommandLine, SavingAtTheSameTimeLosesNoEntry) {
    testing::TempFolder folder;
    const std::string path = (folder.path() / "user.ind").string();
    constexpr int rounds = 12;

    std::vector<std::string> addedByCli;
    std::atomic<bool> cliDone{false};
    std::thread cli([&] {
        for (int i = 0; i < rounds; ++i) {
            const std::string name = "cli" + std::to_string(i);
            if (runProgram({"--user-index", path, "index", "add", name, std::to_string(i + 1)}) == 0)
                addedByCli.push_back(name);
        }
        cliDone = true;
    });

    // A dialog opened, given an entry (up to 30 of them) and saved, again and
    // again while the command line adds. When the file changed since it was
    // read, the user answers No to overwriting it.
    std::vector<std::string> savedByDialog;
    RealFileSystem files;
    // Also after the command line is done, until the dialog has saved some:
    // natively its twelve runs may end within a round or two.
    for (int i = 0; i < 1000 && (!cliDone || savedByDialog.size() < 3); ++i) {
        testing::MemoryServices ui;
        IndexList list;
        UserIndexFile file;
        file.path = path;
        loadUserIndexFile(ui, list, file, files);
        const bool adding = savedByDialog.size() < 30;
        const std::string name = "dialog" + std::to_string(i);
        if (adding) list.add(name, "1");
        list.setChanged(true);
        ui.answers = {false, false, false, false};
        if (writeUserIndexFile(ui, list, file, files) && adding) savedByDialog.push_back(name);
        ASSERT_TRUE(ui.errors().empty()) << ui.errors().front();
        // A user's saves are clicks apart; back to back, the dialog would keep
        // the lock to itself for longer than the command line waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    cli.join();

    IndexList final;
    ASSERT_EQ(readUserIndexFile(path, final).status, UserIndexStatus::loaded);
    std::vector<std::string> names;
    for (const IndexEntry& entry : final.entries()) names.push_back(entry.name);
    EXPECT_EQ(addedByCli.size(), static_cast<std::size_t>(rounds)) << "every add of the command line succeeds";
    EXPECT_FALSE(savedByDialog.empty());
    for (const auto* written : {&addedByCli, &savedByDialog})
        for (const std::string& name : *written)
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " was saved and is lost";
}

}  // namespace
}  // namespace tollivan
