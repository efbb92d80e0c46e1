// A file of the disc put back with new bytes, as one journaled write: in its
// own sectors when they are enough, else in a run of free sectors that hold
// nothing but zeros (games keep archives in sectors no directory names), else
// after the last used sector of the data track, which then grows.
//
// Each new sector keeps the XA subheader of the old sector at its place
// (file, channel, submode), the last one the end-of-record and end-of-file
// bits the old last one had (psx-spx "CDROM XA Subheader"); every touched
// sector gets its EDC and ECC again. Sectors the file no longer uses are
// filled as the mastering filled the data track's unused sectors. The
// directory record's extent and data length (ECMA-119 9.1.3, 9.1.4, both
// byte orders), the records of the same extent in a supplementary volume's
// tree (Joliet's) and the volume space size (8.4.8) follow.
#ifndef TOLLIVAN_CORE_DISC_FILE_REPLACE_H
#define TOLLIVAN_CORE_DISC_FILE_REPLACE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/disc/disc_image.h"
#include "core/disc/iso9660.h"
#include "core/disc/journal.h"

namespace tollivan {

// Consecutive sectors written, and why: "data", "freed", "directory", "descriptor".
struct WrittenSectors {
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::string what;
    std::size_t file = 0;       // of the image
    std::uint64_t position = 0;  // of the first one in that file
};

// A field of the file system changed: where it lies (sector, byte of its user data).
struct ChangedField {
    std::int64_t lba = 0;
    std::uint32_t byte = 0;
    std::string field;  // "extent", "data_length", "volume_space_size"
    std::uint64_t oldValue = 0;
    std::uint64_t newValue = 0;
};

// The refusal of a write that needs the data track to grow where another
// track follows it in its file (see ReplaceOptions::moveLaterTracks).
struct DataTrackCannotGrow : DiscError {
    using DiscError::DiscError;
};

enum class Placement { inPlace, gap, trackEnd };
// "in_place", "gap", "track_end".
const char* placementName(Placement placement);

struct ReplacePlan {
    Placement placement = Placement::inPlace;
    std::uint32_t oldLba = 0, newLba = 0;
    std::uint64_t oldSectors = 0, newSectors = 0;
    std::uint64_t appended = 0;  // sectors added past the data track's end
    std::vector<WrittenSectors> sectors;
    std::vector<ChangedField> fields;
    std::vector<RangeWrite> writes;  // whole stored sectors, ascending
};

// A word of a file (an executable's LBA table) that names the file replaced:
// where it lies, and where the word after it lies (its size, when it is).
struct ReferencePlace {
    std::uint32_t address = 0;  // as the user gave it
    std::int64_t lba = 0;
    std::uint32_t byte = 0;  // in the sector's user data
    std::optional<std::int64_t> nextLba;
    std::uint32_t nextByte = 0;
};

struct ReplaceOptions {
    std::optional<std::uint64_t> expectSize;  // refused unless the file now has this size
    // Rewritten for the file's new place and size, each refused unless it
    // holds the old LBA (as lba_refs.h's rewriteReference reads it).
    std::vector<ReferencePlace> references;
    // The data track may grow also when tracks or bytes follow it in its
    // file: the plan's writes past its end are then for the file with those
    // moved back (track_shift.h), not for the file as it is.
    bool moveLaterTracks = false;
};

// Plans putting `data` in place of file `path` (a Form 2 file's data given
// 2324 bytes a sector). Throws DiscError saying why it cannot: a directory,
// CD-DA, a file of several extents, a Form 2 file on a 2048-byte image, a
// size that is not --expect-size, no room and a data track that cannot grow.
ReplacePlan planReplace(DiscImage& image, IsoVolume& volume, const std::string& path, const std::string& data,
                        const ReplaceOptions& options = {});

}  // namespace tollivan

#endif
