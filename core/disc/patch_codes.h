// From a change of an image file's bytes (a PPF's records, or two images
// compared) back to the constant-write codes it amounts to in RAM.
#ifndef TOLLIVAN_CORE_DISC_PATCH_CODES_H
#define TOLLIVAN_CORE_DISC_PATCH_CODES_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/disc/cheat_place.h"
#include "core/disc/disc_image.h"
#include "core/disc/iso9660.h"

namespace tollivan {

// Bytes of file `bin` of an image from `position` on, before and after.
struct ByteChange {
    std::uint64_t position = 0;
    std::string oldBytes;
    std::string newBytes;
};

// The changes between two files, a block at a time; both are read whole.
std::vector<ByteChange> changesBetween(DiscFile& original, DiscFile& patched, const std::string& name);

struct PatchCode {
    std::uint32_t address = 0;  // 0x80XXXXXX
    std::string oldBytes;       // 1 or 2 of them
    std::string newBytes;
    std::string file;
    std::uint64_t offset = 0;
};

// A change that no code can make: in a sector's header, outside the files
// the program loads, or in a file not known to be loaded. Changes of EDC
// and ECC bytes follow from the data and are left out.
struct UnmappedChange {
    std::uint64_t position = 0;
    std::size_t size = 0;
    std::string reason;
};

struct PatchCodes {
    std::vector<PatchCode> codes;  // in address order
    std::vector<UnmappedChange> unmapped;
};

// The codes of the changes to file `bin` of `image` (the image before
// them): each aligned halfword with both bytes changed one halfword code,
// a lone changed byte a byte code.
PatchCodes codesOfChanges(DiscImage& image, IsoVolume& volume, const ResidentLookup& resident, std::size_t bin,
                          const std::vector<ByteChange>& changes);

}  // namespace tollivan

#endif
