// A CD-ROM held in a CHD file: its tracks from the metadata (CHT2, CHTR),
// each read as the .bin file that chdman extractcd would write for it, but
// Mode 2 Form 1 and Form 2 tracks, whose user data alone the CHD keeps: they
// are read as whole 2352-byte sectors made again around it (chd_disc.cpp).
#ifndef TOLLIVAN_CORE_DISC_CHD_DISC_H
#define TOLLIVAN_CORE_DISC_CHD_DISC_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/disc/chd_file.h"
#include "core/disc/disc_image.h"

namespace tollivan {

// A track as the metadata gives it (cdrom.cpp, parse_metadata).
struct ChdTrack {
    int number = 1;
    std::string type;     // "MODE2_RAW", "MODE2_FORM1", "AUDIO"...
    std::uint32_t dataSize = 2352;  // bytes of a sector kept in the frame
    std::uint32_t frames = 0;       // kept in the CHD, a pregap of PGTYPE V... among them
    std::uint32_t pregap = 0;
    bool pregapKept = false;        // PGTYPE V...: the pregap's sectors are in the frames
    std::uint32_t postgap = 0;
    std::uint64_t firstFrame = 0;   // in the CHD: tracks are padded to 4 frames
};

// The tracks of a CHD's metadata; throws DiscError when it has none or they
// are not read.
std::vector<ChdTrack> chdTracks(ChdFile& chd);

// The names the tracks' files get: "game.bin" for one, "game (Track 1).bin"
// for several (two digits from ten tracks on), as collections name them.
std::vector<std::string> trackFileNames(const std::string& stem, std::size_t tracks);

// The cue sheet of the tracks, each in its file (`names`).
std::string chdCueSheet(const std::vector<ChdTrack>& tracks, const std::vector<std::string>& names);

// The image of the CHD at `path` (its first bytes read as `file`).
DiscImage openChdImage(const std::string& path, std::shared_ptr<DiscFile> file, DiscFiles& files,
                       const ImageOptions& options);

}  // namespace tollivan

#endif
