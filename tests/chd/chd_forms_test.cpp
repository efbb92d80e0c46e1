// Mode 2 Form 1 and Form 2 tracks, which a CHD keeps as user data alone
// (MODE2_FORM1, MODE2_FORM2: chdman makes them from a cue's MODE2/2048 and
// MODE2/2324 tracks): read as whole sectors, the same as those of the disc
// the data was taken from when its subheaders tell no more than the form.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/front_end_decoders.h"
#include "core/disc/disc_image.h"
#include "tests/chd/chdman_run.h"
#include "tests/cli/cli_run.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing::shellWord;

// Track 2's sector count; the first test adds it to track 1's count to check that every sector of
// the disc was compared.
constexpr std::size_t formTwoSectors = 30;

// A Form 2 sector at `lba` (psx-spx "CDROM Sector Encoding"): sync, header
// in BCD, subheader 00 00 20 00 twice (submode: Form 2), data, EDC.
std::string formTwoSector(std::size_t lba, const std::string& data) {
    // Packs a value below 100 into two decimal digits, one per nibble: 59 becomes 0x59. Larger
    // values would spill into the high nibble.
    auto bcd = [](std::size_t v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); };
    std::uint8_t raw[2352] = {};
    // Bytes 0 and 11 stay zero, and bytes 1 to 10 become 0xFF, giving the 12-byte sync pattern.
    std::memset(raw + 1, 0xFF, 10);
    // The header counts from the 150-frame (two-second) lead-in. For example, lba 40 gives 190
    // frames, so minute 0, second 2, frame 40, written as 0x00 0x02 0x40.
    const std::size_t frames = lba + 150;
    // Byte 15 is the mode byte, set to 2.
    raw[12] = bcd(frames / 4500), raw[13] = bcd(frames / 75 % 60), raw[14] = bcd(frames % 75), raw[15] = 2;
    // The subheader occupies bytes 16 to 23 as two copies of four bytes. Only the submode byte of
    // each copy (18 and 22) is set, to 0x20; the other six bytes stay zero.
    raw[18] = raw[22] = 0x20;
    // The user data runs from offset 24 for 2324 bytes, so `data` must hold at least that many.
    // The byte at 0x92C (2348) begins the four bytes after it.
    std::memcpy(raw + 24, data.data(), 2324);
    raw[0x92C] = 1;  // an EDC, not "none"
    // The codes are written last, over a sector whose header, subheader and data are already in
    // place.
    writeSectorCodes(raw, SectorForm::form2);
    return std::string(reinterpret_cast<char*>(raw), 2352);
}

// The disc: track 1 a PSX volume of Form 1 sectors alone (subheader 00 00
// 08 00), track 2 Form 2 sectors, its first two a pregap in its file; as
// whole sectors in ref/, and as the user data chdman is given in in/, each
// file named as the CHD's tracks are.
struct FormsDisc {
    // Both tracks are held as runs of 2352-byte sectors, the layout written to ref/.
    std::string track1, track2;  // whole sectors
    // Also track 2's first LBA, since track 1 starts at LBA 0.
    std::size_t track1Sectors = 0;
};

// Track 2's headers carry addresses that continue from track 1's length. That way each Form 2
// sector's header agrees with its LBA on the whole disc, including the two pregap sectors that
// cueOf places before INDEX 01.
FormsDisc formsDisc() {
    testing::IsoBuilder disc;
    disc.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n");
    disc.file("SLUS_123.45", testing::psxExe(0x80010000, 0x3000, 0x1000));
    disc.dir("DATA");
    disc.file("DATA/LEVEL1.DAT", testing::noise(9000, 1));
    FormsDisc out;
    out.track1 = disc.image(2352, 2);
    out.track1Sectors = out.track1.size() / 2352;
    // Each sector gets its own noise seed, 10 + i.
    for (std::size_t i = 0; i < formTwoSectors; ++i)
        out.track2 += formTwoSector(out.track1Sectors + i, testing::noise(2324, 10 + static_cast<unsigned>(i)));
    return out;
}

// Cuts `size` bytes from offset 24 of each 2352-byte sector, skipping sync, header and subheader.
// For example, three sectors with size 2048 give 6144 bytes. Any tail shorter than 2352 bytes
// still yields whatever substr finds there.
std::string userData(const std::string& sectors, std::size_t size) {
    std::string out;
    for (std::size_t at = 0; at < sectors.size(); at += 2352) out += sectors.substr(at + 24, size);
    return out;
}

// The same names are used in ref/ and in/, and the tests compare them with the file names the CHD
// reader reports.
const char* const trackNames[] = {"forms (Track 1).bin", "forms (Track 2).bin"};

// Track 2 has INDEX 00 at 00:00:00 and INDEX 01 at 00:00:02, so its file begins with a two-sector
// pregap. The convert test reuses this text as the expected sheet.
std::string cueOf(const char* type1, const char* type2) {
    return std::string("FILE \"") + trackNames[0] + "\" BINARY\r\n  TRACK 01 " + type1 + "\r\n    INDEX 01 00:00:00\r\n" +
           "FILE \"" + trackNames[1] + "\" BINARY\r\n  TRACK 02 " + type2 +
           "\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:00:02\r\n";
}

// The reference cue and the CHDs are opened with the same options, so the only difference between
// them is the image format.
DiscImage open(const std::string& path) {
    RealDiscFiles files;
    ImageOptions options;
    options.decoders = &frontEndDecoders();
    return DiscImage::open(path, files, options);
}

// All the test cases share one TempFolder, made once by SetUpTestSuite and deleted by
// TearDownTestSuite; chdOf and refCue build paths inside it.
class ChdForms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new testing::TempFolder("chd-forms");
        const fs::path root = folder->path();
        fs::create_directories(root / "ref");
        fs::create_directories(root / "in");
        const FormsDisc disc = formsDisc();
        testing::writeBytes((root / "ref" / trackNames[0]).string(), disc.track1);
        testing::writeBytes((root / "ref" / trackNames[1]).string(), disc.track2);
        // ref/ is read as MODE2/2352 whole sectors, while in/ below holds only user data under
        // MODE2/2048 and MODE2/2324 for chdman.
        testing::writeBytes((root / "ref" / "forms.cue").string(), cueOf("MODE2/2352", "MODE2/2352"));
        testing::writeBytes((root / "in" / trackNames[0]).string(), userData(disc.track1, 2048));
        testing::writeBytes((root / "in" / trackNames[1]).string(), userData(disc.track2, 2324));
        testing::writeBytes((root / "in" / "forms.cue").string(), cueOf("MODE2/2048", "MODE2/2324"));
        // Two CHDs are made from the same in/ sheet: one with chdman's default compression, one
        // with "-c none".
        for (const char* codec : {"default", "none"}) {
            fs::create_directories(root / codec);
            // "default" adds no -c option at all.
            const std::string compression = std::string(codec) == "default" ? "" : std::string(" -c ") + codec;
            // An ASSERT in this static function returns from it on failure, so a failing first
            // codec leaves the second CHD unmade.
            ASSERT_TRUE(testing::chdman("createcd -i " + shellWord(root / "in" / "forms.cue") + " -o " +
                                        shellWord(root / codec / "forms.chd") + compression));
        }
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static std::string chdOf(const char* codec) { return (folder->path() / codec / "forms.chd").string(); }
    static std::string refCue() { return (folder->path() / "ref" / "forms.cue").string(); }
    static testing::TempFolder* folder;
};

// The folder pointer is null outside the suite's setup and teardown.
testing::TempFolder* ChdForms::folder = nullptr;

// Each sector must match the reference disc in full, and its data region must match chdman's own
// extraction.
TEST_F(ChdForms, EverySectorIsTheDiscsAndItsDataChdmansOwn) {
    DiscImage ref = open(refCue());
    for (const char* codec : {"default", "none"}) {
        SCOPED_TRACE(codec);
        // What chdman's own reader gives back: the user data, as MODE2/2048 and MODE2/2324.
        const fs::path out = folder->path() / ("extract-" + std::string(codec));
        fs::create_directories(out);
        // chdman's extraction writes x.cue and one "x (Track n).bin" per track, which are read
        // below.
        ASSERT_TRUE(testing::chdman("extractcd -sb -i " + shellWord(chdOf(codec)) + " -o " + shellWord(out / "x.cue")));
        const std::string cue = testing::readBytes((out / "x.cue").string());
        EXPECT_NE(cue.find("TRACK 01 MODE2/2048"), std::string::npos) << cue;
        EXPECT_NE(cue.find("TRACK 02 MODE2/2324"), std::string::npos) << cue;
        const std::string extracted[] = {testing::readBytes((out / "x (Track 1).bin").string()),
                                         testing::readBytes((out / "x (Track 2).bin").string())};

        DiscImage chd = open(chdOf(codec));
        // Exactly two extents are expected, one per track, so the loop below can index both images
        // by e.
        ASSERT_EQ(chd.extents().size(), 2u);
        std::int64_t sectors = 0;
        for (std::size_t e = 0; e < 2; ++e) {
            const ImageExtent &a = ref.extents()[e], &b = chd.extents()[e];
            EXPECT_EQ(a.firstLba, b.firstLba);
            EXPECT_EQ(a.count, b.count);
            // Both tracks read as mode2Raw, even though the CHD stores only user data.
            EXPECT_EQ(b.type, TrackType::mode2Raw);
            EXPECT_EQ(chd.files()[b.file].name, trackNames[e]);
            // 2048 matches track 1's Form 1 user data and 2324 matches track 2's Form 2, the same
            // sizes userData cut for in/.
            const std::uint32_t size = e == 0 ? 2048 : 2324;
            // For example, track 2's 30 sectors at 2324 bytes give an extracted file of 69720
            // bytes.
            ASSERT_EQ(extracted[e].size(), static_cast<std::size_t>(b.count) * size);
            for (std::int64_t lba = b.firstLba; lba < b.firstLba + b.count; ++lba, ++sectors) {
                SectorRead x, y;
                ref.readSector(lba, x);
                chd.readSector(lba, y);
                // All 2352 bytes (sync, header, subheader, data and codes) must equal the
                // reference sector, so the reader must have rebuilt everything the CHD does not
                // hold.
                ASSERT_EQ(std::memcmp(x.bytes, y.bytes, 2352), 0) << "LBA " << lba;
                ASSERT_EQ(y.dataSize, size) << "LBA " << lba;
                // dataStart and dataSize locate the user data, which must equal chdman's bytes at
                // (lba - firstLba) * size in that track's file.
                ASSERT_TRUE(std::memcmp(y.bytes + y.dataStart, extracted[e].data() + (lba - b.firstLba) * size, size) == 0)
                    << "LBA " << lba;
            }
        }
        // `sectors` was incremented once per compared sector across both tracks; formsDisc() is
        // called again only for track 1's length.
        EXPECT_EQ(sectors, static_cast<std::int64_t>(formsDisc().track1Sectors + formTwoSectors));
    }
}

TEST_F(ChdForms, CommandsAnswerAsForTheDisc) {
    // Track 2's first LBA. track2 + 3 is past its two pregap sectors, the second sector after
    // INDEX 01.
    const std::int64_t track2 = static_cast<std::int64_t>(formsDisc().track1Sectors);
    // An empty third word marks where the image path goes. Commands without one get the path
    // inserted right after "image <command>".
    const std::vector<std::vector<std::string>> commands = {
        {"image", "ls"},
        {"image", "locate", "", "80010000", "80012345"},
        {"image", "at", "", "--lba", "20"},
        {"image", "at", "", "--lba", std::to_string(track2 + 3)},
        {"image", "at", "", "--bin", trackNames[1], "4000"},
        {"image", "verify"},
    };
    for (const char* codec : {"default", "none"}) {
        for (const std::vector<std::string>& args : commands) {
            SCOPED_TRACE(std::string(codec) + " " + args[1]);
            std::vector<std::string> fromRef = args, fromChd = args;
            // For example, {"image","at","","--lba","20"} gets its "" replaced, while
            // {"image","ls"} becomes {"image","ls",path}.
            const std::size_t at = args.size() > 2 && args[2].empty() ? 2 : 0;
            if (at != 0) fromRef[2] = refCue(), fromChd[2] = chdOf(codec);
            else fromRef.insert(fromRef.begin() + 2, refCue()), fromChd.insert(fromChd.begin() + 2, chdOf(codec));
            const auto a = testing::runCli(fromRef), b = testing::runCli(fromChd);
            // The CHD run must succeed, give the same status and stdout as the cue, and print
            // something, so an empty-against-empty match cannot pass.
            EXPECT_EQ(b.status, 0) << b.err;
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.out, b.out);
            EXPECT_FALSE(b.out.empty());
        }
    }
}

TEST_F(ChdForms, ConvertWritesTheWholeSectorsAndSaysTheyWereRebuilt) {
    const fs::path out = folder->path() / "converted";
    fs::create_directories(out);
    // Only the default-codec CHD is converted. Its bins must equal the ref/ files byte for byte,
    // whole sectors included.
    const auto run = testing::runCli({"image", "convert", chdOf("default"), (out / "forms.cue").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : trackNames)
        EXPECT_TRUE(testing::readBytes((out / name).string()) ==
                    testing::readBytes((folder->path() / "ref" / name).string()))
            << name;
    const std::string cue = testing::readBytes((out / "forms.cue").string());
    // convert prefixes one REM line per track, naming what was rebuilt. The submode values 08h and
    // 20h match the Form 1 and Form 2 subheaders the disc was built with.
    const std::string remarks =
        "REM Track 1: the CHD held MODE2_FORM1 user data only; sync, header, subheader (submode 08h) and EDC/ECC "
        "were rebuilt\r\n"
        "REM Track 2: the CHD held MODE2_FORM2 user data only; sync, header, subheader (submode 20h) and EDC/ECC "
        "were rebuilt\r\n";
    // After the remarks, the sheet must be the reference cue exactly, with both tracks as
    // MODE2/2352.
    EXPECT_EQ(cue, remarks + cueOf("MODE2/2352", "MODE2/2352"));
    // The sheet written is read as the disc.
    const auto a = testing::runCli({"image", "verify", refCue()});
    // Verify must give the same report for the written sheet as for the reference.
    const auto b = testing::runCli({"image", "verify", (out / "forms.cue").string()});
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
}

}  // namespace
}  // namespace tollivan
