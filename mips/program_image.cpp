#include "mips/program_image.h"

#include <algorithm>
#include <fstream>

namespace tollivan::mips {

namespace {

std::string readWholeFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = stream ? static_cast<std::streamoff>(stream.tellg()) : -1;
    if (size < 0) throw ImageError("cannot read " + path);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    stream.seekg(0);
    if (!stream.read(bytes.data(), size)) throw ImageError("cannot read " + path);
    return bytes;
}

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

ProgramImage readPsxExe(const std::string& path) { return psxExeImage(readWholeFile(path), path); }

ProgramImage readRawProgram(const std::string& path, std::uint32_t loadAddress) {
    const std::string file = readWholeFile(path);
    ProgramImage image;
    image.loadAddress = loadAddress;
    image.bytes.assign(file.begin(), file.end());
    return image;
}

}  // namespace tollivan::mips
