// The LBA table candidates of a program assembled here with GNU as and ld:
// a table planted in each encoding (an LBA with the file's size beside it,
// LBA+150 with its sector count, CdlLOC's BCD minute, second and frame with
// a track byte, a 24-bit LBA beside a flag byte) and decoys (LBA+1, a value
// below 16, an LBA in a misaligned half-word) that must not be listed.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binutils_tools.h"
#include "core/disc/lba_refs.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

// A at LBA 300 (5000 bytes, 3 sectors), B at 400 (40000 bytes, 20 sectors),
// C at 1234 (100 bytes): its first sector is 1384 frames, 00:18:34.
const char* const program = R"(
    .set noreorder
    .text
    .globl _start
_start:
    lui   $a0, 0x8001
    jr    $ra
    nop
    .word 300, 5000
    .word 550, 20
    .byte 0x00, 0x18, 0x34, 0x01
    .word 301
    .word 15
    .half 0, 300
    .word 0x0100012c
)";

IsoEntry entry(const std::string& path, std::uint32_t lba, std::uint32_t size) {
    IsoEntry e;
    e.path = path;
    e.extents.push_back(IsoExtent{lba, size});
    e.size = size;
    return e;
}

TEST(LbaRefsOnAssembledProgram, EveryEncodingIsFoundAndNoDecoy) {
    testing::TempFolder folder{"lbarefs"};
    ASSERT_TRUE(testing::assembleProgram(folder.path(), "table", program));
    const auto code = folder.path() / "table.bin";
    std::string text = testing::readFile(code);
    text.resize(0x800, '\0');
    testing::PsxExeFields fields;
    fields.t_size = 0x800;
    const std::string exe = testing::psxExeHeader(fields) + text;

    const std::vector<IsoEntry> files{entry("A.DAT", 300, 5000), entry("B.DAT", 400, 40000), entry("C.DAT", 1234, 100)};
    const std::vector<LbaCandidate> found = findLbaCandidates(exe, files);
    struct Expected {
        std::uint64_t offset;
        int bits;
        const char* encoding;
        std::uint32_t value;
        const char* file;
        const char* pair;
        std::uint64_t pairOffset;
    };
    const Expected expected[] = {
        {0x80C, 32, "lba", 300, "A.DAT", "bytes", 0x810},       {0x814, 32, "lba+150", 550, "B.DAT", "sectors", 0x818},
        {0x818, 32, "sectors", 20, "B.DAT", "", 0},             {0x81C, 24, "msf_bcd", 0x341800, "C.DAT", "", 0},
        {0x82C, 24, "lba", 300, "A.DAT", "", 0},
    };
    ASSERT_EQ(found.size(), sizeof expected / sizeof expected[0]);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].offset, expected[i].offset) << i;
        EXPECT_EQ(found[i].bits, expected[i].bits) << i;
        EXPECT_STREQ(lbaEncodingName(found[i].encoding), expected[i].encoding) << i;
        EXPECT_EQ(found[i].value, expected[i].value) << i;
        EXPECT_EQ(found[i].file, expected[i].file) << i;
        EXPECT_EQ(found[i].pair, expected[i].pair) << i;
        if (!found[i].pair.empty()) {
            EXPECT_EQ(found[i].pairOffset, expected[i].pairOffset) << i;
        }
    }

    // Rewritten for a move of A to 2000 with 7000 bytes: the word, in its
    // own encoding, and the size beside it; a word of another value refused.
    const FilePlaceChange change{300, 2000, 5000, 7000, 3, 4};
    std::string bytes = exe;
    auto* at = reinterpret_cast<std::uint8_t*>(&bytes[0x80C]);
    std::string encoding;
    ASSERT_TRUE(rewriteReference(at, at + 4, change, encoding));
    EXPECT_EQ(encoding, "lba");
    EXPECT_EQ(bytes.substr(0x80C, 8), std::string("\xd0\x07\0\0\x58\x1b\0\0", 8));
    auto* flagged = reinterpret_cast<std::uint8_t*>(&bytes[0x82C]);
    ASSERT_TRUE(rewriteReference(flagged, nullptr, change, encoding));
    EXPECT_EQ(bytes.substr(0x82C, 4), std::string("\xd0\x07\0\x01", 4));
    EXPECT_FALSE(rewriteReference(reinterpret_cast<std::uint8_t*>(&bytes[0x824]), nullptr, change, encoding));
    const FilePlaceChange moveC{1234, 1235, 100, 100, 1, 1};
    ASSERT_TRUE(rewriteReference(reinterpret_cast<std::uint8_t*>(&bytes[0x81C]), nullptr, moveC, encoding));
    EXPECT_EQ(encoding, "msf_bcd");
    EXPECT_EQ(bytes.substr(0x81C, 4), std::string("\x00\x18\x35\x01", 4));  // 1385 frames: 00:18:35
}

}  // namespace
}  // namespace tollivan
