// An image written again as a .cue sheet with one .bin file a track: a CHD
// or an ECM file turned back into the files it was made from, or any image
// Tollivan reads split by track.
#ifndef TOLLIVAN_CORE_DISC_IMAGE_CONVERT_H
#define TOLLIVAN_CORE_DISC_IMAGE_CONVERT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/disc/disc_image.h"

namespace tollivan {

struct ConvertedTrack {
    int track = 1;
    std::string name;  // of its .bin
    std::size_t file = 0;  // of the image, and where in it
    std::uint64_t byteStart = 0;
    std::uint64_t bytes = 0;
};

struct ConversionPlan {
    std::string cue;  // the sheet's text
    std::vector<ConvertedTrack> tracks;
    std::uint64_t bytes = 0;  // of every .bin
};

// The sheet and the tracks' files, named after `stem` ("game": game.bin, or
// "game (Track 1).bin" and on). Throws DiscError for tracks whose places
// are not known (audio whose length is not read).
ConversionPlan planConversion(DiscImage& image, const std::string& stem);

// Writes the .bin files and then the sheet at `cuePath` (the .bins beside
// it), each first as NAME.new beside its place, and puts them all in place
// together once all are written and flushed (replace_together.h), holding
// the locks of all of them: a stopped conversion leaves either the files
// that were there or all the new ones, and the next command finishes it.
// A conversion stopped before, found here, is finished or dropped first.
// Refuses, writing nothing, when one exists and `force` is not given.
// `progress` is told the bytes written so far.
void writeConversion(DiscImage& image, const ConversionPlan& plan, const std::string& cuePath, DiscFiles& files,
                     bool force, const std::function<void(std::uint64_t done, std::uint64_t total)>& progress);

}  // namespace tollivan

#endif
