#include "core/mips/program_image.h"

#include <algorithm>
#include <cstdio>

#include "core/files/regular_file.h"

namespace tollivan::mips {

namespace {

// The file's first `limit` bytes and its size; reading one byte more than a
// caller can use is enough to tell a file that is too large.
FileStart readStart(const std::string& path, std::size_t limit) {
    FileStart file = readFileStart(path, limit);
    if (!file.ok()) throw ImageError(path + ": " + file.failure);
    return file;
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

constexpr const char* tooLarge = " more than the 8 MiB of RAM a program is loaded into";

std::uint32_t littleEndian(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(k)]);
    return value;
}

}  // namespace

// psx-spx, CDROM File Formats, "PS-X EXE": "PS-X EXE" at 0x00, t_addr
// (destination in RAM) at 0x18, t_size (size of the data after the 800h-byte
// header) at 0x1C.
ProgramImage psxExeImage(std::string_view file, const std::string& name) {
    static constexpr std::string_view identifier("PS-X EXE", 8);
    if (file.size() < psxExeHeaderSize) throw ImageError(name + ": shorter than the 2048-byte PS-X EXE header");
    if (file.substr(0, identifier.size()) != identifier)
        throw ImageError(name + ": not a PS-X EXE (no \"PS-X EXE\" identifier)");
    ProgramImage image;
    image.loadAddress = littleEndian(file, 0x18);
    image.fileOffset = psxExeHeaderSize;
    const std::size_t size = std::min<std::size_t>(littleEndian(file, 0x1C), file.size() - psxExeHeaderSize);
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data()) + psxExeHeaderSize;
    image.bytes.assign(data, data + size);
    return image;
}

ProgramImage readPsxExe(const std::string& path) {
    return loadedPsxExe(readStart(path, psxExeReadLimit).bytes, path);
}

ProgramImage loadedPsxExe(std::string_view fileStart, const std::string& name) {
    ProgramImage image = psxExeImage(fileStart.substr(0, psxExeReadLimit), name);
    // Only a loaded part that the file really holds is too large: t_size
    // alone may be anything, and is then taken as far as the file goes.
    if (image.bytes.size() > maxLoadedSize)
        throw ImageError(name + ": t_size " + hex(littleEndian(fileStart, 0x1C)) + " is" + tooLarge);
    return image;
}

ProgramImage readRawProgram(const std::string& path, std::uint32_t loadAddress) {
    const FileStart file = readStart(path, maxLoadedSize + 1);
    if (file.size > maxLoadedSize) throw ImageError(path + ": " + hex(file.size) + " bytes are" + tooLarge);
    ProgramImage image;
    image.loadAddress = loadAddress;
    image.bytes.assign(file.bytes.begin(), file.bytes.end());
    return image;
}

}  // namespace tollivan::mips
