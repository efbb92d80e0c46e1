// A change of a file's bytes on a disc image, sector by sector: only user
// data changes, and each touched sector gets its EDC and parity again.
#ifndef TOLLIVAN_CORE_DISC_IMAGE_PATCH_H
#define TOLLIVAN_CORE_DISC_IMAGE_PATCH_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/disc/iso9660.h"
#include "core/disc/journal.h"

namespace tollivan {

struct PatchedSector {
    std::int64_t lba = 0;
    std::size_t file = 0;            // of the image
    std::uint64_t firstChanged = 0;  // position in that file of the first byte patched
    std::string oldBytes;            // user bytes patched in this sector, before
    std::string newBytes;            //   and after
};

struct PatchPlan {
    std::vector<PatchedSector> sectors;
    std::vector<RangeWrite> writes;  // whole stored sectors
};

// Plans writing `bytes` at `offset` of `entry`. Refuses (DiscError) a patch
// past the file's end, a CD-DA file, bytes that are not `expect` (when
// given), and a sector already bad unless `force`.
PatchPlan planPatch(DiscImage& image, const IsoEntry& entry, std::uint64_t offset, const std::string& bytes,
                    const std::optional<std::string>& expect, bool force);

}  // namespace tollivan

#endif
