// CHD versions 3 and 4, which chdman no longer writes, made here from the
// layout chd.h documents (header, 16-byte map entries, metadata entries)
// with zlib's deflate for the compressed hunks: read as the .cue they hold.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "codecs/front_end_decoders.h"
#include "core/disc/checksums.h"
#include "core/disc/disc_image.h"
#include "tests/cli/cli_run.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

// Writes the low `bytes` bytes of value, most significant first, at out[at]. For example, 0x1234
// over 4 bytes becomes 00 00 12 34. out must already be long enough.
void bigEndian(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * (bytes - 1 - i)));
}

std::string deflated(const std::string& bytes) {
    z_stream stream{};
    // Level 9 with window bits -15 gives a raw deflate stream, with no zlib header or trailer.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(bytes.size() + 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A one-track CD (`sectors` of 2352 bytes, `type` as the metadata names
// it) as a version 3 or 4 CHD: 8 frames a hunk; a hunk of zeros "mini", the
// second stored, the fourth a copy of the third, the others deflated.
std::string oldChd(unsigned version, const std::string& sectors, const std::string& type) {
    // Frames are rounded up to a multiple of 4; for example, 49 becomes 52. Each frame takes 2448
    // bytes (2352 of sector plus 96 of subcode), and the subcode bytes stay zero.
    const std::size_t frames = sectors.size() / 2352, padded = (frames + 3) / 4 * 4;
    std::string data(padded * 2448, '\0');
    for (std::size_t f = 0; f < frames; ++f) data.replace(f * 2448, 2352, sectors.substr(f * 2352, 2352));
    const std::uint32_t hunkBytes = 8 * 2448;
    // Hunks of 8 frames are 19584 bytes. For example, 52 frames make 127296 bytes, which rounds up
    // to 7 hunks; the last is zero-padded.
    const std::size_t hunks = (data.size() + hunkBytes - 1) / hunkBytes;
    data.resize(hunks * hunkBytes, '\0');
    // Offsets written below: length at 8, version at 12, compression at 20, hunk count at 24,
    // logical size at 28, metadata offset at 36, and hunk bytes at 76 (v3) or 44 (v4).
    const std::size_t headerSize = version == 3 ? 120 : 108;
    std::string header(headerSize, '\0');
    header.replace(0, 8, "MComprHD");
    bigEndian(header, 8, headerSize, 4);
    bigEndian(header, 12, version, 4);
    bigEndian(header, 20, 1, 4);  // zlib
    bigEndian(header, 24, hunks, 4);
    bigEndian(header, 28, padded * 2448, 8);
    bigEndian(header, version == 3 ? 76 : 44, hunkBytes, 4);
    // v3 gets CHTR with the short track text; v4 gets CHT2 and the pregap and postgap fields too.
    const std::string tag = version == 3 ? "CHTR" : "CHT2";
    std::string text = "TRACK:1 TYPE:" + type + " SUBTYPE:NONE FRAMES:" + std::to_string(frames);
    if (version == 4) text += " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
    // The terminating NUL is counted in the metadata length.
    text += '\0';
    // Metadata follows the header and a 16-byte map entry per hunk. For example, v4 with 7 hunks
    // puts it at 108 + 112 = 220.
    const std::size_t metaAt = headerSize + hunks * 16;
    bigEndian(header, 36, metaAt, 8);
    // A 16-byte entry header: tag at 0, flags at 4 left zero, length in 5 to 7, and a next-entry
    // offset at 8 to 15 left zero, so this is the only entry.
    std::string meta(16, '\0');
    meta.replace(0, 4, tag);
    bigEndian(meta, 5, text.size(), 3);
    meta += text;
    std::string map(hunks * 16, '\0'), body;
    // The file offset where the next hunk's data goes, just after the metadata.
    std::uint64_t at = metaAt + meta.size();
    // Each map entry holds its offset at 0 to 7, CRC at 8 to 11, length low 16 bits at 12 to 13,
    // high byte at 14, and type at 15. The zero test comes first, so an all-zero hunk 1 or 3
    // becomes mini too.
    for (std::size_t h = 0; h < hunks; ++h) {
        const std::string hunk = data.substr(h * hunkBytes, hunkBytes);
        const std::uint32_t crc = crc32Of(reinterpret_cast<const std::uint8_t*>(hunk.data()), hunk.size());
        bigEndian(map, h * 16 + 8, crc, 4);
        if (hunk == std::string(hunkBytes, '\0')) {
            // The offset field stays zero, so repeating its 8 bytes yields a hunk of zeros.
            map[h * 16 + 15] = 3;  // mini: the offset's 8 bytes over and over
        } else if (h == 1) {
            bigEndian(map, h * 16, at, 8);
            map[h * 16 + 15] = 2;
            body += hunk, at += hunk.size();
        } else if (h == 3 && hunk == data.substr(2 * hunkBytes, hunkBytes)) {
            // The offset field here holds the index of the hunk being copied, 2, rather than a
            // file offset.
            bigEndian(map, h * 16, 2, 8);
            map[h * 16 + 15] = 4;
        } else {
            const std::string packed = deflated(hunk);
            bigEndian(map, h * 16, at, 8);
            // For example, 70000 packed bytes (0x11170) put 0x1170 in bytes 12 to 13 and 0x01 in
            // byte 14.
            bigEndian(map, h * 16 + 12, packed.size() & 0xFFFF, 2);
            map[h * 16 + 14] = static_cast<char>(packed.size() >> 16);
            map[h * 16 + 15] = 1;
            body += packed, at += packed.size();
        }
    }
    // The parts are joined in the order the offsets above assumed: header, map, metadata, body.
    return header + map + meta + body;
}

TEST(OldChdVersions, AreReadAsTheirCue) {
    testing::TempFolder folder("chd-old");
    testing::IsoBuilder disc;
    disc.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
    disc.file("SLUS_123.45", testing::psxExe(0x80010000, 0x4000, 0x800));
    // 40000 zero bytes give the image all-zero hunks, which exercise the mini entries.
    disc.file("ZERO.DAT", std::string(40000, '\0'));
    const std::string image = disc.image(2352, 2);
    const std::string bin = (folder.path() / "game.bin").string(), cue = (folder.path() / "game.cue").string();
    testing::writeBytes(bin, image);
    testing::writeBytes(cue, "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");
    for (unsigned version : {3u, 4u}) {
        SCOPED_TRACE(version);
        const std::string chd = (folder.path() / ("game" + std::to_string(version) + ".chd")).string();
        testing::writeBytes(chd, oldChd(version, image, "MODE2_RAW"));
        RealDiscFiles files;
        ImageOptions options;
        options.decoders = &frontEndDecoders();
        DiscImage read = DiscImage::open(chd, files, options);
        ASSERT_EQ(read.extents().size(), 1u);
        ASSERT_EQ(static_cast<std::size_t>(read.extents()[0].count), image.size() / 2352);
        for (std::int64_t lba = 0; lba < read.extents()[0].count; ++lba) {
            SectorRead sector;
            read.readSector(lba, sector);
            ASSERT_TRUE(std::memcmp(sector.bytes, image.data() + lba * 2352, 2352) == 0) << lba;
        }
        // ls and verify on each old CHD must succeed and print what they print for the cue.
        for (const char* command : {"ls", "verify"}) {
            const auto a = testing::runCli({"image", command, cue}), b = testing::runCli({"image", command, chd});
            EXPECT_EQ(b.status, 0) << b.err;
            EXPECT_EQ(a.out, b.out);
        }
        // A hunk's CRC-32 that disagrees: its sectors reported, the others read.
        std::string bytes = oldChd(version, image, "MODE2_RAW");
        const std::size_t headerSize = version == 3 ? 120 : 108;
        // Flips the low bit of hunk 2's CRC (map entry 2, byte 8). Hunk 2 holds frames 16 to 23,
        // which the expected lines name, out of the disc's 49 sectors.
        bytes[headerSize + 2 * 16 + 8] ^= 1;
        testing::writeBytes(chd, bytes);
        const auto verify = testing::runCli({"image", "verify", chd});
        EXPECT_EQ(verify.status, 1);
        EXPECT_NE(verify.out.find("lba=16 file=\"(volume descriptor)\" problems=unreadable"), std::string::npos) << verify.out;
        EXPECT_NE(verify.out.find("lba=23 file=none problems=unreadable"), std::string::npos) << verify.out;
        EXPECT_NE(verify.out.find("sectors=49 bad=8 "), std::string::npos) << verify.out;
    }
}

}  // namespace
}  // namespace tollivan
