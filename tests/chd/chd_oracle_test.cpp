// CHD files made at test time by an independent encoder, chdman (pinned in
// web/tests/package-lock.json), from discs made here: what Tollivan reads
// from each must be what it reads from the .cue and .bin files they were
// made from, sector for sector and line for line.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/front_end_decoders.h"
#include "core/disc/disc_image.h"
#include "tests/cli/cli_run.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing::runCli;

// One disc as .cue and .bin files: its name, and the files by name.
struct SourceDisc {
    // The disc's name without extension; the cue is stem + ".cue" and each CHD is stem + ".chd".
    std::string stem;
    std::map<std::string, std::string> files;  // the cue among them, as stem.cue
};

// mt19937 with a fixed seed yields the same bytes on every call. This matters because
// sourceDiscs() is rebuilt in each test and compared with files written in SetUpTestSuite. Each
// char keeps the low 8 bits of a 32-bit draw.
std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Builds the same disc every time. It serves as the mode2 disc, as track 1 of multi, and as the
// base of the child CHD.
testing::IsoBuilder psxDisc() {
    testing::IsoBuilder disc;
    disc.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n");
    disc.file("SLUS_123.45", testing::psxExe(0x80010000, 0x3000, 0x1000));
    disc.dir("DATA");
    disc.file("DATA/LEVEL1.DAT", noise(9000, 1));
    disc.file("DATA/MOVIE.STR", noise(7000, 2), true);
    return disc;
}

// Three discs: a single Mode 2 track, a single Mode 1 track, and a Mode 2 track followed by two
// audio tracks, each track in its own file.
std::vector<SourceDisc> sourceDiscs() {
    std::vector<SourceDisc> discs;
    {
        SourceDisc mode2{"mode2", {}};
        mode2.files["mode2.bin"] = psxDisc().image(2352, 2);
        mode2.files["mode2.cue"] = "FILE \"mode2.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
        discs.push_back(mode2);
    }
    {
        SourceDisc mode1{"mode1", {}};
        testing::IsoBuilder disc;
        disc.file("README.TXT", noise(60000, 3));
        // 20000 zero bytes give the encoders runs of all-zero sectors.
        disc.file("ZERO.DAT", std::string(20000, '\0'));
        mode1.files["mode1.bin"] = disc.image(2352, 1);
        mode1.files["mode1.cue"] = "FILE \"mode1.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n";
        discs.push_back(mode1);
    }
    {
        // A data track, then two audio tracks whose pregaps (INDEX 00) are
        // in their files; 13 and 45 sectors: neither a whole number of 4.
        SourceDisc multi{"multi", {}};
        multi.files["multi (Track 1).bin"] = psxDisc().image(2352, 2);
        multi.files["multi (Track 2).bin"] = noise(13 * 2352, 4);
        multi.files["multi (Track 3).bin"] = noise(45 * 2352, 5);
        // INDEX 01 at 00:00:05 leaves 5 of track 2's 13 sectors as pregap; 00:00:30 leaves 30 of
        // track 3's 45.
        multi.files["multi.cue"] =
            "FILE \"multi (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
            "FILE \"multi (Track 2).bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:00:05\r\n"
            "FILE \"multi (Track 3).bin\" BINARY\r\n  TRACK 03 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:00:30\r\n";
        discs.push_back(multi);
    }
    return discs;
}

// Every disc is encoded once per entry. "default" passes no -c; each other entry is passed to
// chdman as -c <name>.
const char* const codecs[] = {"default", "none", "cdzl", "cdlz", "cdzs", "cdfl"};

// Single quotes make a path containing spaces reach the shell as one word.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The sources in source/, and each disc as CHD in <codec>/, made once.
class ChdOracle : public ::testing::Test {
protected:
    // For each disc, the sources are written to source/, then one CHD is made per codec. chdman's
    // output is discarded, so only its exit status is checked.
    static void SetUpTestSuite() {
        folder = new testing::TempFolder("chd-oracle");
        for (const SourceDisc& disc : sourceDiscs()) {
            fs::create_directories(folder->path() / "source");
            for (const auto& [name, bytes] : disc.files) testing::writeBytes((folder->path() / "source" / name).string(), bytes);
            for (const char* codec : codecs) {
                fs::create_directories(folder->path() / codec);
                const fs::path chd = folder->path() / codec / (disc.stem + ".chd");
                // TOLLIVAN_CHDMAN supplies the chdman command line that starts each invocation.
                const std::string command = std::string(TOLLIVAN_CHDMAN) + " createcd -i " +
                                            quoted(folder->path() / "source" / (disc.stem + ".cue")) + " -o " + quoted(chd) +
                                            (std::string(codec) == "default" ? std::string() : std::string(" -c ") + codec) +
                                            " >/dev/null 2>&1";
                // An ASSERT here returns from setup, leaving later discs and codecs unmade.
                ASSERT_EQ(std::system(command.c_str()), 0) << command;
                // The encoder's own reader accepts what it wrote.
                const std::string verify = std::string(TOLLIVAN_CHDMAN) + " verify -i " + quoted(chd) + " >/dev/null 2>&1";
                // The CHD must also pass chdman's own verify before Tollivan's reader is compared
                // with the cue.
                ASSERT_EQ(std::system(verify.c_str()), 0) << verify;
            }
        }
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static std::string cueOf(const std::string& stem) { return (folder->path() / "source" / (stem + ".cue")).string(); }
    static std::string chdOf(const std::string& codec, const std::string& stem) {
        return (folder->path() / codec / (stem + ".chd")).string();
    }
    static DiscImage open(const std::string& path) {
        RealDiscFiles files;
        ImageOptions options;
        options.decoders = &frontEndDecoders();
        return DiscImage::open(path, files, options);
    }

    static testing::TempFolder* folder;
};

testing::TempFolder* ChdOracle::folder = nullptr;

TEST_F(ChdOracle, EverySectorIsTheSourcesOnTheSameLayout) {
    for (const SourceDisc& disc : sourceDiscs()) {
        RealDiscFiles files;
        DiscImage cue = open(cueOf(disc.stem));
        for (const char* codec : codecs) {
            SCOPED_TRACE(disc.stem + " " + codec);
            DiscImage chd = open(chdOf(codec, disc.stem));
            // The extent lists must agree in length before they are compared index by index.
            ASSERT_EQ(chd.extents().size(), cue.extents().size());
            for (std::size_t e = 0; e < cue.extents().size(); ++e) {
                const ImageExtent &a = cue.extents()[e], &b = chd.extents()[e];
                EXPECT_EQ(a.firstLba, b.firstLba);
                EXPECT_EQ(a.count, b.count);
                EXPECT_EQ(a.type, b.type);
                EXPECT_EQ(a.track, b.track);
                EXPECT_EQ(a.byteStart, b.byteStart);
                EXPECT_EQ(cue.files()[a.file].name, chd.files()[b.file].name);
                for (std::int64_t lba = a.firstLba; lba < a.firstLba + a.count; ++lba) {
                    SectorRead x, y;
                    cue.readSector(lba, x);
                    chd.readSector(lba, y);
                    // The whole bytes buffer of each SectorRead is compared, not just a sector's
                    // data region.
                    ASSERT_EQ(std::string(reinterpret_cast<char*>(x.bytes), sizeof x.bytes),
                              std::string(reinterpret_cast<char*>(y.bytes), sizeof y.bytes))
                        << "LBA " << lba;
                }
            }
            // Gaps are compared only by count.
            EXPECT_EQ(chd.gaps().size(), cue.gaps().size());
        }
    }
}

TEST_F(ChdOracle, LsLocateAndAtGiveTheCuesLines) {
    for (const char* stem : {"mode2", "multi"}) {
        for (const char* codec : codecs) {
            SCOPED_TRACE(std::string(stem) + " " + codec);
            const std::string cue = cueOf(stem), chd = chdOf(codec, stem);
            // Lines of the files, sectors of each track, a sector past the
            // end: the same answers, refusals alike but for the image's name.
            const std::vector<std::vector<std::string>> commands = {
                {"image", "ls"},
                {"image", "locate", "", "80010000", "80012345", "80012fff"},
                {"image", "locate", "", "--file", "DATA/MOVIE.STR", "--load", "80100000", "80100000", "80101000"},
                {"image", "at", "", "--lba", "25", "--byte", "7ff"},
                {"image", "at", "", "a2b3"},
                {"image", "at", "", "--lba", "40"},
                {"image", "at", "", "--lba", "90"},
                {"image", "at", "", "--bin", "multi (Track 3).bin", "4000"},
                {"image", "verify"},
            };
            // args is taken by value; the two copies below get the path in its place.
            for (std::vector<std::string> args : commands) {
                std::vector<std::string> fromCue = args, fromChd = args;
                // The same placement rule as the forms test: replace a "" third word, otherwise
                // insert the path as the third word.
                if (args.size() > 2 && args[2].empty()) fromCue[2] = cue, fromChd[2] = chd;
                else fromCue.insert(fromCue.begin() + 2, cue), fromChd.insert(fromChd.begin() + 2, chd);
                const auto a = runCli(fromCue), b = runCli(fromChd);
                EXPECT_EQ(a.status, b.status) << args[1] << "\n" << a.err << b.err;
                EXPECT_EQ(a.out, b.out) << args[1];
                // Replaces every occurrence of the image path with "IMAGE", so errors naming the
                // .cue or the .chd compare equal. The loop searches from the start each time and
                // ends because "IMAGE" never contains the path.
                auto named = [](std::string text, const std::string& path) {
                    for (std::size_t at; (at = text.find(path)) != std::string::npos;) text.replace(at, path.size(), "IMAGE");
                    return text;
                };
                EXPECT_EQ(named(a.err, cue), named(b.err, chd)) << args[1];
                // At least one stream must be non-empty, so two silent runs do not count as
                // agreeing.
                EXPECT_FALSE(a.out.empty() && a.err.empty()) << args[1];
            }
        }
    }
}

TEST_F(ChdOracle, ConvertGivesBackTheSourceFilesByteForByte) {
    for (const SourceDisc& disc : sourceDiscs()) {
        for (const char* codec : codecs) {
            SCOPED_TRACE(disc.stem + " " + codec);
            // All three discs convert into the same folder per codec, so files are counted below
            // by the disc's stem prefix.
            const fs::path out = folder->path() / "converted" / codec;
            fs::create_directories(out);
            const std::string cue = (out / (disc.stem + ".cue")).string();
            const auto run = runCli({"image", "convert", chdOf(codec, disc.stem), cue});
            ASSERT_EQ(run.status, 0) << run.err;
            std::size_t files = 0;
            for (const auto& entry : fs::directory_iterator(out))
                if (entry.path().stem().string().compare(0, disc.stem.size(), disc.stem) == 0) ++files;
            EXPECT_EQ(files, disc.files.size());
            for (const auto& [name, bytes] : disc.files)
                EXPECT_TRUE(testing::readBytes((out / name).string()) == bytes) << name;
            // Never over a file without --force; with it, the same files again.
            const auto again = runCli({"image", "convert", chdOf(codec, disc.stem), cue});
            // A second convert onto existing files must fail with status 1 and ask for --force.
            EXPECT_EQ(again.status, 1);
            EXPECT_NE(again.err.find("exists; give --force"), std::string::npos) << again.err;
            // The cue is overwritten with other bytes first, so the forced convert is shown to
            // rewrite it back to the source sheet.
            testing::writeBytes(cue, "old");
            EXPECT_EQ(runCli({"image", "convert", chdOf(codec, disc.stem), cue, "--force"}).status, 0);
            EXPECT_TRUE(testing::readBytes(cue) == disc.files.at(disc.stem + ".cue"));
        }
    }
}

TEST_F(ChdOracle, PpfIsTheCuesAndWritingInPlaceIsRefused) {
    // The PPF comparison runs for one compressed CHD and one uncompressed CHD of the multi disc.
    for (const char* codec : {"cdlz", "none"}) {
        const std::string cue = cueOf("multi"), chd = chdOf(codec, "multi");
        const fs::path out = folder->path() / "ppf" / codec;
        fs::create_directories(out);
        const std::string fromCue = (out / "cue.ppf").string(), fromChd = (out / "chd.ppf").string();
        const auto a = runCli({"image", "patch", cue, "80012340", "--bytes", "deadbeef", "--ppf", fromCue});
        const auto b = runCli({"image", "patch", chd, "80012340", "--bytes", "deadbeef", "--ppf", fromChd});
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        // stdout is compared only up to "ppf=", which the runs differ in since each names its own
        // PPF path.
        EXPECT_EQ(a.out.substr(0, a.out.find("ppf=")), b.out.substr(0, b.out.find("ppf=")));
        EXPECT_TRUE(testing::readBytes(fromCue) == testing::readBytes(fromChd));
        // The CHD is read after the --ppf run, so only the three commands below are checked for
        // leaving it untouched.
        const std::string before = testing::readBytes(chd);
        // All three commands would write into the image and must each fail with status 1, giving
        // the in-place refusal message.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"image", "patch", chd, "80012340", "--bytes", "deadbeef"},
              std::vector<std::string>{"image", "ppf", chd, fromCue}, std::vector<std::string>{"image", "repair", chd}}) {
            const auto run = runCli(args);
            EXPECT_EQ(run.status, 1) << args[1];
            EXPECT_NE(run.err.find("a CHD file cannot be written in place"), std::string::npos) << run.err;
        }
        EXPECT_TRUE(testing::readBytes(chd) == before);
    }
}

TEST_F(ChdOracle, AChildIsReadWithItsParentOnly) {
    // The child: the Mode 2 disc with other bytes in one file, made by
    // chdman against the disc's CHD as its parent.
    const fs::path dir = folder->path() / "child";
    // The child is built from the mode2 sources with one sector changed, against the cdlz mode2
    // CHD as its parent.
    fs::create_directories(dir);
    testing::IsoBuilder changed = psxDisc();
    std::string bin = changed.image(2352, 2);
    const std::string original = bin;
    // 100 bytes of sector 20's user data, starting after its 24 bytes of sync, header and
    // subheader, become 0x5A. That is bytes 47064 to 47163 of the bin.
    for (std::size_t i = 20 * 2352 + 24; i < 20 * 2352 + 24 + 100; ++i) bin[i] = '\x5a';
    testing::writeBytes((dir / "mode2.bin").string(), bin);
    testing::writeBytes((dir / "mode2.cue").string(), sourceDiscs()[0].files.at("mode2.cue"));
    const std::string child = (dir / "child.chd").string(), parent = chdOf("cdlz", "mode2");
    const std::string command = std::string(TOLLIVAN_CHDMAN) + " createcd -i " + quoted(dir / "mode2.cue") + " -o " +
                                quoted(fs::path(child)) + " -op " + quoted(fs::path(parent)) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The parent's SHA-1 as the header records it (v5: bytes 84 to 103).
    const std::string header = testing::readBytes(parent).substr(84, 20);
    std::string sha1;
    // Each byte becomes two lowercase hex digits, high nibble first, giving 40 characters.
    for (unsigned char c : header) sha1 += "0123456789abcdef"[c >> 4], sha1 += "0123456789abcdef"[c & 15];
    // Without --parent, ls must fail and name the parent by its SHA-1.
    const auto without = runCli({"image", "ls", child});
    EXPECT_EQ(without.status, 1);
    EXPECT_NE(without.err.find("its parent, the CHD whose SHA-1 is " + sha1), std::string::npos) << without.err;
    // A parent with a different SHA-1 (the mode1 CHD) is refused the same way, adding that none of
    // the given parents match.
    const auto wrong = runCli({"image", "ls", child, "--parent", chdOf("cdlz", "mode1")});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("its parent, the CHD whose SHA-1 is " + sha1 + ", is none of the parents given"),
              std::string::npos)
        << wrong.err;
    RealDiscFiles files;
    ImageOptions options;
    options.decoders = &frontEndDecoders();
    // With the right parent, every sector must read as the changed bin, not as the parent's
    // unchanged one.
    options.parents = {parent};
    DiscImage image = DiscImage::open(child, files, options);
    ASSERT_EQ(image.extents().size(), 1u);
    for (std::int64_t lba = 0; lba < image.extents()[0].count; ++lba) {
        SectorRead sector;
        image.readSector(lba, sector);
        ASSERT_TRUE(std::string(reinterpret_cast<char*>(sector.bytes), 2352) == bin.substr(lba * 2352, 2352)) << lba;
    }
    // This confirms the loop above actually changed bytes, so the sector comparison covers data
    // that the child and parent differ on.
    EXPECT_NE(bin, original);
    // The changed sector's codes are now wrong, in the child as in its .bin.
    const auto verify = runCli({"image", "verify", child, "--parent", parent});
    const auto source = runCli({"image", "verify", (dir / "mode2.cue").string()});
    // Sector 20's codes were computed before the change, so both reports flag lba=20 and must be
    // identical.
    EXPECT_EQ(verify.out, source.out);
    EXPECT_NE(verify.out.find("lba=20 "), std::string::npos) << verify.out;
}

TEST_F(ChdOracle, DamageIsReportedWhereItIsAndNeverCrashes) {
    const fs::path dir = folder->path() / "damaged";
    fs::create_directories(dir);
    const std::string good = testing::readBytes(chdOf("cdzl", "mode2"));
    // A byte in the middle of the hunks' data: one hunk, 8 sectors, bad.
    std::string bytes = good;
    // Flips bit 0x40 of the file's middle byte.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
    const std::string damaged = (dir / "damaged.chd").string();
    testing::writeBytes(damaged, bytes);
    const auto verify = runCli({"image", "verify", damaged});
    EXPECT_EQ(verify.status, 1);
    std::vector<std::int64_t> bad;
    // Scans every "lba=" in stdout, keeps the lines marked problems=unreadable, and parses the
    // number that follows "lba=".
    for (std::size_t at = 0; (at = verify.out.find("lba=", at)) != std::string::npos; at += 4) {
        const std::size_t line = verify.out.find('\n', at);
        if (verify.out.substr(at, line - at).find("problems=unreadable") != std::string::npos)
            bad.push_back(std::stoll(verify.out.substr(at + 4)));
    }
    ASSERT_EQ(bad.size(), 8u) << verify.out;
    // With exactly 8 entries, a first LBA that is a multiple of 8 and a last equal to first + 7
    // mean one aligned run of 8 (the LBAs appear in increasing order).
    EXPECT_EQ(bad.front() % 8, 0);
    EXPECT_EQ(bad.back(), bad.front() + 7);
    EXPECT_NE(verify.out.find("bad=8 "), std::string::npos) << verify.out;
    // Besides the bad sectors, the whole-data SHA-1 mismatch must be reported against the file's
    // name.
    EXPECT_NE(verify.out.find("damage=\"damaged.chd: the SHA-1 of its data is not"), std::string::npos) << verify.out;

    // Files that cannot be read say why.
    std::string unknownCodec = good;
    // Bytes 16 to 19 of the v5 header are replaced with "abcd", which the error must name as an
    // unread codec.
    unknownCodec.replace(16, 4, "abcd");
    std::string wrongVersion = good;
    // Byte 15 is the low byte of the big-endian version field at 12 to 15, making it version 7.
    wrongVersion[15] = 7;
    // Each truncated or altered file must make ls fail with status 1 and an error containing its
    // phrase. Cutting only 3 bytes from the end must produce an error that names the map.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {good.substr(0, good.size() / 2), "past the end of the file"},
        {good.substr(0, 100), "header of a version 5 CHD is 124 bytes"},
        {unknownCodec, "codec abcd is not read"},
        {wrongVersion, "CHD version 7"},
        {good.substr(0, good.size() - 3), "the map"},
    };
    for (const auto& [content, message] : cases) {
        testing::writeBytes(damaged, content);
        const auto run = runCli({"image", "ls", damaged});
        EXPECT_EQ(run.status, 1) << message;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

TEST_F(ChdOracle, ChdmanExtractsTheSourceFiles) {
    // The oracle agrees that the CHDs hold the sources: extractcd gives them back.
    for (const SourceDisc& disc : sourceDiscs()) {
        // Only the cdlz CHDs are extracted, one folder per disc.
        const fs::path out = folder->path() / ("extract-" + disc.stem);
        fs::create_directories(out);
        const std::string command = std::string(TOLLIVAN_CHDMAN) + " extractcd -sb -i " + quoted(fs::path(chdOf("cdlz", disc.stem))) +
                                    " -o " + quoted(out / "x.cue") + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::size_t bins = 0;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().extension() == ".bin") ++bins;
        // Every file but the cue is a bin, so the bin count is the file count minus one.
        EXPECT_EQ(bins, disc.files.size() - 1);
        std::string all;
        for (const auto& [name, bytes] : disc.files)
            if (name.size() > 4 && name.substr(name.size() - 4) == ".bin") all += bytes;
        std::string extracted;
        // One pass per bin. A single-track disc has no "x (Track 1).bin", so "x.bin" is read
        // instead.
        for (std::size_t t = 1; t < disc.files.size(); ++t) {
            const fs::path one = out / ("x (Track " + std::to_string(t) + ").bin");
            const fs::path only = out / "x.bin";
            extracted += testing::readBytes((fs::exists(one) ? one : only).string());
        }
        EXPECT_TRUE(extracted == all) << disc.stem;
    }
}

}  // namespace
}  // namespace tollivan
