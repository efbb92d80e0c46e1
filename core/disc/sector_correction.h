// Putting a damaged data sector back as it was, when its own codes can: the
// P and Q parity correct one byte in each codeword, and the EDC then proves
// the result. Anything the codes cannot prove is left as it is.
#ifndef TOLLIVAN_CORE_DISC_SECTOR_CORRECTION_H
#define TOLLIVAN_CORE_DISC_SECTOR_CORRECTION_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/disc/sector_codes.h"

namespace tollivan {

// Corrects in place, in rounds of P then Q, every codeword whose syndromes
// point at one wrong byte (ECMA-130, Annex A), header taken as it stands.
// True when every P and Q codeword is clean at the end; the sector may have
// changed either way.
bool correctEccErrors(std::uint8_t* sector);

struct SectorRepair {
    enum class How { none, corrected, filled };
    How how = How::none;  // none: left as it was, for `reason`
    std::string reason;
};

// Repairs a 2352-byte sector (a 2336-byte one placed at 010h) that
// checkSector found bad, in place, when that is sound: its P and Q parity
// correct it and its EDC and every check then agree (the data is the
// original), or its codes were never written (all zero) while nothing else
// is wrong. Otherwise the sector is left untouched and the reason given.
SectorRepair repairSector(std::uint8_t* sector, const SectorExpectation& expected, const SectorCheck& check);

}  // namespace tollivan

#endif
