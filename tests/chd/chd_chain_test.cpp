// A child CHD whose parent is a child too: each parent found among those
// given by the SHA-1 its child's header records. chdman makes a child of a
// CHD but not of a child (it opens the parent it is given without that
// one's own parent: "Requires parent"), so the last link is made here, an
// uncompressed version 5 CHD from the layout chd.h documents.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/front_end_decoders.h"
#include "core/disc/checksums.h"
#include "core/disc/disc_image.h"
#include "tests/chd/chdman_run.h"
#include "tests/cli/cli_run.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing::shellWord;

std::uint64_t bigEndianAt(const std::string& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

void putBigEndian(std::string& out, std::size_t at, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out[at + i] = static_cast<char>(value >> (8 * (count - 1 - i)));
}

std::string sha1Of(const std::string& bytes) {
    Sha1 sha1;
    sha1.add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto digest = sha1.finish();
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string hexOf(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) text += "0123456789abcdef"[c >> 4], text += "0123456789abcdef"[c & 15];
    return text;
}

// A one-track MODE2_RAW disc as a CHD's logical data (cdrom.h): frames of
// 2352 bytes of sector and 96 of subcode (none: zeros), the track padded to
// 4 frames, `logical` bytes in all.
std::string framesOf(const std::string& bin, std::uint64_t logical) {
    std::string data(static_cast<std::size_t>(logical), '\0');
    for (std::size_t f = 0; f * 2352 < bin.size(); ++f) data.replace(f * 2448, 2352, bin.substr(f * 2352, 2352));
    return data;
}

// A version 5 CHD without compression (chd.h, "V5 header"; chd.cpp: the
// raw map, a 4-byte hunk number a hunk, 0 for one the parent holds) whose
// parent is `parent`: the hunks of `data` that differ from `parentData` are
// kept, the others taken from the parent. Its metadata: the track's CHT2.
std::string childChd(const std::string& parent, const std::string& parentData, const std::string& data,
                     const std::string& track) {
    const std::uint64_t hunkBytes = bigEndianAt(parent, 56, 4);
    const std::size_t hunks = static_cast<std::size_t>((data.size() + hunkBytes - 1) / hunkBytes);
    std::string header(124, '\0');
    header.replace(0, 8, "MComprHD");
    putBigEndian(header, 8, 124, 4);
    putBigEndian(header, 12, 5, 4);
    putBigEndian(header, 32, data.size(), 8);
    putBigEndian(header, 40, 124, 8);  // the map right after the header
    const std::size_t metaAt = 124 + hunks * 4;
    putBigEndian(header, 48, metaAt, 8);
    putBigEndian(header, 56, hunkBytes, 4);
    putBigEndian(header, 60, 2448, 4);
    // Metadata: tag, flags (1: in the SHA-1), 3 bytes of length, the next
    // entry's place (none), then the text with its NUL.
    const std::string text = track + '\0';
    std::string meta(16, '\0');
    meta.replace(0, 4, "CHT2");
    meta[4] = 1;
    putBigEndian(meta, 5, text.size(), 3);
    meta += text;
    std::string map(hunks * 4, '\0'), body;
    const std::size_t firstHunk = (metaAt + meta.size() + hunkBytes - 1) / hunkBytes;
    for (std::size_t h = 0; h < hunks; ++h) {
        std::string hunk = data.substr(h * hunkBytes, hunkBytes);
        hunk.resize(hunkBytes, '\0');
        std::string inParent = parentData.substr(h * hunkBytes, hunkBytes);
        inParent.resize(hunkBytes, '\0');
        if (hunk == inParent) continue;
        putBigEndian(map, h * 4, firstHunk + body.size() / hunkBytes, 4);
        body += hunk;
    }
    // The data's SHA-1; the whole file's, of it and the metadata that is
    // checked (chd.cpp, compute_overall_sha1); the parent's from its header.
    const std::string rawSha1 = sha1Of(data);
    header.replace(64, 20, rawSha1);
    header.replace(84, 20, sha1Of(rawSha1 + "CHT2" + sha1Of(text)));
    header.replace(104, 20, parent.substr(84, 20));
    std::string file = header + map + meta;
    file.resize(firstHunk * hunkBytes, '\0');
    return file + body;
}

TEST(ChdChain, AChildOfAChildIsReadWithBothParentsInAnyOrder) {
    testing::TempFolder folder("chd-chain");
    const fs::path root = folder.path();
    testing::IsoBuilder disc;
    disc.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n");
    disc.file("SLUS_123.45", testing::psxExe(0x80010000, 0x3000, 0x1000));
    disc.file("LEVEL1.DAT", testing::noise(30000, 1));
    // Three generations of the disc: each changes bytes in a hunk (8 frames
    // a hunk) of its own, sector 20 then sector 30.
    std::string bins[3];
    bins[0] = disc.image(2352, 2);
    bins[1] = bins[0], bins[2] = bins[0];
    for (std::string* bin : {&bins[1], &bins[2]}) bin->replace(20 * 2352 + 24, 100, std::string(100, 'Z'));
    bins[2].replace(30 * 2352 + 24, 100, std::string(100, 'Q'));
    const char* const names[] = {"grand.chd", "parent.chd", "child.chd"};
    const std::string cue = "FILE \"disc.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
    for (int g = 0; g < 3; ++g) {
        const fs::path dir = root / std::to_string(g);
        fs::create_directories(dir);
        testing::writeBytes((dir / "disc.bin").string(), bins[g]);
        testing::writeBytes((dir / "disc.cue").string(), cue);
    }
    const std::string grand = (root / names[0]).string(), parent = (root / names[1]).string(),
                      child = (root / names[2]).string();
    ASSERT_TRUE(testing::chdman("createcd -i " + shellWord(root / "0" / "disc.cue") + " -o " + shellWord(grand)));
    ASSERT_TRUE(testing::chdman("createcd -i " + shellWord(root / "1" / "disc.cue") + " -o " + shellWord(parent) +
                                " -op " + shellWord(grand)));
    // chdman cannot go on: the child's parent would need its own.
    EXPECT_FALSE(testing::chdman("createcd -i " + shellWord(root / "2" / "disc.cue") + " -o " +
                                 shellWord(root / "no.chd") + " -op " + shellWord(parent)));
    const std::string parentBytes = testing::readBytes(parent);
    const std::uint64_t logical = bigEndianAt(parentBytes, 32, 8);
    const std::string track = "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:" + std::to_string(bins[2].size() / 2352) +
                              " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
    testing::writeBytes(child, childChd(parentBytes, framesOf(bins[1], logical), framesOf(bins[2], logical), track));
    const std::string grandSha1 = hexOf(testing::readBytes(grand).substr(84, 20));
    const std::string parentSha1 = hexOf(parentBytes.substr(84, 20));

    // Read through both parents, given in either order: the child's disc.
    const std::string source = (root / "2" / "disc.cue").string();
    const std::vector<std::vector<std::string>> orders = {{parent, grand}, {grand, parent}};
    for (const std::vector<std::string>& parents : orders) {
        RealDiscFiles files;
        ImageOptions options;
        options.decoders = &frontEndDecoders();
        options.parents = parents;
        DiscImage image = DiscImage::open(child, files, options);
        ASSERT_EQ(image.extents().size(), 1u);
        ASSERT_EQ(image.extents()[0].count * 2352, static_cast<std::int64_t>(bins[2].size()));
        for (std::int64_t lba = 0; lba < image.extents()[0].count; ++lba) {
            SectorRead sector;
            image.readSector(lba, sector);
            ASSERT_TRUE(std::memcmp(sector.bytes, bins[2].data() + lba * 2352, 2352) == 0) << lba;
        }
        for (const char* command : {"ls", "verify"}) {
            const auto a = testing::runCli({"image", command, source});
            const auto b = testing::runCli({"image", command, child, "--parent", parents[0], "--parent", parents[1]});
            EXPECT_EQ(a.status, b.status) << command << b.err;
            EXPECT_EQ(a.out, b.out) << command;
        }
    }
    // The changed sectors' codes are wrong, in the child as in its .bin; the
    // SHA-1 of the data, read through both parents, is the header's.
    const auto verify = testing::runCli({"image", "verify", child, "--parent", grand, "--parent", parent});
    EXPECT_NE(verify.out.find("lba=20 "), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("lba=30 "), std::string::npos) << verify.out;
    EXPECT_EQ(verify.out.find("damage="), std::string::npos) << verify.out;

    // A link missing, or a file given that is none of them: the SHA-1 wanted.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
        {{"image", "ls", child}, "child.chd is a child CHD: its parent, the CHD whose SHA-1 is " + parentSha1},
        {{"image", "ls", child, "--parent", parent},
         "parent.chd is a child CHD: its parent, the CHD whose SHA-1 is " + grandSha1 + ", is none of the parents given (" +
             parent + " is " + parentSha1 + ")"},
        {{"image", "ls", child, "--parent", grand},
         "child.chd is a child CHD: its parent, the CHD whose SHA-1 is " + parentSha1 + ", is none of the parents given (" +
             grand + " is " + grandSha1 + ")"},
        {{"image", "ls", grand, "--parent", parent}, "grand.chd is not a child CHD: it takes nothing from " + parent},
    };
    for (const auto& [args, message] : refusals) {
        const auto run = testing::runCli(args);
        EXPECT_EQ(run.status, 1) << message;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace tollivan
