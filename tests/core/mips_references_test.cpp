// refs on images built from words (the assembled programs are in
// tests/mips), and the reading of a PS-X EXE's loaded part: t_addr at 0x18,
// t_size at 0x1C, the data from file offset 0x800 (psx-spx, "PS-X EXE").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mips/program_image.h"
#include "core/mips/references.h"
#include "tests/support/psx_exe_bytes.h"

namespace tollivan::mips {
namespace {

ProgramImage imageOf(const std::vector<std::uint32_t>& words, std::uint32_t loadAddress = 0x80010000) {
    ProgramImage image;
    image.loadAddress = loadAddress;
    image.fileOffset = psxExeHeaderSize;
    for (const std::uint32_t word : words)
        for (int k = 0; k < 4; ++k) image.bytes.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
    return image;
}

std::string littleEndian(std::uint32_t value) {
    std::string bytes;
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>(value >> (8 * k) & 0xFF);
    return bytes;
}

TEST(SegmentFree, KusegKseg0AndKseg1AreOneByteOthersAreThemselves) {
    EXPECT_EQ(segmentFree(0x80012345), 0x00012345u);
    EXPECT_EQ(segmentFree(0xA0012345), 0x00012345u);
    EXPECT_EQ(segmentFree(0x00012345), 0x00012345u);
    EXPECT_EQ(segmentFree(0x9FFFFFFF), 0x1FFFFFFFu);
    EXPECT_EQ(segmentFree(0xBFFFFFFF), 0x1FFFFFFFu);
    EXPECT_EQ(segmentFree(0xC0012345), 0xC0012345u);  // kseg2
    EXPECT_EQ(segmentFree(0x20012345), 0x20012345u);  // kuseg beyond the mirrored 512 MiB
    EXPECT_EQ(segmentFree(0x7FFFFFFF), 0x7FFFFFFFu);
}

TEST(FindReferences, PairsInTheOrderOfTheirSecondHalves) {
    // lui v0, 0x8002; lui v1, 0x8002; addiu v1, v1, -0x8000; addiu v0, v0, -0x8000; jal 0x80018000
    const ProgramImage image = imageOf({0x3C028002, 0x3C038002, 0x24638000, 0x24428000, 0x0C006000});
    const auto found = findReferences(image, 0x80018000);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].address, 0x80010008u);
    EXPECT_EQ(found[0].fileOffset, 0x808u);
    EXPECT_EQ(found[0].kind, "lui+addiu");
    EXPECT_EQ(found[0].reg, 3u);
    EXPECT_EQ(found[0].word, 0x24638000u);
    EXPECT_EQ(found[1].address, 0x8001000Cu);
    EXPECT_EQ(found[1].reg, 2u);
    EXPECT_EQ(found[2].kind, "jal");
    EXPECT_EQ(found[2].reg, std::nullopt);
}

TEST(FindReferences, EndsOfTheImageAndOtherAddresses) {
    // A lui as the last word, a lui of zero, an upper half with no second half.
    // lui zero, 0x8002; addiu v0, zero, -0x8000 | lui at, 0x8002; ori at, at, 0x8000 | lui v0, 0x8002
    const ProgramImage image = imageOf({0x3C008002, 0x24028000, 0x3C018002, 0x34218000, 0x3C028002});
    EXPECT_TRUE(findReferences(image, 0x80018000).empty());
    const auto ori = findReferences(image, 0x80028000);
    ASSERT_EQ(ori.size(), 1u);
    EXPECT_EQ(ori[0].kind, "lui+ori");
    EXPECT_TRUE(findReferences(imageOf({}), 0x80018000).empty());
    // A trailing part of a word is not a word.
    ProgramImage partial = imageOf({0x3C028002});
    partial.bytes.push_back(0x00);
    EXPECT_TRUE(findReferences(partial, 0x80018000).empty());
}

TEST(FindReferences, JumpTargetsComeFromTheRegionOfTheDelaySlot) {
    // j 0x0FFFFFFC's index at 0x8FFFFFF8 goes to 0x8FFFFFFC, at 0x8FFFFFFC to 0x9FFFFFFC.
    const ProgramImage image = imageOf({0x0BFFFFFF, 0x0BFFFFFF}, 0x8FFFFFF8);
    const auto here = findReferences(image, 0x8FFFFFFC);
    ASSERT_EQ(here.size(), 1u);
    EXPECT_EQ(here[0].address, 0x8FFFFFF8u);
    EXPECT_EQ(here[0].kind, "j");
    const auto next = findReferences(image, 0x1FFFFFFC);  // 0x9FFFFFFC's segment-free form
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].address, 0x8FFFFFFCu);
}

TEST(PsxExeImage, TakesTheLoadedPartAsFarAsTheFileHoldsIt) {
    std::string file = testing::psxExeHeader(testing::psxExeIdentifier, 0x80020000, psxExeHeaderSize);
    file.replace(0x1C, 4, littleEndian(0x1000));
    file += littleEndian(0x3C028002) + littleEndian(0x24428000);
    const ProgramImage image = psxExeImage(file, "short.exe");
    EXPECT_EQ(image.loadAddress, 0x80020000u);
    EXPECT_EQ(image.fileOffset, 0x800u);
    ASSERT_EQ(image.wordCount(), 2u);
    EXPECT_EQ(image.word(1), 0x24428000u);

    file.replace(0x1C, 4, littleEndian(4));  // t_size smaller than the file
    EXPECT_EQ(psxExeImage(file, "padded.exe").wordCount(), 1u);
}

TEST(PsxExeImage, RefusesWhatIsNotAPsxExe) {
    const std::string header = testing::psxExeHeader(testing::psxExeIdentifier, 0x80010000, psxExeHeaderSize);
    const auto messageOf = [](const std::string& file) {
        try {
            psxExeImage(file, "GAME.EXE");
        } catch (const ImageError& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(messageOf(header.substr(0, psxExeHeaderSize - 1)),
              "GAME.EXE: shorter than the 2048-byte PS-X EXE header");
    EXPECT_EQ(messageOf(std::string(psxExeHeaderSize, '\0')),
              "GAME.EXE: not a PS-X EXE (no \"PS-X EXE\" identifier)");
    EXPECT_EQ(messageOf(header), "accepted");
}

}  // namespace
}  // namespace tollivan::mips
