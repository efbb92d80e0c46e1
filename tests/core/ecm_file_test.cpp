// ECM files: made by the tests' encoder (tests/support/ecm_encoder.h) from
// generated images and read back whole; hand-made records of each type; a
// damaged file and damaged records.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/disc/disc_image.h"
#include "core/disc/ecm_file.h"
#include "core/disc/image_check.h"
#include "core/disc/iso9660.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/ecm_encoder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::ecmEncode;
using testing::ecmEnd;
using testing::ecmTypeCount;

// An ECM file's bytes as a DiscFile.
class Bytes : public DiscFile {
public:
    explicit Bytes(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
        std::memcpy(buffer, bytes_.data() + offset, count);
        return true;
    }
    bool writeAt(std::uint64_t, const void*, std::size_t) override { return false; }
    bool flush() override { return true; }

private:
    std::string bytes_;
};

std::string decoded(const std::string& ecm) {
    EcmFile file(std::make_shared<Bytes>(ecm), "test.ecm");
    std::string out(static_cast<std::size_t>(file.size()), '\0');
    EXPECT_TRUE(file.readAt(0, &out[0], out.size()));
    return out;
}

std::string psxImage(int mode) {
    testing::IsoBuilder disc;
    disc.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
    disc.file("SLUS_123.45", testing::psxExe(0x80010000, 0x2000, 0x800));
    disc.file("MOVIE.STR", std::string(5000, 'M'), mode == 2);
    return disc.image(2352, mode);
}

TEST(EcmFile, GivesBackTheImagesItWasMadeFrom) {
    for (int mode : {1, 2}) {
        std::string image = psxImage(mode);
        image += std::string(2352, '\x33') + "a tail that is no sector";  // literal bytes, whole and part
        const std::string ecm = ecmEncode(image);
        EXPECT_LT(ecm.size(), image.size() * 9 / 10);  // the codes were left out
        EXPECT_TRUE(decoded(ecm) == image) << mode;
        // Any range, across records.
        EcmFile file(std::make_shared<Bytes>(ecm), "test.ecm");
        for (std::uint64_t at : {0ull, 15ull, 2351ull, 2352ull * 16 + 20, 2352ull * 20 - 3, image.size() - 30ull}) {
            std::string part(30, '\0');
            ASSERT_TRUE(file.readAt(at, &part[0], part.size()));
            EXPECT_EQ(part, image.substr(static_cast<std::size_t>(at), 30)) << at;
        }
        file.startChecking();
        EXPECT_EQ(file.finishChecking(), "");
    }
}

TEST(EcmFile, RebuildsEachTypeOfRecordAsTheFormatSays) {
    // By hand: 5 literal bytes; two Mode 1 sectors (address, data); a Form 1
    // and a Form 2 sector from their subheaders on; 200 literal bytes (a count
    // in two bytes).
    std::string ecm("ECM\0", 4);
    ecmTypeCount(ecm, 0, 4);
    ecm += "hello";
    ecmTypeCount(ecm, 1, 1);
    ecm += std::string("\x00\x02\x00", 3) + std::string(2048, 'a');
    ecm += std::string("\x00\x02\x01", 3) + std::string(2048, 'b');
    ecmTypeCount(ecm, 2, 0);
    ecm += std::string("\x01\x02\x08\x00", 4) + std::string(2048, 'c');
    ecmTypeCount(ecm, 3, 0);
    ecm += std::string("\x01\x02\x20\x00", 4) + std::string(2324, 'd');
    ecmTypeCount(ecm, 0, 199);
    EXPECT_EQ(static_cast<unsigned char>(ecm.back()), 6u);  // 199 >> 5, after 1 1000111 00
    ecm += std::string(200, 'e');
    const std::size_t size = 5 + 2 * 2352 + 2 * 2336 + 200;
    // The end's EDC is that of the image; worked out after decoding it here.
    std::string withoutEnd = ecm;
    ecm += ecmEnd(std::string(size, '\0'));
    EcmFile file(std::make_shared<Bytes>(ecm), "test.ecm");
    ASSERT_EQ(file.size(), size);
    std::string image(size, '\0');
    ASSERT_TRUE(file.readAt(0, &image[0], size));
    EXPECT_EQ(image.substr(0, 5), "hello");
    const std::string sync("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
    for (int k = 0; k < 2; ++k) {
        const std::string sector = image.substr(5 + 2352 * k, 2352);
        EXPECT_EQ(sector.substr(0, 12), sync);
        EXPECT_EQ(sector.substr(12, 4), std::string("\x00\x02", 2) + char(k) + '\x01');
        EXPECT_EQ(sector.substr(16, 2048), std::string(2048, k == 0 ? 'a' : 'b'));
        EXPECT_EQ(sector.substr(0x814, 8), std::string(8, '\0'));
        // Address 00:02:0k: LBA k.
        const SectorExpectation expected{k, 1, true};
        EXPECT_EQ(checkSector(reinterpret_cast<const std::uint8_t*>(sector.data()), expected).problems, 0u) << k;
    }
    for (int k = 0; k < 2; ++k) {
        // A Mode 2 sector from its subheader on, placed at 010h of a whole one.
        std::uint8_t whole[2352] = {};
        std::memcpy(whole + 16, image.data() + 5 + 2 * 2352 + 2336 * k, 2336);
        EXPECT_EQ(std::memcmp(whole + 16, whole + 20, 4), 0);
        EXPECT_EQ(whole[24], k == 0 ? 'c' : 'd');
        const SectorCheck check = checkSector(whole, SectorExpectation{0, 2, false});
        EXPECT_EQ(check.form, k == 0 ? SectorForm::form1 : SectorForm::form2);
        EXPECT_EQ(check.problems, 0u) << k;
        if (k == 1) {
            EXPECT_NE(whole[0x92C] | whole[0x92D] | whole[0x92E] | whole[0x92F], 0);
        }
    }
    EXPECT_EQ(image.substr(size - 200), std::string(200, 'e'));
    // With the right EDC at its end the file checks; with the zeros' it does not.
    file.startChecking();
    EXPECT_NE(file.finishChecking(), "");
    EcmFile right(std::make_shared<Bytes>(withoutEnd + ecmEnd(image)), "test.ecm");
    right.startChecking();
    EXPECT_EQ(right.finishChecking(), "");
}

TEST(EcmFile, DamageIsFoundAndDamagedRecordsRefused) {
    testing::TempFolder folder("ecm");
    const std::string image = psxImage(2);
    std::string ecm = ecmEncode(image);
    // A literal sector whose data was changed (its EDC now wrong), and a
    // byte of a Form 1 sector's data (rebuilt with new codes: only the
    // image's EDC at the end tells).
    std::string damagedImage = image;
    damagedImage[3 * 2352 + 100] ^= 1;
    const std::string path = (folder.path() / "game.bin.ecm").string();
    testing::writeBytes(path, ecm);
    RealDiscFiles files;
    {
        DiscImage read = DiscImage::open(path, files);
        ASSERT_NE(read.container(), nullptr);
        EXPECT_EQ(read.files()[0].name, "game.bin");
        EXPECT_FALSE(read.writeRefusal().empty());
        EXPECT_EQ(IsoVolume(read).bootFile().path, "SLUS_123.45");
        const CheckSummary summary = verifyImage(read, [](const BadSector&) { ADD_FAILURE(); });
        EXPECT_EQ(summary.damage, "");
    }
    std::string flipped = ecm;
    flipped[flipped.size() / 2] ^= 0x10;  // inside some sector's stored data
    testing::writeBytes(path, flipped);
    {
        DiscImage read = DiscImage::open(path, files);
        const CheckSummary summary = verifyImage(read, [](const BadSector&) {});
        EXPECT_NE(summary.damage.find("EDC of the whole image"), std::string::npos) << summary.damage;
    }
    testing::writeBytes(path, ecmEncode(damagedImage));
    {
        DiscImage read = DiscImage::open(path, files);
        std::vector<std::int64_t> bad;
        const CheckSummary summary = verifyImage(read, [&](const BadSector& b) { bad.push_back(b.lba); });
        EXPECT_EQ(bad, std::vector<std::int64_t>{3});
        EXPECT_EQ(summary.damage, "");
    }
    // Records cut short, a count too long, an end mark of another type, bytes after the end.
    std::string longCount("ECM\0", 4);
    longCount += std::string("\xFC\xFF\xFF\xFF\xFF\x01", 6);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {ecm.substr(0, ecm.size() / 2), "past the end of the file"},
        {ecm.substr(0, ecm.size() - 6), "end"},
        {longCount, "too long"},
        {std::string("ECM\0\xFD\xFF\xFF\xFF\x3F", 9) + "abcd", "end mark"},
        {ecm + "x", "after the image's EDC"},
    };
    for (const auto& [bytes, message] : cases) {
        testing::writeBytes(path, bytes);
        try {
            DiscImage::open(path, files);
            ADD_FAILURE() << message;
        } catch (const DiscError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tollivan
