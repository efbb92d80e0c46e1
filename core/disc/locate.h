// From a RAM address to its byte in a disc image: how a file of the disc is
// loaded, the file offset of an address (or why there is none), and where a
// byte of a file lies in the image. The command line and the page give the
// same answers and refusals through these.
#ifndef TOLLIVAN_CORE_DISC_LOCATE_H
#define TOLLIVAN_CORE_DISC_LOCATE_H

#include <cstdint>
#include <optional>
#include <string>

#include "core/disc/disc_image.h"
#include "core/disc/iso9660.h"
#include "core/psx/exe_header.h"
#include "core/psx/ram_to_disc.h"

namespace tollivan {

// How a file is loaded into RAM: by its PS-X EXE header, or at a given address.
struct FileLoading {
    LoadedFile loaded;
    std::optional<ExeHeader> header;
    std::string warning;  // about the header, when there is something to say
};

// At `loadAddress` when given; otherwise by the file's PS-X EXE header, and
// nothing when it has none. The boot file is loaded by its header even
// without "PS-X EXE", as the BIOS loads it, with missingIdentifierWarning.
std::optional<FileLoading> loadingOf(IsoVolume& volume, const IsoEntry& entry,
                                     std::optional<std::uint32_t> loadAddress);

// The offset in `entry` of the byte loaded at `address`. Throws DiscError
// saying why there is none: below the load address, in the BSS (zeroed at
// load, not on the disc), past the loaded part or the file's end.
std::uint64_t offsetOfAddress(std::uint32_t address, const IsoEntry& entry, const FileLoading& loading);

// Where a byte of a file lies in the image.
struct ImagePlace {
    std::int64_t lba = 0;
    std::uint32_t byte = 0;  // in the sector's user data
    std::uint64_t raw = 0;   // in the .bin that holds it
    std::string bin;
};

// Throws DiscError when the offset is past the file, its sector not in the
// image, or the byte not in the sector's user data (fileBytesAt).
ImagePlace placeOf(DiscImage& image, const IsoEntry& entry, std::uint64_t offset);

// How many bytes of `entry` a sector of it holds from `byte` of its user
// data on, `sector` as read from an extent of `type`. A file's offsets count
// its sectors by its kind (2324 bytes a sector of a Form 2 file, else 2048),
// and a sector holds only its own form's user data: a Form 1 sector inside a
// Form 2 file (a movie's) holds 2048 bytes of the 2324 its place counts, a
// 2048-byte image no Form 2 data at all. Throws DiscError saying so when
// the byte is not there.
std::uint32_t fileBytesAt(const IsoEntry& entry, const SectorRead& sector, TrackType type, std::int64_t lba,
                          std::uint32_t byte);

}  // namespace tollivan

#endif
