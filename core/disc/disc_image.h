// A disc image as sectors: a .cue sheet and its .bin files, or a bare image
// of 2352-, 2336- or 2048-byte sectors. Only the sectors asked for are read.
#ifndef TOLLIVAN_CORE_DISC_DISC_IMAGE_H
#define TOLLIVAN_CORE_DISC_DISC_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files/disc_files.h"
#include "core/disc/sector_codes.h"

namespace tollivan {

// How a track stores its sectors.
enum class TrackType {
    mode1Raw,    // MODE1/2352
    mode2Raw,    // MODE2/2352
    anyRaw,      // a bare 2352-byte image: Mode 1 or Mode 2, as each sector says
    mode2Plain,  // MODE2/2336: from the subheader on
    userData,    // MODE1/2048 or an .iso: user data only
    audio,
};

std::uint32_t storedSectorSize(TrackType type);
// Where the stored bytes of a sector begin inside a whole 2352-byte sector.
std::uint32_t storedSectorStart(TrackType type);
// "MODE1/2352", ..., "AUDIO".
const char* trackTypeName(TrackType type);

struct ImageFile {
    std::string path;  // as opened
    std::string name;  // as the cue names it, or the image's own name
    std::uint64_t size = 0;
    std::string type = "BINARY";  // the cue's file type: BINARY, MOTOROLA, WAVE, MP3, AIFF...
};

// Sectors from `firstLba` on that lie in an audio file whose length is not
// read (MP3, AIFF, a WAVE file that is not CD audio): no sector of them or of
// the tracks after them is read, as their places are not known.
struct UnreadTracks {
    std::int64_t firstLba = 0;
    int track = 1;
    std::size_t file = 0;
    std::string what;  // "MP3 audio"
};

// Consecutive sectors that one file stores.
struct ImageExtent {
    std::int64_t firstLba = 0;
    std::int64_t count = 0;
    std::size_t file = 0;
    std::uint64_t byteStart = 0;  // of firstLba in the file
    TrackType type = TrackType::anyRaw;
    int track = 1;
    std::int64_t pregap = 0;  // its first sectors, from INDEX 00, that come before INDEX 01
};

// Sectors of the disc that no file stores (PREGAP, POSTGAP).
struct ImageGap {
    std::int64_t firstLba = 0;
    std::int64_t count = 0;
    int track = 1;
};

// One sector as read, in a 2352-byte buffer at its place in a whole sector
// (a 2336-byte one from 010h, a 2048-byte one at 018h, as Form 1 data).
struct SectorRead {
    std::uint8_t bytes[cdSectorSize] = {};
    SectorForm form = SectorForm::other;
    std::uint32_t dataStart = 0;  // of the user data in `bytes`
    std::uint32_t dataSize = 0;   // 2048, 2324; 0 for audio and unknown modes
};

class Decoders;

// How an image is opened: the sector size of a bare image, the decoders of
// a compressed CHD, and the CHD files among which a child CHD's parent (and,
// when that is a child too, its parent, and so on) is found by its SHA-1.
struct ImageOptions {
    std::optional<std::uint32_t> sectorSize;
    const Decoders* decoders = nullptr;
    std::vector<std::string> parents;
};

// A file that holds a disc's sectors in a form of its own (a CHD, an ECM
// file): each FILE of the cue sheet it stands for is read through it.
class ImageContainer {
public:
    virtual ~ImageContainer() = default;
    // "CHD", "ECM".
    virtual const char* kind() const = 0;
    // Checks of the whole file that reading each sector does not make (the
    // SHA-1 of a CHD's data): begun before a pass over every sector, ended
    // after it with what disagreed (empty: nothing).
    virtual void beginPass() {}
    virtual std::string endPass() { return {}; }
    // What a cue sheet written from the image should say of sectors that the
    // container does not hold as they are read (rebuilt ones): "REM ..."
    // lines, each ending in CR LF; empty when there is nothing to say.
    virtual std::string remarks() const { return {}; }
};

// One FILE of a container's cue sheet, as the container reads it.
struct ContainedFile {
    std::string name;
    std::shared_ptr<DiscFile> file;
};

class DiscImage {
public:
    // A .cue (by its name or its text) or a bare image recognised from its
    // bytes; `sectorSize` (2352, 2336, 2048) overrides the recognition of a
    // bare image. Throws DiscError naming what was expected.
    static DiscImage open(const std::string& path, DiscFiles& files, std::optional<std::uint32_t> sectorSize = {});
    // The same, and a CHD (by its first bytes) or an ECM file (by its).
    static DiscImage open(const std::string& path, DiscFiles& files, const ImageOptions& options);
    // For the readers of containers: the image that `cue` lays out, each of
    // its FILEs one of `contents` by name.
    static DiscImage contained(const std::string& path, const std::string& cue, std::vector<ContainedFile> contents,
                               std::shared_ptr<ImageContainer> container);

    // The container the sectors are in; null for a .cue and its files or a bare image.
    ImageContainer* container() const { return container_.get(); }
    // Why the image cannot be written in place; empty when it can.
    std::string writeRefusal() const;

    const std::string& path() const { return path_; }
    bool isCue() const { return isCue_; }
    const std::vector<ImageFile>& files() const { return files_; }
    const std::vector<ImageExtent>& extents() const { return extents_; }
    const std::vector<ImageGap>& gaps() const { return gaps_; }
    const std::optional<UnreadTracks>& unread() const { return unread_; }

    // The extent that stores `lba`; null when no file does (see gapOf).
    const ImageExtent* extentOf(std::int64_t lba) const;
    const ImageGap* gapOf(std::int64_t lba) const;
    // The extent holding byte `position` of file `file`; null when none does.
    const ImageExtent* extentAt(std::size_t file, std::uint64_t position) const;
    // The position of `lba`'s first stored byte in its file.
    std::uint64_t sectorPosition(const ImageExtent& extent, std::int64_t lba) const;

    // Why no file stores `lba` (a gap, an audio file not read, outside the image).
    std::string missingSector(std::int64_t lba) const;
    // Reads one sector; throws DiscError when no file stores it.
    void readSector(std::int64_t lba, SectorRead& sector);
    DiscFile& file(std::size_t index);
    // Closes the image's files, before a write puts new ones in their place
    // (Windows replaces no file that is open); nothing is read after.
    void closeFiles() { open_.clear(); }

private:
    DiscImage() = default;

    std::string path_;
    bool isCue_ = false;
    std::vector<ImageFile> files_;
    std::vector<std::shared_ptr<DiscFile>> open_;
    std::vector<ImageExtent> extents_;
    std::vector<ImageGap> gaps_;
    std::optional<UnreadTracks> unread_;
    std::shared_ptr<ImageContainer> container_;

    friend struct CueLayout;
};

// The bytes of a cue's FILE that hold its sectors: `length` bytes from
// `start` (a WAVE file's data chunk, a BINARY file whole); no length for
// audio whose length is not read, with `what` saying what it is.
struct CueFileBytes {
    std::uint64_t start = 0;
    std::optional<std::uint64_t> length;
    std::string what;
};

// The text of a .cue sheet laid out: for tests and the fuzz target, without
// files (each FILE's bytes given by `fileBytes`, from its name and its type
// word in capitals: BINARY, MOTOROLA, WAVE, MP3...).
struct CueSheet {
    std::vector<std::string> fileNames;
    std::vector<std::string> fileTypes;
    std::vector<ImageExtent> extents;
    std::vector<ImageGap> gaps;
    std::optional<UnreadTracks> unread;
};
using CueFileBytesOf = CueFileBytes (*)(const std::string& name, const std::string& type, void* context);
CueSheet layOutCue(const std::string& text, CueFileBytesOf fileBytes, void* context);

// A form's user data: where it starts and how long it is.
void setUserData(SectorRead& sector, TrackType type);

}  // namespace tollivan

#endif
