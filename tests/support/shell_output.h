// What a shell command prints, standard error after standard output: for
// the tests that check the program against other tools. POSIX only.
#ifndef TOLLIVAN_TESTS_SHELL_OUTPUT_H
#define TOLLIVAN_TESTS_SHELL_OUTPUT_H

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace tollivan::testing {

inline std::string shellOutput(const std::string& command) {
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return text;
    std::array<char, 4096> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) text += buffer.data();
    return text;
}

}  // namespace tollivan::testing

#endif
