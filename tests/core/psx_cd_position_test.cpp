// CD positions: LBA and minute:second:frame, and the parts of a sector.
//
// Expected values come from the documents' formulas, worked by hand:
//   ECMA-130 (14.2, Header field) and psx-spx "CDROM Sector Encoding"
//   (encode_sector): absolute frame = LBA + 150, M = frame / 75 / 60,
//   S = frame / 75 mod 60, F = frame mod 75, each byte packed BCD;
//   psx-spx "CDROM Sector Encoding": the byte ranges of the Mode 1,
//   Mode 2 Form 1 and Mode 2 Form 2 sectors.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "core/psx/cd_position.h"

namespace tollivan {
namespace {

struct MsfCase {
    std::int64_t lba;
    const char* msf;
    const char* bcd;
};

std::ostream& operator<<(std::ostream& out, const MsfCase& c) { return out << c.lba << " " << c.msf; }

class MsfTable : public ::testing::TestWithParam<MsfCase> {};

TEST_P(MsfTable, LbaAndMsfGoBothWays) {
    const MsfCase& c = GetParam();
    const Checked<Msf> msf = msfFromLba(c.lba);
    ASSERT_TRUE(msf) << msf.reason();
    EXPECT_EQ(msfText(*msf), c.msf);
    EXPECT_EQ(bcdText(*msf), c.bcd);

    const Checked<Msf> read = readMsf(c.msf);
    ASSERT_TRUE(read) << read.reason();
    EXPECT_EQ(*lbaFromMsf(*read), c.lba);
    const Checked<Msf> fromBcd = readMsf(c.bcd);
    ASSERT_TRUE(fromBcd) << fromBcd.reason();
    EXPECT_EQ(*fromBcd, *msf);
}

// (M*60+S)*75+F-150 = LBA.
INSTANTIATE_TEST_SUITE_P(Positions, MsfTable,
                         ::testing::Values(MsfCase{-150, "00:00:00", "00 00 00"},   // first: the lead-in pause
                                           MsfCase{-76, "00:00:74", "00 00 74"},    // last frame of a second
                                           MsfCase{-75, "00:01:00", "00 01 00"},    // carry into the seconds
                                           MsfCase{-1, "00:01:74", "00 01 74"},
                                           MsfCase{0, "00:02:00", "00 02 00"},      // the first user sector
                                           MsfCase{16, "00:02:16", "00 02 16"},     // the volume descriptor
                                           MsfCase{4349, "00:59:74", "00 59 74"},
                                           MsfCase{4350, "01:00:00", "01 00 00"},   // carry into the minutes
                                           MsfCase{333150, "74:04:00", "74 04 00"},
                                           MsfCase{449849, "99:59:74", "99 59 74"}));  // last

TEST(Msf, RefusesEachFieldAndLbaOneBeyondItsRange) {
    EXPECT_EQ(msfFromLba(-151).reason(),
              "LBA -151 is outside a disc: LBAs run from -150 (00:00:00) to 449849 (99:59:74)");
    EXPECT_EQ(msfFromLba(449850).reason(),
              "LBA 449850 is outside a disc: LBAs run from -150 (00:00:00) to 449849 (99:59:74)");
    EXPECT_EQ(readMsf("00:60:00").reason(), "seconds 60 above 59");
    EXPECT_EQ(readMsf("00:00:75").reason(), "frames 75 above 74");
    EXPECT_EQ(readMsf("100:00:00").reason(), "minutes 100 above 99");
    EXPECT_EQ(readMsf("00 60 00").reason(), "seconds 60 above 59");
    EXPECT_EQ(readMsf("00 00 75").reason(), "frames 75 above 74");
}

TEST(Msf, ReadsOnlyTheTwoForms) {
    EXPECT_EQ(*lbaFromMsf(*readMsf("1:0:0")), 4350);  // one-digit fields are decimal too
    for (const char* bad : {"", "00:02", "00:02:16:00", "00:02 16", "0a:02:16", "-1:00:00", "00 02 016",
                            "00 02 1g", "00  02 16", "00:02:", ":02:16", "1234567890:00:00"}) {
        EXPECT_EQ(readMsf(bad).reason(), "not MM:SS:FF (decimal) or MM SS FF (three BCD bytes)") << bad;
    }
}

TEST(Msf, BcdBytesAreDecimalDigitsInNibbles) {
    EXPECT_EQ(bcdBytes(Msf{99, 59, 74}), (std::array<std::uint8_t, 3>{0x99, 0x59, 0x74}));
    EXPECT_EQ(*lbaFromMsf(*msfFromBcd({0x00, 0x02, 0x16})), 16);
    EXPECT_EQ(msfFromBcd({0x00, 0x1A, 0x00}).reason(), "byte 1a is not packed BCD (a digit above 9)");
    EXPECT_EQ(msfFromBcd({0xA0, 0x00, 0x00}).reason(), "byte a0 is not packed BCD (a digit above 9)");
    EXPECT_EQ(readMsf("00 0a 00").reason(), "byte 0a is not packed BCD (a digit above 9)");
}

struct PartCase {
    SectorMode mode;
    std::uint32_t sectorSize;
    std::uint64_t offset;
    std::int64_t lba;
    std::uint32_t byte;
    SectorPart part;
    std::optional<std::uint32_t> data;
};

std::ostream& operator<<(std::ostream& out, const PartCase& c) {
    return out << sectorModeName(c.mode) << " " << c.sectorSize << " " << c.offset;
}

class SectorPartTable : public ::testing::TestWithParam<PartCase> {};

TEST_P(SectorPartTable, FindsSectorPartAndDataOffset) {
    const PartCase& c = GetParam();
    const Checked<SectorLayout> layout = SectorLayout::of(c.mode, c.sectorSize);
    ASSERT_TRUE(layout) << layout.reason();
    const SectorByte found = layout->locate(c.offset);
    EXPECT_EQ(found.lba, c.lba);
    EXPECT_EQ(found.byte, c.byte);
    EXPECT_STREQ(sectorPartName(found.part), sectorPartName(c.part));
    EXPECT_EQ(found.dataOffset, c.data);
}

constexpr auto m1 = SectorMode::mode1;
constexpr auto m2f1 = SectorMode::mode2Form1;
constexpr auto m2f2 = SectorMode::mode2Form2;
using P = SectorPart;
constexpr std::nullopt_t none = std::nullopt;

// First and last byte of every part. Mode 1: sync 000h-00Bh, header 00Ch-00Fh,
// data 010h-80Fh, EDC 810h-813h, zero 814h-81Bh, ECC 81Ch-92Fh. Mode 2 Form 1:
// subheader 010h-017h, data 018h-817h, EDC 818h-81Bh, ECC 81Ch-92Fh. Mode 2
// Form 2: data 018h-92Bh, EDC 92Ch-92Fh. A 2336-byte sector is the same less
// its first 10h bytes; a 2048-byte sector is its data.
INSTANTIATE_TEST_SUITE_P(
    Raw2352, SectorPartTable,
    ::testing::Values(PartCase{m1, 2352, 0, 0, 0, P::sync, none}, PartCase{m1, 2352, 11, 0, 11, P::sync, none},
                      PartCase{m1, 2352, 12, 0, 12, P::header, none}, PartCase{m1, 2352, 15, 0, 15, P::header, none},
                      PartCase{m1, 2352, 16, 0, 16, P::data, 0}, PartCase{m1, 2352, 2063, 0, 2063, P::data, 2047},
                      PartCase{m1, 2352, 2064, 0, 2064, P::edc, none}, PartCase{m1, 2352, 2067, 0, 2067, P::edc, none},
                      PartCase{m1, 2352, 2068, 0, 2068, P::zero, none}, PartCase{m1, 2352, 2075, 0, 2075, P::zero, none},
                      PartCase{m1, 2352, 2076, 0, 2076, P::ecc, none}, PartCase{m1, 2352, 2351, 0, 2351, P::ecc, none},
                      PartCase{m1, 2352, 2352, 1, 0, P::sync, none},
                      PartCase{m2f1, 2352, 15, 0, 15, P::header, none},
                      PartCase{m2f1, 2352, 16, 0, 16, P::subheader, none},
                      PartCase{m2f1, 2352, 23, 0, 23, P::subheader, none},
                      PartCase{m2f1, 2352, 24, 0, 24, P::data, 0}, PartCase{m2f1, 2352, 2071, 0, 2071, P::data, 2047},
                      PartCase{m2f1, 2352, 2072, 0, 2072, P::edc, none},
                      PartCase{m2f1, 2352, 2075, 0, 2075, P::edc, none},
                      PartCase{m2f1, 2352, 2076, 0, 2076, P::ecc, none},
                      PartCase{m2f1, 2352, 2351, 0, 2351, P::ecc, none},
                      PartCase{m2f1, 2352, 0x9318, 16, 0x18, P::data, 0},  // the example
                      PartCase{m2f1, 2352, 0xFFFFFFFF, 1826091, 1263, P::data, 1239},
                      PartCase{m2f2, 2352, 23, 0, 23, P::subheader, none},
                      PartCase{m2f2, 2352, 24, 0, 24, P::data, 0}, PartCase{m2f2, 2352, 2347, 0, 2347, P::data, 2323},
                      PartCase{m2f2, 2352, 2348, 0, 2348, P::edc, none},
                      PartCase{m2f2, 2352, 2351, 0, 2351, P::edc, none}));

INSTANTIATE_TEST_SUITE_P(
    Mode2Only2336, SectorPartTable,
    ::testing::Values(PartCase{m2f1, 2336, 0, 0, 0, P::subheader, none},
                      PartCase{m2f1, 2336, 7, 0, 7, P::subheader, none}, PartCase{m2f1, 2336, 8, 0, 8, P::data, 0},
                      PartCase{m2f1, 2336, 2055, 0, 2055, P::data, 2047},
                      PartCase{m2f1, 2336, 2056, 0, 2056, P::edc, none},
                      PartCase{m2f1, 2336, 2060, 0, 2060, P::ecc, none},
                      PartCase{m2f1, 2336, 2335, 0, 2335, P::ecc, none},
                      PartCase{m2f1, 2336, 2336, 1, 0, P::subheader, none},
                      PartCase{m2f2, 2336, 8, 0, 8, P::data, 0}, PartCase{m2f2, 2336, 2331, 0, 2331, P::data, 2323},
                      PartCase{m2f2, 2336, 2332, 0, 2332, P::edc, none},
                      PartCase{m2f2, 2336, 2335, 0, 2335, P::edc, none}));

INSTANTIATE_TEST_SUITE_P(UserData2048, SectorPartTable,
                         ::testing::Values(PartCase{m1, 2048, 0, 0, 0, P::data, 0},
                                           PartCase{m2f1, 2048, 2047, 0, 2047, P::data, 2047},
                                           PartCase{m2f1, 2048, 2048, 1, 0, P::data, 0},
                                           PartCase{m2f1, 2048, 0x8000, 16, 0, P::data, 0}));

TEST(SectorLayout, RefusesSizesAndModesThatDoNotGoTogether) {
    EXPECT_EQ(SectorLayout::of(m1, 2336).reason(),
              "2336-byte sectors hold Mode 2 only (they start at the subheader, which Mode 1 has not)");
    EXPECT_EQ(SectorLayout::of(m2f2, 2048).reason(),
              "2048-byte sectors cannot hold Mode 2 Form 2 (2324 data bytes a sector)");
    EXPECT_EQ(SectorLayout::of(m2f1, 2340).reason(), "sector size 2340 is not 2352, 2336 or 2048");
}

struct RawCase {
    SectorMode mode;
    std::uint32_t sectorSize;
    std::int64_t lba;
    std::uint64_t dataOffset;
    std::int64_t firstImageLba;
    std::uint64_t position;
};

std::ostream& operator<<(std::ostream& out, const RawCase& c) {
    return out << sectorModeName(c.mode) << " " << c.sectorSize << " lba " << c.lba << " +" << c.dataOffset;
}

class ImagePositionTable : public ::testing::TestWithParam<RawCase> {};

TEST_P(ImagePositionTable, CountsSectorsFromTheImageStart) {
    const RawCase& c = GetParam();
    const Checked<std::uint64_t> position =
        SectorLayout::of(c.mode, c.sectorSize)->imagePosition(c.lba, c.dataOffset, c.firstImageLba);
    ASSERT_TRUE(position) << position.reason();
    EXPECT_EQ(*position, c.position);
}

// (LBA + offset / data size - first LBA) * sector size + data start + offset mod data size.
INSTANTIATE_TEST_SUITE_P(
    Positions, ImagePositionTable,
    ::testing::Values(RawCase{m2f1, 2352, 16, 0, 0, 0x9318},            // 16*2352+24
                      RawCase{m1, 2352, 16, 0, 0, 0x9310},              // 16*2352+16
                      RawCase{m2f1, 2352, 0, 0x8000, 0, 0x9318},        // ISO offset 0x8000 = sector 16
                      RawCase{m2f1, 2352, 24, 0x1800, 0, 0xF828},       // 27*2352+24
                      RawCase{m2f1, 2352, 16, 0x7FF, 0, 0x9318 + 0x7FF},  // last data byte of the sector
                      RawCase{m2f1, 2352, 16, 0x800, 0, 0x9318 + 2352},   // runs on into the next one
                      RawCase{m2f2, 2352, 16, 2323, 0, 0x9318 + 2323},
                      RawCase{m2f2, 2352, 16, 2324, 0, 0x9318 + 2352},
                      RawCase{m2f1, 2336, 16, 0, 0, 0x9208},            // 16*2336+8
                      RawCase{m1, 2048, 16, 5, 0, 0x8005},
                      RawCase{m2f1, 2352, 16, 0, 16, 24},               // a track image that starts at 16
                      RawCase{m2f1, 2352, -150, 0, -150, 24},
                      RawCase{m2f1, 2352, 449849, 0x7FF, 0, 449849ull * 2352 + 24 + 0x7FF}));

TEST(ImagePosition, RefusesSectorsBeforeTheImageAndBeyondTheDisc) {
    const SectorLayout layout = *SectorLayout::of(m2f1, 2352);
    EXPECT_EQ(layout.imagePosition(15, 0, 16).reason(), "LBA 15 lies before the image's first sector, LBA 16");
    EXPECT_TRUE(layout.imagePosition(15, 0x800, 16));  // the data runs on into the image
    EXPECT_EQ(layout.imagePosition(449849, 0x800, 0).reason(),
              "data offset 0x800 from LBA 449849 runs past the last sector of a disc, LBA 449849");
    EXPECT_EQ(layout.imagePosition(449850, 0, 0).reason(),
              "LBA 449850 is outside a disc: LBAs run from -150 (00:00:00) to 449849 (99:59:74)");
    EXPECT_EQ(layout.imagePosition(0, 0, -151).reason(),
              "first LBA of the image -151 is outside a disc: LBAs run from -150 (00:00:00) to 449849 (99:59:74)");
}

TEST(SectorMode, NamesReadBack) {
    for (SectorMode mode : {m1, m2f1, m2f2}) EXPECT_EQ(sectorModeNamed(sectorModeName(mode)), mode);
    EXPECT_EQ(sectorModeNamed("m2"), std::nullopt);
}

}  // namespace
}  // namespace tollivan
