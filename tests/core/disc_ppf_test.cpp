// PPF patches read and written: each test builds its patches byte by byte from
// the format's developer notes (ppf.txt for 1.0, PPF2.txt, PPF3.txt), never
// with the code under test.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/disc/ppf.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

// Emits the low `bytes` bytes of value in little-endian order; the char cast keeps only the low
// eight bits of each shift. For example, le(0x15F9D0, 4) gives D0 F9 15 00.
std::string le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// Formats one byte as 0x plus two lowercase hex digits, the way refusal messages name bytes. Going
// through unsigned char keeps a byte such as 0xF0 from sign-extending, so it prints as 0xf0.
std::string hexByte(char value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned char>(value));
    return text;
}

// Pads text with spaces to the 50-byte description field every version carries after its header.
// Callers pass at most 50 characters.
std::string description(const std::string& text) { return text + std::string(50 - text.size(), ' '); }

// PPF2.txt and PPF3.txt: the FILE_ID.DIZ behind the records, its length after it.
std::string diz(const std::string& text, int lengthBytes) {
    // The trailing length counts only the text, not the two markers. For example, diz("x", 2) ends
    // in the bytes 01 00.
    return "@BEGIN_FILE_ID.DIZ" + text + "@END_FILE_ID.DIZ" + le(text.size(), lengthBytes);
}

// Builds 1024 bytes of a fixed pattern (i * 13 + 5, truncated to a char) to serve as the
// validation block. PpfOnAFile copies it into its image at 0x9320, so patches carrying it match
// that file.
const std::string block1024 = [] {
    std::string b;
    for (int i = 0; i < 1024; ++i) b += static_cast<char>(i * 13 + 5);
    return b;
}();

// One expected parse of a patch. blockOffset is compared only when block is non-empty, so rows
// without a block leave it unchecked.
struct ReadCase {
    const char* name;
    std::string bytes;
    int version;
    std::vector<PpfRecord> records;
    bool hasUndo;
    std::string block;
    std::uint64_t blockOffset;
};

TEST(Ppf, ReadsEachVersionAsItsDeveloperNotesLayItOut) {
    // A hex escape is split from the letters after it ("\x02" "ab") so the letters are not read as
    // more hex digits. In the 1.0 row the second record has count 0, then byte FF and repeat 0x10,
    // which reads back as sixteen FF bytes. In the 3.0 rows each record is an 8-byte offset, a
    // count, the new bytes and then as many undo bytes. A trailing DIZ must not be read as a
    // record.
    const std::vector<ReadCase> table = {
        // ppf.txt: offset, count, data; a count of 0 is a byte and its repeats.
        {"1.0", "PPF10" + std::string(1, '\0') + description("one") + le(0x15F9D0, 4) + "\x03\x01\x02\x03" +
                    le(0x20, 4) + std::string("\x00\xFF\x10", 3),
         1, {{0x15F9D0, "\x01\x02\x03", ""}, {0x20, std::string(16, '\xFF'), ""}}, false, "", 0x9320},
        {"2.0 with a FILE_ID.DIZ", "PPF20\x01" + description("two") + le(123456, 4) + block1024 + le(0x9400, 4) +
                                       "\x02" "ab" + diz("GAME FIX v1", 4),
         2, {{0x9400, "ab", ""}}, false, block1024, 0x9320},
        {"3.0 BIN, block, undo", "PPF30\x02" + description("three") + std::string("\x00\x01\x01\x00", 4) + block1024 +
                                     le(0x123456789aULL, 8) + "\x02" "XYxy" + le(7, 8) + "\x01" "Zz",
         3, {{0x123456789aULL, "XY", "xy"}, {7, "Z", "z"}}, true, block1024, 0x9320},
        {"3.0 GI, no block, a DIZ", "PPF30\x02" + description("gi") + std::string("\x01\x00\x00\x00", 4) + le(5, 8) +
                                        "\x03" "abc" + diz("x", 2),
         3, {{5, "abc", ""}}, false, "", 0x80A0},
    };
    // Each failure streams the row name and record index. The ASSERT on the record count stops the
    // loop before it indexes past a short result.
    for (const ReadCase& c : table) {
        const PpfPatch patch = readPpf(c.bytes);
        EXPECT_EQ(patch.version, c.version) << c.name;
        EXPECT_EQ(patch.hasUndo, c.hasUndo) << c.name;
        EXPECT_EQ(patch.block, c.block) << c.name;
        if (!c.block.empty()) {
            EXPECT_EQ(patch.blockOffset, c.blockOffset) << c.name;
        }
        ASSERT_EQ(patch.records.size(), c.records.size()) << c.name;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(patch.records[i].offset, c.records[i].offset) << c.name << " " << i;
            EXPECT_EQ(patch.records[i].bytes, c.records[i].bytes) << c.name << " " << i;
            EXPECT_EQ(patch.records[i].undo, c.records[i].undo) << c.name << " " << i;
        }
    }
    // Trailing spaces of the padded description are dropped, so "two  " reads back as "two". A 2.0
    // patch with no records after its block still reads.
    EXPECT_EQ(readPpf("PPF20\x01" + description("two  ") + le(1, 4) + block1024).description, "two");
    // In 2.0 the four bytes after the description hold the image size, which readPpf exposes
    // through a dereferenceable imageSize.
    EXPECT_EQ(*readPpf("PPF20\x01" + description("two") + le(123456, 4) + block1024).imageSize, 123456u);
}

TEST(Ppf, RefusesWhatIsNoPatch) {
    // Each row pairs malformed bytes with a fragment the DiscError message must contain. The rows
    // cover a wrong magic, encoding byte 1 under PPF30, image type 2, a block flag with only five
    // bytes of block, a count of 5 with three bytes left, and a 1.0 offset cut to three bytes.
    const std::vector<std::pair<std::string, const char*>> table = {
        {"IPS" + std::string(80, '\0'), "not a PPF patch"},
        {"PPF30\x01" + description("") + std::string(4, '\0'), "encoding method 1, not 2"},
        {"PPF30\x02" + description("") + std::string("\x02\x00\x00\x00", 4), "image type 2"},
        {"PPF30\x02" + description("") + std::string("\x00\x01\x00\x00", 4) + "short", "validation block"},
        {"PPF30\x02" + description("") + std::string(4, '\0') + le(0, 8) + "\x05" "abc", "cut short in a record"},
        {"PPF10" + std::string(1, '\0') + description("") + le(0, 3), "cut short in a record"},
    };
    // If readPpf returns, ADD_FAILURE records the row as wrongly accepted. An exception other than
    // DiscError escapes the loop and fails the test.
    for (const auto& [bytes, message] : table) {
        try {
            readPpf(bytes);
            ADD_FAILURE() << "read " << message;
        } catch (const DiscError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// The written header sets image type 0, the block flag from the non-empty block and the undo flag
// from hasUndo. The offset 0x100000000 needs all eight offset bytes.
TEST(Ppf, WritesThreePointOhAsItsDeveloperNotesLayItOut) {
    PpfPatch patch;
    patch.description = "a fix";
    patch.block = block1024;
    patch.hasUndo = true;
    patch.records = {{0x9330, "NEW", "old"}, {0x100000000ULL, "\x01", "\x02"}};
    EXPECT_EQ(writePpf3(patch), "PPF30\x02" + description("a fix") + std::string("\x00\x01\x01\x00", 4) + block1024 +
                                    le(0x9330, 8) + "\x03" "NEWold" + le(0x100000000ULL, 8) + "\x01\x01\x02");
}

// ppfRecordsOf compares each RangeWrite's bytes with its expected bytes, adding the write's base
// offset of 1000. The run at 2..4 becomes one record at 1002 with undo "aaa". The 300-byte run
// splits at 255 bytes, so the second record starts at 1300 + 255 = 1555 and holds the 45 bytes
// left.
TEST(Ppf, RecordsHoldTheChangedBytesOnlyAtMost255APiece) {
    std::string expected(600, 'a'), bytes = expected;
    bytes.replace(2, 3, "XYZ");       // one run
    bytes.replace(300, 300, std::string(300, 'b'));  // two records: 255 + 45
    const std::vector<PpfRecord> records = ppfRecordsOf({RangeWrite{"x.bin", 1000, bytes, expected}});
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].offset, 1002u);
    EXPECT_EQ(records[0].bytes, "XYZ");
    EXPECT_EQ(records[0].undo, "aaa");
    EXPECT_EQ(records[1].offset, 1300u);
    EXPECT_EQ(records[1].bytes.size(), 255u);
    EXPECT_EQ(records[2].offset, 1555u);
    EXPECT_EQ(records[2].bytes.size(), 45u);
}

class PpfOnAFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Byte values cycle 0..250, so image.substr gives each record's undo data. The block sits
        // at 0x9320 and ends at 0x9720, inside the 0x9800-byte image.
        for (int i = 0; i < 0x9800; ++i) image += static_cast<char>(i % 251);
        image.replace(0x9320, 1024, block1024);
        path = (folder.path() / "game.bin").string();
        testing::writeBytes(path, image);
    }
    // Builds a PPF3 patch with image type 0, the block flag set only when block is non-empty, the
    // undo flag and a zero byte. The block and the raw records follow, with no DIZ.
    std::string three(const std::string& block, bool undo, const std::string& records) {
        return "PPF30\x02" + description("") + std::string(1, '\0') + std::string(1, block.empty() ? '\0' : '\1') +
               std::string(1, undo ? '\1' : '\0') + std::string(1, '\0') + block + records;
    }
    testing::TempFolder folder{"ppf"};
    std::string image, path, reason;
    RealDiscFiles files;
};

TEST_F(PpfOnAFile, ChecksTheBlockAppliesAndUndoesEvenInsideTheBlock) {
    // The second record changes a byte of the block itself.
    const PpfPatch patch = readPpf(three(block1024, true, le(0x10, 8) + "\x02" "AB" + image.substr(0x10, 2) +
                                                              le(0x9321, 8) + "\x01" "C" + image.substr(0x9321, 1)));
    // Planning reads the open file; the handle is released before writeJournaled writes
    // plan.writes through files.
    std::unique_ptr<DiscFile> file = files.open(path, true, reason);
    PpfPlan plan = planPpf(patch, *file, path, false);
    file.reset();
    writeJournaled(plan.writes, files);
    std::string after = image;
    after.replace(0x10, 2, "AB");
    after[0x9321] = 'C';
    EXPECT_EQ(testing::readBytes(path), after);
    // Applied again: the block is no longer the original's.
    file = files.open(path, true, reason);
    // The second record turned the byte at 0x9321 into 'C', so the block no longer matches and
    // applying again throws. Undoing still succeeds over the patched block.
    EXPECT_THROW(planPpf(patch, *file, path, false), DiscError);
    plan = planPpf(patch, *file, path, true);
    file.reset();
    writeJournaled(plan.writes, files);
    EXPECT_EQ(testing::readBytes(path), image);
    // Undone again: the block is the original's, not the patched one.
    file = files.open(path, true, reason);
    // After the undo the block is back to the original, and undoing a second time is refused.
    EXPECT_THROW(planPpf(patch, *file, path, true), DiscError);
}

TEST_F(PpfOnAFile, RefusesAnotherImageUndoWithoutUndoDataAndRecordsPastTheEnd) {
    std::string otherBlock = block1024;
    otherBlock[1000] ^= 1;
    // The rows are another image (one bit of the block flipped at 1000), undo without undo data in
    // 3.0, undo of a 2.0 patch, and a two-byte record at size - 1 that runs one byte past the end.
    const std::vector<std::pair<std::string, bool>> table = {
        {three(otherBlock, true, le(0, 8) + "\x01" "A" + image.substr(0, 1)), false},
        {three("", false, le(0, 8) + "\x01" "A"), true},
        {"PPF20\x01" + description("") + le(image.size(), 4) + block1024 + le(0, 4) + "\x01" "A", true},
        {three("", false, le(image.size() - 1, 8) + "\x02" "AB"), false},
    };
    for (const auto& [bytes, undo] : table) {
        std::unique_ptr<DiscFile> file = files.open(path, true, reason);
        // The magic and the undo flag are streamed to tell the rows apart.
        EXPECT_THROW(planPpf(readPpf(bytes), *file, path, undo), DiscError) << bytes.substr(0, 5) << undo;
    }
    // A 2.0 patch of a file of another size applies, with a warning.
    std::unique_ptr<DiscFile> file = files.open(path, true, reason);
    // The 2.0 patch records a 12-byte image while the file is 0x9800 bytes, which yields only a
    // warning.
    const PpfPlan plan =
        planPpf(readPpf("PPF20\x01" + description("") + le(12, 4) + block1024 + le(0, 4) + "\x01" "A"), *file, path, false);
    EXPECT_NE(plan.warning.find("made from a file of 12 bytes"), std::string::npos) << plan.warning;
    // Planning alone writes nothing, so the file is unchanged.
    EXPECT_EQ(testing::readBytes(path), image);
}

// A patch with undo data applies only where the file holds that undo data
// and is taken back only where the file holds its new bytes; one without is
// refused when the file holds its new bytes everywhere. The refusal names
// the first byte that differs and writes nothing; force writes anyway.
TEST_F(PpfOnAFile, AppliesAndUndoesOnlyOverTheBytesItExpects) {
    // Plans and writes the patch, returning the plan's warning; force defaults to false.
    const auto apply = [&](const std::string& bytes, bool undo, bool force = false) {
        std::unique_ptr<DiscFile> file = files.open(path, true, reason);
        const PpfPlan plan = planPpf(readPpf(bytes), *file, path, undo, force);
        file.reset();
        writeJournaled(plan.writes, files);
        return plan.warning;
    };
    // Returns the refusal message, or "applied" when planning does not throw; it never writes.
    const auto refusal = [&](const std::string& bytes, bool undo) {
        std::unique_ptr<DiscFile> file = files.open(path, true, reason);
        try {
            planPpf(readPpf(bytes), *file, path, undo);
        } catch (const DiscError& e) {
            return std::string(e.what());
        }
        return std::string("applied");
    };
    // a and b share their offset and undo data but differ in new bytes; plain carries no undo
    // data.
    const std::string a = three("", true, le(0x10, 8) + "\x02" "AB" + image.substr(0x10, 2));
    const std::string b = three("", true, le(0x10, 8) + "\x02" "XY" + image.substr(0x10, 2));
    const std::string plain = three("", false, le(0x10, 8) + "\x02" "AB");
    // Two records over the same byte: the second's undo data is what the first wrote.
    const std::string overlapping =
        three("", true, le(0x20, 8) + "\x02" "PQ" + image.substr(0x20, 2) + le(0x21, 8) + "\x02" "RS" + "Q" + image.substr(0x22, 1));
    std::string withB = image;
    withB.replace(0x10, 2, "XY");

    // The file now holds XY (0x58 0x59) at 0x10.
    apply(b, false);
    // Undoing a expects its new bytes AB, but 0x58 sits where 0x41 should be.
    EXPECT_NE(refusal(a, true).find("at 0x10 " + path + " holds 0x58, not 0x41 as the patch's new bytes say"),
              std::string::npos) << refusal(a, true);
    EXPECT_NE(refusal(a, false).find("at 0x10 " + path + " holds 0x58, not " + hexByte(image[0x10]) +
                                     " as the patch's undo data says (the byte it replaces): the patch was made from "
                                     "another image, or another patch changed it; nothing written (--force"),
              std::string::npos) << refusal(a, false);
    // b's new bytes are in place at every record, so applying it again is refused.
    EXPECT_NE(refusal(b, false).find("already holds the patch's new bytes at every record: it is applied already"),
              std::string::npos) << refusal(b, false);
    // None of the refusals wrote anything.
    EXPECT_EQ(testing::readBytes(path), withB);
    apply(b, true);
    EXPECT_NE(refusal(b, true).find("holds the patch's undo data at every record: it is not applied"), std::string::npos);
    EXPECT_EQ(testing::readBytes(path), image);

    // Without undo data only a second application is caught.
    apply(plain, false);
    // The file holds plain's new bytes at every record, which is the one case caught without undo
    // data.
    EXPECT_NE(refusal(plain, false).find("it is applied already; nothing written"), std::string::npos);
    // a's new bytes are also AB, so it counts as applied; force writes it anyway with a warning.
    EXPECT_NE(apply(a, false, true).find("it is applied already; written anyway (--force)"), std::string::npos);
    apply(a, true);
    EXPECT_EQ(testing::readBytes(path), image);

    // The first byte that differs is named, not the record's start.
    std::string second = image;
    // 0x10 still matches a's undo data, so the mismatch reported is at 0x11.
    second[0x11] ^= 1;
    testing::writeBytes(path, second);
    EXPECT_NE(refusal(a, false).find("at 0x11 "), std::string::npos) << refusal(a, false);
    testing::writeBytes(path, image);

    // PQ goes to 0x20..0x21, then RS to 0x21..0x22, leaving PRS at 0x20..0x22.
    apply(overlapping, false);
    std::string both = image;
    both.replace(0x20, 3, "PRS");
    EXPECT_EQ(testing::readBytes(path), both);
    // Only undoing the second record first (0x21 back to Q) and then the first restores the image.
    // The other order would leave Q at 0x21.
    apply(overlapping, true);
    EXPECT_EQ(testing::readBytes(path), image);
}

}  // namespace
}  // namespace tollivan
