// Checking every data sector of an image, and repairing the bad ones that
// their own codes can put back.
#ifndef TOLLIVAN_CORE_DISC_IMAGE_CHECK_H
#define TOLLIVAN_CORE_DISC_IMAGE_CHECK_H

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/disc/disc_image.h"
#include "core/disc/journal.h"
#include "core/disc/sector_correction.h"

namespace tollivan {

struct BadSector {
    std::int64_t lba = 0;
    std::size_t file = 0;  // of the image
    unsigned problems = 0;
};

struct CheckSummary {
    std::uint64_t checked = 0;  // data sectors with codes
    std::uint64_t bad = 0;
    std::uint64_t noEdc = 0;    // Form 2 sectors without EDC
    std::uint64_t audio = 0;    // skipped
    std::uint64_t plain = 0;    // 2048-byte sectors: nothing to check
    std::string damage;         // what the container's own check of the whole file found (a CHD's SHA-1)
};

// Every sector of every data track, in order; `onBad` for each bad one (a
// sector that its container cannot give is `problemUnreadable`).
// `progress` is told the sectors read of all the image's.
CheckSummary verifyImage(DiscImage& image, const std::function<void(const BadSector&)>& onBad,
                         const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = nullptr);

// What repair did with a bad sector.
struct SectorOutcome {
    BadSector sector;
    SectorRepair::How how = SectorRepair::How::none;  // none: left damaged, for `reason`
    std::size_t changed = 0;                          // bytes that differ once repaired
    std::string reason;
};

// Repairs the bad sectors (among `only`, when it is not empty) that can be
// repaired soundly (repairSector) and reports the others as damaged. Hands
// `onBatch` at most `batchSectors` outcomes at a time, in LBA order, with
// the writes of the repaired ones among them (only the bytes that change),
// so that a whole disc of repairs is never held at once; the caller writes
// each batch before the next is planned.
void repairImage(DiscImage& image, const std::set<std::int64_t>& only, std::size_t batchSectors,
                 const std::function<void(const std::vector<RangeWrite>&, const std::vector<SectorOutcome>&)>& onBatch);

}  // namespace tollivan

#endif
