// What the CHD tests share: running chdman (the independent encoder pinned
// in web/tests/package-lock.json) on files of a test folder.
#ifndef TOLLIVAN_TESTS_CHD_CHDMAN_RUN_H
#define TOLLIVAN_TESTS_CHD_CHDMAN_RUN_H

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace tollivan::testing {

inline std::string shellWord(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// `chdman ARGS`, its output dropped; true when it succeeded.
inline bool chdman(const std::string& args) {
    const std::string command = std::string(TOLLIVAN_CHDMAN) + " " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

}  // namespace tollivan::testing

#endif
