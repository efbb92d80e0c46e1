#include "exe/psx_exe_file.h"

#include <cstring>
#include <fstream>

#include "core/regular_file.h"
#include "index/index_list.h"

namespace tollivan {

namespace {

// The identifier at byte 0 with the zero byte that follows it: 9 bytes.
constexpr char exeIdentifier[] = "PS-X EXE";
constexpr std::streamoff loadAddressOffset = 24;
// Byte 0 of the file lies this far below the load address.
constexpr std::uint32_t headerSize = 0x800;
constexpr std::uint32_t segmentMask = 0x00FFFFFF;

// A folder opens like a file on POSIX, a FIFO would block the open and a
// device (CON, /dev/zero) has no length: only regular files are taken.
bool isOpenableAsExe(const std::string& path) { return isReadableRegularFile(path); }

}  // namespace

std::int64_t fileLength(std::istream& stream) {
    if (stream.fail()) return -1;
    stream.seekg(0, std::ios::end);
    const std::streamoff length = stream.tellg();  // -1 when the seek failed
    stream.seekg(0, std::ios::beg);
    if (stream.fail()) return -1;
    return static_cast<std::int64_t>(length);
}

std::uint32_t PsxExeFile::loadIndex(IndexList& list, error& globalError) {
    if (!isOpenableAsExe(path)) raise(globalError, &error::exeFile, exe_file_code::cannotOpen);
    // Closed by its destructor on every path out of here. Unbuffered, so that
    // the file gives the 13 header bytes asked for and not a buffer's worth.
    std::ifstream stream;
    stream.rdbuf()->pubsetbuf(nullptr, 0);
    stream.open(path, std::ios::in | std::ios::binary);
    if (!stream.is_open()) raise(globalError, &error::exeFile, exe_file_code::cannotOpen);

    const std::int64_t length = fileLength(stream);
    if (length > maxExeFileSize) raise(globalError, &error::exeFile, exe_file_code::tooLarge);
    if (length < minExeFileSize) raise(globalError, &error::exeFile, exe_file_code::tooSmall);
    return list.readExeIndex(stream);
}

std::uint32_t IndexList::readExeIndex(std::istream& stream) {
    error& record = errorRecordRef();

    char identifier[sizeof exeIdentifier] = {};
    stream.seekg(0);
    if (!stream.read(identifier, sizeof identifier) ||
        std::memcmp(identifier, exeIdentifier, sizeof identifier) != 0) {
        raise(record, &error::exeFile, exe_file_code::notPsxExe);
    }

    // Little-endian; bytes that cannot be read count as 0.
    unsigned char bytes[4] = {};
    stream.seekg(loadAddressOffset);
    stream.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    const std::uint32_t loadAddress = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                      std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;

    const std::uint32_t ramOffset = loadAddress & segmentMask;
    if (ramOffset < headerSize) raise(record, &error::calculation, calculation_code::badExeHeader);
    return ramOffset - headerSize;
}

}  // namespace tollivan
