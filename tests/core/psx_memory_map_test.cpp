// What an address is. Boundaries from the psx-spx "Memory Map" page: KUSEG
// 00000000h, KSEG0 80000000h, KSEG1 A0000000h, KSEG2 C0000000h; physical =
// address AND 1FFFFFFFh; Main RAM 2048K at 0 mirrored in the first 8MB;
// Expansion Region 1 1F000000h 8192K; Scratchpad 1F800000h 1K (not in KSEG1);
// I/O 1F801000h 4K; Expansion 2 1F802000h 8K; Expansion 3 1FA00000h 2048K;
// BIOS 1FC00000h 512K; cache control FFFE0000h 0.5K in KSEG2; KUSEG beyond
// its first 512MB raises an exception.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>

#include "core/psx/memory_map.h"

namespace tollivan {
namespace {

struct PlaceCase {
    std::uint32_t address;
    std::uint32_t ramSize;
    Segment segment;
    std::optional<std::uint32_t> physical;
    Region region;
    std::optional<std::uint32_t> ram;
    std::optional<std::uint32_t> mirror;
};

std::ostream& operator<<(std::ostream& out, const PlaceCase& c) {
    return out << std::hex << c.address << " ram " << c.ramSize;
}

class AddressTable : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(AddressTable, FindsSegmentPhysicalAddressRegionAndMirror) {
    const PlaceCase& c = GetParam();
    const AddressPlace place = locateAddress(c.address, c.ramSize);
    EXPECT_STREQ(segmentName(place.segment), segmentName(c.segment));
    EXPECT_EQ(place.physical, c.physical);
    EXPECT_STREQ(regionName(place.region), regionName(c.region));
    EXPECT_EQ(place.ram, c.ram);
    EXPECT_EQ(place.mirror, c.mirror);
}

constexpr std::uint32_t mib2 = retailRamSize;
constexpr std::uint32_t mib8 = developmentRamSize;
constexpr std::nullopt_t none = std::nullopt;
using S = Segment;
using R = Region;

INSTANTIATE_TEST_SUITE_P(
    Ram, AddressTable,
    ::testing::Values(PlaceCase{0x00000000, mib2, S::kuseg, 0, R::ram, 0, 0},
                      PlaceCase{0x80000000, mib2, S::kseg0, 0, R::ram, 0, 0},
                      PlaceCase{0x80012345, mib2, S::kseg0, 0x12345, R::ram, 0x12345, 0},
                      PlaceCase{0xA01FFFFF, mib2, S::kseg1, 0x1FFFFF, R::ram, 0x1FFFFF, 0},  // last byte
                      PlaceCase{0x80200000, mib2, S::kseg0, 0x200000, R::ram, 0, 1},         // first mirror
                      PlaceCase{0x80212345, mib2, S::kseg0, 0x212345, R::ram, 0x12345, 1},
                      PlaceCase{0x00600000, mib2, S::kuseg, 0x600000, R::ram, 0, 3},
                      PlaceCase{0x807FFFFF, mib2, S::kseg0, 0x7FFFFF, R::ram, 0x1FFFFF, 3},  // last mirror
                      PlaceCase{0x80800000, mib2, S::kseg0, 0x800000, R::unmapped, none, none},
                      PlaceCase{0x80200000, mib8, S::kseg0, 0x200000, R::ram, 0x200000, 0},
                      PlaceCase{0x807FFFFF, mib8, S::kseg0, 0x7FFFFF, R::ram, 0x7FFFFF, 0},
                      PlaceCase{0x80800000, mib8, S::kseg0, 0x800000, R::unmapped, none, none}));

INSTANTIATE_TEST_SUITE_P(
    Regions, AddressTable,
    ::testing::Values(PlaceCase{0x1EFFFFFF, mib2, S::kuseg, 0x1EFFFFFF, R::unmapped, none, none},
                      PlaceCase{0x1F000000, mib2, S::kuseg, 0x1F000000, R::expansion1, none, none},
                      PlaceCase{0x9F7FFFFF, mib2, S::kseg0, 0x1F7FFFFF, R::expansion1, none, none},
                      PlaceCase{0x1F800000, mib2, S::kuseg, 0x1F800000, R::scratchpad, none, none},
                      PlaceCase{0x9F8003FF, mib2, S::kseg0, 0x1F8003FF, R::scratchpad, none, none},
                      PlaceCase{0xBF800000, mib2, S::kseg1, 0x1F800000, R::unmapped, none, none},
                      PlaceCase{0x1F800400, mib2, S::kuseg, 0x1F800400, R::unmapped, none, none},
                      PlaceCase{0x1F800FFF, mib2, S::kuseg, 0x1F800FFF, R::unmapped, none, none},
                      PlaceCase{0x1F801000, mib2, S::kuseg, 0x1F801000, R::io, none, none},
                      PlaceCase{0xBF801FFF, mib2, S::kseg1, 0x1F801FFF, R::io, none, none},
                      PlaceCase{0x1F802000, mib2, S::kuseg, 0x1F802000, R::expansion2, none, none},
                      PlaceCase{0x1F803FFF, mib2, S::kuseg, 0x1F803FFF, R::expansion2, none, none},
                      PlaceCase{0x1F804000, mib2, S::kuseg, 0x1F804000, R::unmapped, none, none},
                      PlaceCase{0x1F9FFFFF, mib2, S::kuseg, 0x1F9FFFFF, R::unmapped, none, none},
                      PlaceCase{0x1FA00000, mib2, S::kuseg, 0x1FA00000, R::expansion3, none, none},
                      PlaceCase{0xBFBFFFFF, mib2, S::kseg1, 0x1FBFFFFF, R::expansion3, none, none},
                      PlaceCase{0xBFC00000, mib2, S::kseg1, 0x1FC00000, R::bios, none, none},
                      PlaceCase{0x1FC7FFFF, mib2, S::kuseg, 0x1FC7FFFF, R::bios, none, none},
                      PlaceCase{0x1FC80000, mib2, S::kuseg, 0x1FC80000, R::unmapped, none, none},
                      PlaceCase{0x9FFFFFFF, mib2, S::kseg0, 0x1FFFFFFF, R::unmapped, none, none}));

INSTANTIATE_TEST_SUITE_P(
    SegmentEdges, AddressTable,
    ::testing::Values(PlaceCase{0x1FFFFFFF, mib2, S::kuseg, 0x1FFFFFFF, R::unmapped, none, none},
                      PlaceCase{0x20000000, mib2, S::kuseg, none, R::unmapped, none, none},
                      PlaceCase{0x7FFFFFFF, mib2, S::kuseg, none, R::unmapped, none, none},
                      PlaceCase{0x9FFFFFFF, mib2, S::kseg0, 0x1FFFFFFF, R::unmapped, none, none},
                      PlaceCase{0xA0000000, mib2, S::kseg1, 0, R::ram, 0, 0},
                      PlaceCase{0xBFFFFFFF, mib2, S::kseg1, 0x1FFFFFFF, R::unmapped, none, none},
                      PlaceCase{0xC0000000, mib2, S::kseg2, none, R::unmapped, none, none},
                      PlaceCase{0xFFFDFFFF, mib2, S::kseg2, none, R::unmapped, none, none},
                      PlaceCase{0xFFFE0000, mib2, S::kseg2, none, R::cacheControl, none, none},
                      PlaceCase{0xFFFE0130, mib2, S::kseg2, none, R::cacheControl, none, none},
                      PlaceCase{0xFFFE01FF, mib2, S::kseg2, none, R::cacheControl, none, none},
                      PlaceCase{0xFFFE0200, mib2, S::kseg2, none, R::unmapped, none, none},
                      PlaceCase{0xFFFFFFFF, mib2, S::kseg2, none, R::unmapped, none, none}));

TEST(MemoryMap, SegmentFormsOfARamByteAreOneByte) {
    for (std::uint32_t address : {0x00012345u, 0x80012345u, 0xA0012345u, 0x80212345u})
        EXPECT_EQ(mainRamOffset(address), 0x12345u) << std::hex << address;
    EXPECT_EQ(mainRamOffset(0x1F800000), std::nullopt);
    EXPECT_STREQ(regionName(Region::cacheControl), "cache-control");
}

}  // namespace
}  // namespace tollivan
