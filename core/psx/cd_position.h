// Positions on a CD: sector numbers (LBA) and minute:second:frame, and where
// a byte of a disc image lies inside its sector.
//
// LBA 0 is the first sector of the user data area, absolute time 00:02:00:
// 75 frames (sectors) a second and the two-second pause of the first track
// before it (ECMA-130, 14.2 "Header field" and the Q-channel absolute time;
// psx-spx "CDROM Sector Encoding", encode_sector, writes bcd(adr/75/60),
// bcd(adr/75 MOD 60), bcd(adr MOD 75) with adr counted from 00:00:00).
// Minutes run to 99: the header holds two BCD digits (ECMA-130). psx-spx's
// "74 minutes per disk" is the capacity of a pressed disc, not a limit of the
// address, and 80-minute CD-R images exist; the address format is followed.
#ifndef TOLLIVAN_CORE_PSX_CD_POSITION_H
#define TOLLIVAN_CORE_PSX_CD_POSITION_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/psx/checked.h"

namespace tollivan {

constexpr std::int64_t framesPerSecond = 75;
constexpr std::int64_t secondsPerMinute = 60;
constexpr std::int64_t pregapFrames = 150;
constexpr int lastMinute = 99;
constexpr std::int64_t firstLba = -pregapFrames;                                           // 00:00:00
constexpr std::int64_t lastLba = (100 * secondsPerMinute) * framesPerSecond - 1 - pregapFrames;  // 99:59:74

struct Msf {
    int minute = 0;
    int second = 0;
    int frame = 0;
};

inline bool operator==(const Msf& a, const Msf& b) {
    return a.minute == b.minute && a.second == b.second && a.frame == b.frame;
}

// LBA firstLba..lastLba to its absolute time.
Checked<Msf> msfFromLba(std::int64_t lba);
// Minutes 0..99, seconds 0..59, frames 0..74.
Checked<std::int64_t> lbaFromMsf(const Msf& msf);
// Three bytes of packed BCD as a sector header holds them (00 02 16): each
// nibble a decimal digit, then the ranges of lbaFromMsf.
Checked<Msf> msfFromBcd(const std::array<std::uint8_t, 3>& bytes);
std::array<std::uint8_t, 3> bcdBytes(const Msf& msf);

// "MM:SS:FF" (decimal fields of one or more digits) or three BCD bytes as a
// hex editor shows them, "MM SS FF" (two hexadecimal digits each).
Checked<Msf> readMsf(std::string_view text);
// "00:02:16".
std::string msfText(const Msf& msf);
// "00 02 16".
std::string bcdText(const Msf& msf);

// Sector forms (psx-spx "CDROM Sector Encoding"): Mode 1, and the CD-XA forms
// of Mode 2. PSX data sectors are Mode 2 Form 1.
enum class SectorMode { mode1, mode2Form1, mode2Form2 };
enum class SectorPart { sync, header, subheader, data, edc, zero, ecc };

// "m1", "m2f1", "m2f2".
const char* sectorModeName(SectorMode mode);
std::optional<SectorMode> sectorModeNamed(std::string_view name);
// "sync", "header", "subheader", "data", "edc", "zero", "ecc".
const char* sectorPartName(SectorPart part);

constexpr std::uint32_t rawSectorSize = 2352;
constexpr std::uint32_t mode2SectorSize = 2336;  // a Mode 2 sector without sync and header
constexpr std::uint32_t userSectorSize = 2048;   // user data only

// A byte of an image, found in its sector.
struct SectorByte {
    std::int64_t lba = 0;
    std::uint32_t byte = 0;  // position inside the image's sector
    SectorPart part = SectorPart::data;
    std::optional<std::uint32_t> dataOffset;  // position inside the user data
};

// How an image stores the sectors of one mode: 2352 bytes a sector (all of
// it), 2336 (Mode 2 from the subheader on) or 2048 (user data only).
class SectorLayout {
public:
    // Refuses other sizes, Mode 1 in a 2336-byte image (Mode 1 has no
    // subheader for it to start at) and Mode 2 Form 2 in a 2048-byte image
    // (its 2324 data bytes do not fit).
    static Checked<SectorLayout> of(SectorMode mode, std::uint32_t sectorSize);

    SectorMode mode() const { return mode_; }
    std::uint32_t sectorSize() const { return sectorSize_; }
    std::uint32_t userDataSize() const;
    // Where the user data begins inside the image's sector.
    std::uint32_t userDataStart() const;

    // The sector and part of byte `offset` of an image whose first sector is LBA 0.
    SectorByte locate(std::uint64_t offset) const;

    // The image position of user-data byte `dataOffset` counted from the start
    // of sector `lba`, running on into the following sectors as a file's bytes
    // do, in an image whose first sector is `firstImageLba`.
    Checked<std::uint64_t> imagePosition(std::int64_t lba, std::uint64_t dataOffset,
                                         std::int64_t firstImageLba) const;

private:
    SectorLayout(SectorMode mode, std::uint32_t sectorSize) : mode_(mode), sectorSize_(sectorSize) {}

    SectorMode mode_;
    std::uint32_t sectorSize_;
};

// An LBA inside firstLba..lastLba, or the reason it is not; `what` names it in
// the reason ("LBA", "first sector of the image").
Checked<std::int64_t> checkLba(std::int64_t lba, const char* what);

}  // namespace tollivan

#endif
