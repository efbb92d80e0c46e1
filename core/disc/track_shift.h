// A data track that grows where other tracks follow it in the same .bin
// (the usual single-file rip: the data track, then the audio tracks): the
// sectors after it are moved back by the sectors it gains, and the sheet's
// INDEX times of those tracks move with them. The file is written anew
// beside the old one ("game.bin.new") with the sectors inserted and the
// plan's writes in it, the sheet likewise, and both are put in place
// together (replace_together.h). Every sector moved keeps its bytes: an
// audio sector has no address in it, and a data sector's header would name
// an LBA that the sheet no longer gives it, so such a track is refused.
#ifndef TOLLIVAN_CORE_DISC_TRACK_SHIFT_H
#define TOLLIVAN_CORE_DISC_TRACK_SHIFT_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/disc/disc_image.h"
#include "core/disc/journal.h"

namespace tollivan {

struct MovedTrack {
    int track = 0;
    std::int64_t oldLba = 0, newLba = 0;  // of its INDEX 01
};

struct TrackShift {
    std::size_t file = 0;       // of the image: the data track's
    std::uint64_t at = 0;       // where the new sectors go in it: the data track's end
    std::uint64_t sectors = 0;  // how many
    std::vector<MovedTrack> moved;
};

// What growing the data track `track` by `sectors` moves; none when nothing
// follows it in its file. Throws DiscError when it cannot be done: not a
// .cue, a track that is not 2352 bytes a sector, a data track after it.
std::optional<TrackShift> trackShiftFor(DiscImage& image, const ImageExtent& track, std::uint64_t sectors);

// The sheet's text with every INDEX of the `file`th FILE (counted from 0)
// at or after frame `from` moved on by `frames`; every other byte as it was.
std::string shiftedSheet(const std::string& sheet, std::size_t file, std::int64_t from, std::int64_t frames);

// Writes `writes` (all in the shift's file, positions as in the file with the
// sectors inserted) and the moved tracks, as described above, holding
// `locks`, and closes the image's files before it puts the new ones in
// place. Throws DiscError as writeJournaled does; `progress` is told the
// bytes copied.
void writeShifted(DiscImage& image, const TrackShift& shift, const std::vector<RangeWrite>& writes, DiscFiles& files,
                  ImageLocks& locks, const std::function<void(std::uint64_t done, std::uint64_t total)>& progress);

}  // namespace tollivan

#endif
