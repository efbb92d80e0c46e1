// The PCM of a RIFF WAVE file, as a cue sheet's FILE ... WAVE names it: where
// its "data" chunk lies, and whether it is CD audio (PCM, 2 channels, 44100
// Hz, 16 bits: 2352 bytes a sector, 75 sectors a second).
//
// RIFF (Microsoft and IBM's multimedia programming interface and data
// document 1.0 of 1991, its RIFF and WAVE form chapters): "RIFF", a 32-bit
// little-endian size, "WAVE", then chunks of a 4-byte id, a 32-bit
// little-endian size and that many bytes, padded to an even length. The "fmt "
// chunk begins with wFormatTag (1: PCM), nChannels, nSamplesPerSec,
// nAvgBytesPerSec, nBlockAlign, then wBitsPerSample for PCM.
#ifndef TOLLIVAN_CORE_DISC_WAVE_FILE_H
#define TOLLIVAN_CORE_DISC_WAVE_FILE_H

#include <cstdint>
#include <string>

#include "core/files/disc_files.h"

namespace tollivan {

struct WaveData {
    std::uint64_t start = 0;   // of the data chunk's bytes in the file
    std::uint64_t length = 0;  // as the chunk gives it, cut at the file's end
    bool cdAudio = false;      // PCM, 2 channels, 44100 Hz, 16 bits
};

// Throws DiscError naming `name` when the file is not RIFF WAVE or has no data chunk.
WaveData readWaveData(DiscFile& file, const std::string& name);

}  // namespace tollivan

#endif
