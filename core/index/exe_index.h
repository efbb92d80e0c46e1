// The PS-X EXE that the dialog and --exe take an index from: a small read of
// its header (the identifier and the load address), checked by the header's
// own rules.
#ifndef TOLLIVAN_CORE_INDEX_EXE_INDEX_H
#define TOLLIVAN_CORE_INDEX_EXE_INDEX_H

#include <cstdint>
#include <istream>
#include <string>

#include "core/files/regular_file.h"
#include "core/numbers/error.h"
#include "core/psx/exe_header.h"

namespace tollivan {

class IndexList;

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
