// A new file or directory on the disc, as one journaled write: its sectors
// are found as a grown file's are (free zeros, else the end of the data
// track), and its record goes into the parent directory in the order of the
// names (ECMA-119 9.3), records never crossing a sector (9.1). A directory
// that needs another sector grows into the zeros after it or moves, and
// everything that names it follows: its record in its parent, its "." and
// its subdirectories' ".." records, the root's record in the volume
// descriptor, the path tables (9.4: by level, parent number and name, in
// both byte orders). A new directory gets its "." and ".." and an entry in
// the path tables, which must fit their sectors.
#ifndef TOLLIVAN_CORE_DISC_DIR_INSERT_H
#define TOLLIVAN_CORE_DISC_DIR_INSERT_H

#include <string>

#include "core/disc/file_replace.h"

namespace tollivan {

struct InsertPlan {
    std::uint32_t lba = 0;  // of the new file or directory
    std::uint64_t sectors = 0;
    Placement placement = Placement::gap;
    std::uint64_t appended = 0;
    bool parentMoved = false;
    std::vector<WrittenSectors> sectors_;
    std::vector<ChangedField> fields;
    std::vector<RangeWrite> writes;
};

// `path` is "DIR/NAME" (NAME: A-Z, 0-9, _ and one dot, as ISO 9660 level 1
// and 2 names are); a Form 2 file's data comes 2324 bytes a sector. Refuses
// (DiscError) a name that is there already, a parent that is not a
// directory, and what replace refuses.
// `moveLaterTracks` as ReplaceOptions has it.
InsertPlan planInsert(DiscImage& image, IsoVolume& volume, const std::string& path, const std::string& data,
                      bool form2, bool moveLaterTracks = false);
InsertPlan planMkdir(DiscImage& image, IsoVolume& volume, const std::string& path, bool moveLaterTracks = false);

}  // namespace tollivan

#endif
