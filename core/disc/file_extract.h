// A file of the disc taken out: its bytes as extract writes them, and
// whether a name that a directory record gives can name a file inside an
// output folder (names come from the disc, which anyone can have made).
#ifndef TOLLIVAN_CORE_DISC_FILE_EXTRACT_H
#define TOLLIVAN_CORE_DISC_FILE_EXTRACT_H

#include <string>

#include "core/disc/disc_image.h"
#include "core/disc/iso9660.h"

namespace tollivan {

// A Form 1 file's bytes (2048 a sector, up to its size), a Form 2 file's
// (2324 a sector: a Form 1 sector among them gives its 2048 and zeros); with `raw`, its whole 2352-byte sectors (a 2336-byte
// image's get their sync and header back; a 2048-byte image has none).
// Throws DiscError for a directory, CD-DA, or a sector not in the image.
std::string extractedBytes(DiscImage& image, IsoVolume& volume, const IsoEntry& entry, bool raw);

// Why `name` (one record's, ";1" taken off) cannot be a file's or folder's
// name inside an output folder; empty when it can. Refused: empty, "." and
// "..", a slash or backslash, a drive (a colon), bytes below 20h (which
// Windows cannot name either), and names Windows keeps for devices.
std::string unsafeNameReason(const std::string& name);

}  // namespace tollivan

#endif
