#include "core/index/exe_index.h"

#include <fstream>

#include "core/index/index_list.h"

namespace tollivan {

namespace {

// The dialog's read takes the identifier with its zero byte and the load
// address, 13 bytes, and leaves the rest of the header to the header reader's
// zeros.
constexpr std::streamsize identifierBytes = 9;
constexpr std::streamoff loadAddressOffset = 0x18;
constexpr std::streamsize loadAddressBytes = 4;

}  // namespace

std::uint32_t PsxExeFile::loadIndex(IndexList& list, error& globalError) {
    // A folder opens like a file on POSIX, a FIFO would block the open and a
    // device (CON, /dev/zero) has no length: only regular files are taken.
    if (!isReadableRegularFile(path)) raise(globalError, &error::exeFile, exe_file_code::cannotOpen);
    // Closed by its destructor on every path out of here. Unbuffered, so that
    // the file gives the 13 header bytes asked for and not a buffer's worth.
    std::ifstream stream;
    stream.rdbuf()->pubsetbuf(nullptr, 0);
    stream.open(path, std::ios::in | std::ios::binary);
    if (!stream.is_open()) raise(globalError, &error::exeFile, exe_file_code::cannotOpen);
    checkExeIndexSize(fileLength(stream), globalError);
    return list.readExeIndex(stream);
}

std::uint32_t IndexList::readExeIndex(std::istream& stream) {
    char bytes[loadAddressOffset + loadAddressBytes] = {};
    stream.seekg(0);
    if (stream.read(bytes, identifierBytes)) {
        // Bytes that cannot be read count as 0.
        stream.seekg(loadAddressOffset);
        stream.read(bytes + loadAddressOffset, loadAddressBytes);
    }
    return exeIndexOf(readExeHeader(std::string_view(bytes, sizeof bytes)), errorRecordRef());
}

}  // namespace tollivan
