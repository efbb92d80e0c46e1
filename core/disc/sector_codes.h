// The error codes of a CD data sector and the checks of a whole sector.
//
// Layout of a 2352-byte sector (psx-spx "CDROM Sector Encoding"; ECMA-130,
// 14 "Sector structure"): 000h sync (00 FF*10 00), 00Ch header (BCD minute,
// second, frame, mode), then
//   Mode 1:        010h data (800h), 810h EDC, 814h zero (8), 81Ch P (172), 8C8h Q (104)
//   Mode 2 Form 1: 010h subheader (4, and a copy), 018h data (800h), 818h EDC, 81Ch P, 8C8h Q
//   Mode 2 Form 2: 010h subheader (4, and a copy), 018h data (914h), 92Ch EDC (0: none)
#ifndef TOLLIVAN_CORE_DISC_SECTOR_CODES_H
#define TOLLIVAN_CORE_DISC_SECTOR_CODES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tollivan {

constexpr std::size_t cdSectorSize = 2352;
constexpr std::size_t form2DataSize = 2324;

// The EDC: a CRC of 32 bits, P(x) = (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1),
// processed least significant bit first, starting from 0 (ECMA-130, 14.3;
// psx-spx calc_edc). Stored little-endian.
std::uint32_t cdEdc(const std::uint8_t* bytes, std::size_t size, std::uint32_t edc = 0);
// The same with tables alone, on any CPU (cdEdc uses carry-less
// multiplication where the CPU has it).
std::uint32_t cdEdcTable(const std::uint8_t* bytes, std::size_t size, std::uint32_t edc = 0);

// Writes the P and Q parity (81Ch-92Fh) of a 2352-byte sector from bytes
// 00Ch-81Bh as they stand. Mode 2 callers clear the header first: CD-XA
// computes Form 1 parity with a header of zeros.
void writeEccParity(std::uint8_t* sector);

// Whether every P and every Q codeword of the sector has zero syndromes
// (ECMA-130, Annex A: the check matrices H_P and H_Q), header taken as it stands.
struct EccSyndromes {
    bool pGood = true;
    bool qGood = true;
};
EccSyndromes checkEccParity(const std::uint8_t* sector);
// The same a codeword lane at a time, on any compiler (checkEccParity uses
// vectors where the compiler has them).
EccSyndromes checkEccParityScalar(const std::uint8_t* sector);

// What a sector is, from its mode byte and subheader.
enum class SectorForm { mode1, form1, form2, other };

// The problems one sector can have, as bits.
enum SectorProblem : unsigned {
    problemSync = 1u << 0,
    problemHeader = 1u << 1,
    problemMode = 1u << 2,
    problemSubheader = 1u << 3,
    problemEdc = 1u << 4,
    problemEccP = 1u << 5,
    problemEccQ = 1u << 6,
    // The container holding the sector cannot give it: a CHD hunk that does
    // not decode or match its CRC.
    problemUnreadable = 1u << 7,
};
// Sync, header, mode or subheader: damage the codes would only hide.
constexpr unsigned sectorDamage = problemSync | problemHeader | problemMode | problemSubheader;
// "sync,edc,ecc_p", in the order of the enum.
std::string sectorProblemNames(unsigned problems);

// The mode a track's sectors must have: 1, 2, or 0 for "1 or 2" (a bare image).
struct SectorExpectation {
    std::int64_t lba = 0;
    int mode = 0;
    bool hasSyncAndHeader = true;  // false: a 2336-byte sector, from the subheader on
};

// Checks a sector of 2352 bytes (a 2336-byte one placed at 010h, the rest
// anything). Form 2 with EDC 0 is "no EDC", not a problem.
struct SectorCheck {
    SectorForm form = SectorForm::other;
    unsigned problems = 0;
};
SectorCheck checkSector(const std::uint8_t* sector, const SectorExpectation& expected);

// ECMA-130 14.2: the sync (00 FF*10 00) and the header of sector `lba`: the
// BCD minute, second and frame of lba + 150, and `mode`. The address is left
// zeros where no MSF names the sector (before 00:00:00, from 100:00:00 on).
void writeSyncAndHeader(std::uint8_t* sector, std::int64_t lba, std::uint8_t mode);

// Computes the EDC and, for Mode 1 and Form 1, the parity again from the data
// as it stands; a Form 2 EDC of 0 stays 0. `form` from checkSector.
void writeSectorCodes(std::uint8_t* sector, SectorForm form);

// The form a sector's subheader or mode byte gives (for reading data).
SectorForm sectorFormOf(const std::uint8_t* sector, bool hasSyncAndHeader);

}  // namespace tollivan

#endif
