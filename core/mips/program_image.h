// The bytes of a program as they lie in RAM, and where they come from in their file.
#ifndef TOLLIVAN_CORE_MIPS_PROGRAM_IMAGE_H
#define TOLLIVAN_CORE_MIPS_PROGRAM_IMAGE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tollivan::mips {

struct ProgramImage {
    std::uint32_t loadAddress = 0;    // RAM address of bytes[0]
    std::uint32_t fileOffset = 0;     // file offset of bytes[0]
    std::vector<std::uint8_t> bytes;  // what is loaded

    std::size_t wordCount() const { return bytes.size() / 4; }
    std::uint32_t word(std::size_t index) const {
        const std::uint8_t* at = bytes.data() + index * 4;
        return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
               static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    }
};

// A file that cannot be read or is not what it should be; the text says why.
struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The PS-X EXE header is 0x800 bytes; the loaded part follows it.
constexpr std::uint32_t psxExeHeaderSize = 0x800;

// The loaded part of a PS-X EXE held in `file`: t_size bytes (header offset
// 0x1C) from file offset 0x800, at RAM address t_addr (offset 0x18), as far as
// the file holds them. `name` is used in the messages.
ProgramImage psxExeImage(std::string_view file, const std::string& name);

// The most a program can fill: the 8 MiB RAM of a development unit, four times
// the retail 2 MiB (psx-spx "Memory Map"; a RAM dump of either fits).
constexpr std::uint32_t maxLoadedSize = 0x800000;

// The file at `path`: as a PS-X EXE, or as raw bytes loaded at `loadAddress`.
// Only a regular file is read, and no more of it than maxLoadedSize bytes
// after the header; a file that would give more is refused.
ProgramImage readPsxExe(const std::string& path);
// As much of a file as readPsxExe looks at: one byte more than it can take.
constexpr std::size_t psxExeReadLimit = psxExeHeaderSize + maxLoadedSize + 1;
// readPsxExe of a file whose start (up to psxExeReadLimit bytes) is in hand.
ProgramImage loadedPsxExe(std::string_view fileStart, const std::string& name);
ProgramImage readRawProgram(const std::string& path, std::uint32_t loadAddress);

}  // namespace tollivan::mips

#endif
