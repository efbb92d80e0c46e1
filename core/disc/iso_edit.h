// What the writers of an ISO 9660 volume share (file_replace, dir_insert):
// sectors changed and written whole with their codes, new sectors made as
// the track makes them, the sectors the file system uses and the free runs
// of zeros that a file or directory can be given.
#ifndef TOLLIVAN_CORE_DISC_ISO_EDIT_H
#define TOLLIVAN_CORE_DISC_ISO_EDIT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/disc/disc_image.h"
#include "core/disc/file_replace.h"
#include "core/disc/iso9660.h"
#include "core/disc/journal.h"

namespace tollivan::iso_edit {

constexpr std::uint32_t block = 2048;
// psx-spx "CDROM XA Subheader": submode bit 0 end of record, bit 7 end of file.
constexpr std::uint8_t endBits = 0x81;

std::uint32_t le32(const std::uint8_t* p);
std::uint32_t be32(const std::uint8_t* p);
// ECMA-119 7.3.3: both byte orders, little-endian first.
void putBoth32(std::uint8_t* p, std::uint32_t value);
// ECMA-119 7.2.3: both byte orders of 16 bits.
void putBoth16(std::uint8_t* p, std::uint16_t value);

// The sectors a write changes, each read once and written whole.
class SectorEdits {
public:
    explicit SectorEdits(DiscImage& image) : image_(image) {}
    // A sector of the image as it will be written (read the first time it is asked for).
    SectorRead& existing(std::int64_t lba, const std::string& what);
    // A sector past the data track's end: nothing there yet.
    SectorRead& appended(std::int64_t lba, const ImageExtent& track, const std::string& what);
    // A sector below the track's end, or past it.
    SectorRead& at(std::int64_t lba, const ImageExtent& track, const std::string& what);
    // Codes computed again; runs of sectors and whole stored sectors, ascending;
    // sectors that end as they were are left out.
    void finish(std::vector<WrittenSectors>& sectors, std::vector<RangeWrite>& writes);

private:
    struct Edit {
        SectorRead sector;
        const ImageExtent* extent = nullptr;
        std::string expected;
        std::string what;
    };
    DiscImage& image_;
    std::map<std::int64_t, Edit> edits_;
};

// How a new sector is made: its mode, subheader and whether a Form 2 one carries an EDC.
struct SectorShape {
    int mode = 2;
    std::uint8_t subheader[4] = {0, 0, 0, 0};
    bool form2Edc = true;
};

// Sync, header, subheader and `data` (zeros after it); codes come in finish().
void buildSector(SectorRead& sector, std::int64_t lba, TrackType type, const SectorShape& shape, const char* data,
                 std::size_t size);
bool holdsOnlyZeros(const SectorRead& sector, TrackType type);

struct Interval {
    std::int64_t first, end;
};

// The volume descriptors: where they are, the volume space size, the path tables.
struct Descriptors {
    std::vector<std::int64_t> lbas;  // primary and supplementary descriptors' sectors
    std::int64_t end = 17;           // after the terminator
    std::uint32_t spaceSize = 0;
    std::vector<Interval> pathTables;
};
Descriptors readDescriptors(DiscImage& image);

// The sectors that the file system uses, merged; the extent at `skipLba`
// (a file's, not a directory's) left out.
std::vector<Interval> usedSectors(IsoVolume& volume, const Descriptors& descriptors, std::int64_t skipLba);

// Where a directory record lies: its sector and byte in the parent directory.
struct RecordSpot {
    std::int64_t lba = 0;
    std::uint32_t byte = 0;
};
RecordSpot recordOf(DiscImage& image, IsoVolume& volume, const IsoEntry& entry);

// How the mastering filled sectors that no file uses.
SectorShape unusedShape(DiscImage& image, const ImageExtent& track, std::int64_t afterLast);

// Sectors for `need` of them: the `own` ones (a file's or directory's, free
// too) kept when the zeros after them are enough, else the first run of
// free sectors that hold only zeros, else after the last used sector of the
// data track, which grows (refused when another track follows it in its file,
// unless `moveLaterTracks`: the caller then moves the bytes after the track,
// track_shift.h).
struct Allocation {
    std::int64_t lba = 0;
    Placement placement = Placement::inPlace;
    std::uint64_t appended = 0;  // sectors past the track's end
};
Allocation allocate(DiscImage& image, const Descriptors& descriptors, const std::vector<Interval>& used,
                    const ImageExtent& track, std::int64_t need, std::int64_t ownLba, std::int64_t ownCount,
                    bool moveLaterTracks = false);

}  // namespace tollivan::iso_edit

#endif
