// From a RAM address to the file, its sector and the image position.
// file offset = physical(address) - physical(load address) + 0x800 for a
// PS-X EXE (psx-spx "CDROM File Formats": the code at 800h is loaded at
// [018h]), + 0 for data loaded whole; physical = address AND 1FFFFFFFh
// (psx-spx "Memory Map"), the 2 MiB RAM mirrored four times in the first
// 8 MiB of it (psx-spx "Memory Mirrors"), where no file lies in BIOS ROM,
// scratchpad or I/O ports; sector = first LBA + offset / 2048, image position
// as in the sector tests: (sector - first image LBA) * 2352 + 24 + offset mod 2048.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "core/psx/exe_header.h"
#include "core/psx/ram_to_disc.h"

namespace tollivan {
namespace {

ExeHeader exeAt(std::uint32_t loadAddress, std::uint32_t loadedSize) {
    ExeHeader header;
    header.identified = true;
    header.t_addr = loadAddress;
    header.t_size = loadedSize;
    return header;
}

struct OffsetCase {
    std::uint32_t address;
    std::uint32_t fileOffset;
};

std::ostream& operator<<(std::ostream& out, const OffsetCase& c) { return out << std::hex << c.address; }

class ExeOffsetTable : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(ExeOffsetTable, SegmentFormsAreOneByte) {
    const Checked<std::uint32_t> offset = fileOffsetOf(GetParam().address, loadedExe(exeAt(0x80010000, 0x1000)));
    ASSERT_TRUE(offset) << offset.reason();
    EXPECT_EQ(*offset, GetParam().fileOffset);
}

INSTANTIATE_TEST_SUITE_P(Offsets, ExeOffsetTable,
                         ::testing::Values(OffsetCase{0x80010000, 0x800}, OffsetCase{0x00010000, 0x800},
                                           OffsetCase{0xA0010000, 0x800}, OffsetCase{0x80010FFF, 0x17FF},
                                           OffsetCase{0x00010FFF, 0x17FF},
                                           // mirrors 1 and 3 of the RAM: 0x210000 and 0x610fff physical
                                           OffsetCase{0x80210000, 0x800}, OffsetCase{0x00610FFF, 0x17FF}));

struct NoFileCase {
    std::uint32_t address;
    const char* reason;
};

std::ostream& operator<<(std::ostream& out, const NoFileCase& c) { return out << std::hex << c.address; }

class NoFileTable : public ::testing::TestWithParam<NoFileCase> {};

// The BIOS ROM, the scratchpad, the I/O ports and the expansion regions hold
// no loaded file, as an address and as a load address.
TEST_P(NoFileTable, RefusesMemoryThatIsNotRam) {
    const NoFileCase& c = GetParam();
    EXPECT_EQ(fileOffsetOf(c.address, loadedData(0x80010000)).reason(), std::string("address ") + c.reason);
    EXPECT_EQ(fileOffsetOf(0x80010000, loadedData(c.address)).reason(), std::string("load address ") + c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    NotRam, NoFileTable,
    ::testing::Values(NoFileCase{0xBFC00000, "0xbfc00000 reaches physical 0x1fc00000 (bios), where no file is loaded"},
                      NoFileCase{0x1F800000, "0x1f800000 reaches physical 0x1f800000 (scratchpad), where no file is loaded"},
                      NoFileCase{0x9F801070, "0x9f801070 reaches physical 0x1f801070 (io), where no file is loaded"},
                      NoFileCase{0x1F000000, "0x1f000000 reaches physical 0x1f000000 (expansion1), where no file is loaded"},
                      NoFileCase{0x00800000, "0x800000 reaches physical 0x800000 (unmapped), where no file is loaded"},
                      NoFileCase{0x20000000, "0x20000000 in kuseg reaches no memory a file is loaded into"}));

TEST(RamToDisc, ALoadAddressInAMirrorIsTheRamItMirrors) {
    EXPECT_EQ(*fileOffsetOf(0x80010000, loadedData(0x80210000)), 0u);
    EXPECT_EQ(*fileOffsetOf(0x80612345, loadedData(0xA0410000)), 0x2345u);
}

TEST(RamToDisc, RefusesBytesOutsideTheLoadedPartSayingWhich) {
    const LoadedFile exe = loadedExe(exeAt(0x80010000, 0x1000));
    EXPECT_EQ(fileOffsetOf(0x8000FFFF, exe).reason(), "address 0x8000ffff is before the load address 0x80010000");
    EXPECT_EQ(fileOffsetOf(0x80011000, exe).reason(),
              "address 0x80011000 is at or past the end of the loaded part, 0x80011000 (0x1000 bytes from "
              "0x80010000; the BSS is not in the file)");
    EXPECT_EQ(fileOffsetOf(0xC0010000, exe).reason(),
              "address 0xc0010000 in kseg2 reaches no memory a file is loaded into");
    EXPECT_EQ(fileOffsetOf(0x80010000, loadedExe(exeAt(0xFFFE0000, 0x1000))).reason(),
              "load address 0xfffe0000 in kseg2 reaches no memory a file is loaded into");
}

TEST(RamToDisc, DataLoadedWholeStartsAtFileOffsetZero) {
    const LoadedFile overlay = loadedData(0x80100000);
    EXPECT_EQ(*fileOffsetOf(0x80100000, overlay), 0u);
    EXPECT_EQ(*fileOffsetOf(0x001FFFFF, overlay), 0xFFFFFu);  // no size: every later byte is the file's
    EXPECT_EQ(fileOffsetOf(0x800FFFFF, overlay).reason(),
              "address 0x800fffff is before the load address 0x80100000 (file offset below 0)");
}

TEST(RamToDisc, FollowsTheFileIntoItsSectorsAndTheImage) {
    const SectorLayout layout = *SectorLayout::of(SectorMode::mode2Form1, 2352);
    const LoadedFile exe = loadedExe(exeAt(0x80010000, 0x1000));

    Checked<DiscPosition> position = discPositionOf(0x80010000, exe, 24, layout, 0);
    ASSERT_TRUE(position) << position.reason();
    EXPECT_EQ(position->fileOffset, 0x800u);
    EXPECT_EQ(position->lba, 25);
    EXPECT_EQ(position->raw, 0xE5C8u);  // 25*2352+24

    position = discPositionOf(0x80010FFF, exe, 24, layout, 0);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->lba, 26);
    EXPECT_EQ(position->raw, 0xF6F7u);  // 26*2352+24+0x7ff

    position = discPositionOf(0x80010000, exe, 24, layout, 24);  // a track image starting at the file
    ASSERT_TRUE(position);
    EXPECT_EQ(position->raw, 2352u + 24u);

    EXPECT_EQ(discPositionOf(0x80010000, exe, 24, layout, 26).reason(),
              "LBA 25 lies before the image's first sector, LBA 26");
}

}  // namespace
}  // namespace tollivan
