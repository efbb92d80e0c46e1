// PS-X EXE files: the length of an open stream and the standard index that a
// file's header yields.
#ifndef TOLLIVAN_EXE_PSX_EXE_FILE_H
#define TOLLIVAN_EXE_PSX_EXE_FILE_H

#include <cstdint>
#include <istream>
#include <string>

#include "core/error.h"

namespace tollivan {

class IndexList;

// Largest and smallest PS-X EXE accepted, in bytes.
constexpr std::int64_t maxExeFileSize = 0x200000;
constexpr std::int64_t minExeFileSize = 31;

// The byte length of the file behind `stream`, leaving the read position at
// byte 0; -1 when the stream is already in a failed or bad state (then it is
// left untouched) or cannot be measured. 64-bit, so that files of 2 GiB and
// more are measured as what they are.
std::int64_t fileLength(std::istream& stream);

// The PS-X EXE chosen last.
class PsxExeFile {
public:
    std::string path;  // empty until the user chooses a file

    // Opens `path`, checks its length and hands it to `list.readExeIndex`;
    // returns the standard index, (load address & 0xFFFFFF) - 0x800. The file
    // is closed again on every path. Cannot open / too large / too small are
    // raised in `globalError`; a bad header is raised in the list's record.
    std::uint32_t loadIndex(IndexList& list, error& globalError);
};

}  // namespace tollivan

#endif
