// Checking every data sector of an image, and computing again the codes of
// the sectors whose codes alone are wrong.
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
};

// Every sector of every data track, in order; `onBad` for each bad one.
CheckSummary verifyImage(DiscImage& image, const std::function<void(const BadSector&)>& onBad);

// The writes that give the sectors whose codes alone are wrong (among
// `only`, when it is not empty) their right codes; sectors with damage
// (sync, header, mode, subheader) are reported through `onDamage`.
std::vector<RangeWrite> planRepair(DiscImage& image, const std::set<std::int64_t>& only,
                                   const std::function<void(const BadSector&)>& onRepaired,
                                   const std::function<void(const BadSector&)>& onDamage);

}  // namespace tollivan

#endif
