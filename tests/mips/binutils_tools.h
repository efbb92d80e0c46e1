// Running the MIPS binutils from a test: a command line, its output in a file.
#ifndef TOLLIVAN_TESTS_MIPS_BINUTILS_TOOLS_H
#define TOLLIVAN_TESTS_MIPS_BINUTILS_TOOLS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tollivan::testing {

inline std::string shellQuoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs `tool` (a path configured by CMake; empty when it was not found) with
// `arguments`, standard output to `output`; a failure names the command and
// shows what the tool wrote to standard error.
inline ::testing::AssertionResult runTool(const std::string& tool, const std::string& arguments,
                                          const std::filesystem::path& output) {
    if (tool.empty()) return ::testing::AssertionFailure() << "a mipsel-linux-gnu tool is missing: run scripts/setup.sh";
    const std::filesystem::path errors = output.string() + ".stderr";
    const std::string command = shellQuoted(tool) + " " + arguments + " >" + shellQuoted(output) + " 2>" + shellQuoted(errors);
    if (std::system(command.c_str()) != 0)
        return ::testing::AssertionFailure() << command << " failed:\n" << readFile(errors);
    return ::testing::AssertionSuccess();
}

#if defined(MIPSEL_AS) && defined(MIPSEL_LD) && defined(MIPSEL_OBJCOPY)
// Assembles `source` (entry _start) with GNU as and links it at 0x80010000:
// FOLDER/NAME.elf, and FOLDER/NAME.bin the bytes of its .text.
inline ::testing::AssertionResult assembleProgram(const std::filesystem::path& folder, const std::string& name,
                                                  const std::string& source) {
    const auto assembly = folder / (name + ".s"), object = folder / (name + ".o");
    const auto linked = folder / (name + ".elf"), code = folder / (name + ".bin");
    const auto log = folder / "tool.out";
    writeFile(assembly, source);
    ::testing::AssertionResult step =
        runTool(MIPSEL_AS, "-EL -march=r3000 -mabi=32 -mno-pdr -o " + shellQuoted(object) + " " + shellQuoted(assembly), log);
    if (step) step = runTool(MIPSEL_LD, "-EL -Ttext=0x80010000 -e _start -o " + shellQuoted(linked) + " " + shellQuoted(object), log);
    if (step) step = runTool(MIPSEL_OBJCOPY, "-O binary -j .text " + shellQuoted(linked) + " " + shellQuoted(code), log);
    return step;
}
#endif

}  // namespace tollivan::testing

#endif
