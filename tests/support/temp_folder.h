// A fresh folder for one test, under TOLLIVAN_TEST_TMP or the system's temporary
// folder, removed with everything in it afterwards.
#ifndef TOLLIVAN_TESTS_TEMP_FOLDER_H
#define TOLLIVAN_TESTS_TEMP_FOLDER_H

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tollivan::testing {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tollivan") {
        namespace fs = std::filesystem;
        const char* base = std::getenv("TOLLIVAN_TEST_TMP");
        const fs::path root = base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path();
        static std::atomic<unsigned> serial{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = root / (prefix + "-" + std::to_string(stamp) + "-" + std::to_string(serial++));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        namespace fs = std::filesystem;
        // Tests may have made parts of the folder read-only.
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::recursive_directory_iterator it(path_, ignored), end; !ignored && it != end; it.increment(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tollivan::testing

#endif
