// Which disc file each part of RAM came from, on images built here: a boot
// PS-X EXE assembled and linked by the MIPS binutils, overlays of distinct
// random bytes (one of them Form 2, one on the disc twice) and sectors that
// no file holds. RAM dumps are made by placing them at chosen addresses, the
// BSS zeroed, words changed, 2% of their bytes changed at random, the rest
// random; then the same dumps in each save-state container, built from the
// containers' documented layouts (gzip and zstd by Debian's tools).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/front_end_decoders.h"
#include "core/codec/wrapped_streams.h"
#include "core/disc/resident.h"
#include "core/disc/sector_codes.h"
#include "core/psx/ram_dump.h"
#include "tests/mips/binutils_tools.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

constexpr std::uint32_t bootLoad = 0x80010000;

// Code and a table the linker places after it; the BSS follows.
const char* const bootProgram = R"(
    .set noreorder
    .text
    .globl _start
_start:
    lui   $t0, %hi(table)
    addiu $t0, $t0, %lo(table)
    li    $t1, 1024
loop:
    lw    $t2, 0($t0)
    addiu $t1, $t1, -1
    xor   $t2, $t2, $t1
    sw    $t2, 0($t0)
    bnez  $t1, loop
    addiu $t0, $t0, 4
    j     _start
    nop
table:
    .set  i, 1
    .rept 2048
    .word (i * 0x01000193) & 0xffffffff
    .set  i, (i * 0x41c64e6d + 0x3039) & 0x7fffffff
    .endr
)";

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A Mode 2 Form 1 sector (psx-spx "CDROM Sector Encoding") at `lba`.
std::string form1Sector(std::uint32_t lba, const std::string& data) {
    std::uint8_t raw[cdSectorSize] = {};
    std::memset(raw + 1, 0xFF, 10);
    const std::uint32_t frames = lba + 150;
    auto bcd = [](std::uint32_t v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); };
    raw[12] = bcd(frames / 4500), raw[13] = bcd(frames / 75 % 60), raw[14] = bcd(frames % 75), raw[15] = 2;
    raw[18] = raw[22] = 0x08;
    std::memcpy(raw + 24, data.data(), std::min<std::size_t>(2048, data.size()));
    writeSectorCodes(raw, SectorForm::form1);
    return std::string(reinterpret_cast<const char*>(raw), cdSectorSize);
}

class OverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TempFolder("overlays");
        const auto dir = folder_->path();
        ASSERT_TRUE(testing::assembleProgram(dir, "boot", bootProgram));
        const auto code = dir / "boot.bin";
        text_ = new std::string(testing::readFile(code));
        ASSERT_GT(text_->size(), 8000u);
        text_->resize((text_->size() + 2047) / 2048 * 2048, '\0');
        testing::PsxExeFields fields;
        fields.t_size = static_cast<std::uint32_t>(text_->size());
        fields.b_addr = bootLoad + fields.t_size;
        fields.b_size = 0x4000;
        testing::IsoBuilder iso;
        iso.file("SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\n");
        iso.file("SLUS_000.01", testing::psxExeHeader(fields) + *text_);
        iso.dir("OVL");
        iso.dir("COPY");
        iso.file("OVL/A.BIN", randomBytes(20000, 1));
        iso.file("OVL/B.STR", randomBytes(9 * 2324, 2), true);
        iso.file("OVL/C.BIN", randomBytes(30000, 3));
        iso.file("OVL/SHARED.DAT", randomBytes(3000, 4));
        iso.file("COPY/SHARED.DAT", randomBytes(3000, 4));
        std::string image = iso.image();
        // Sectors that no file holds, after the volume.
        hiddenLba_ = static_cast<std::uint32_t>(image.size() / cdSectorSize);
        const std::string hidden = randomBytes(4 * 2048, 5);
        for (std::uint32_t k = 0; k < 4; ++k) image += form1Sector(hiddenLba_ + k, hidden.substr(k * 2048, 2048));
        imagePath_ = new std::string((dir / "game.bin").string());
        testing::writeFile(*imagePath_, image);
    }
    static void TearDownTestSuite() {
        delete folder_;
        delete text_;
        delete imagePath_;
    }

    // A dump: random everywhere, the boot program at its address (its table
    // changed by the program, a word of code patched), its BSS zeroed, A at
    // `aAt` with words changed and 2% of its bytes, B (Form 2) at 0x800a0000,
    // SHARED.DAT at 0x80140000, the hidden sectors at 0x800c0000.
    static std::string dump(std::uint32_t aAt, unsigned seed) {
        std::string ram = randomBytes(0x200000, 100 + seed);
        std::mt19937 random(seed);
        auto place = [&](std::uint32_t at, const std::string& bytes) { ram.replace(at & 0x1FFFFF, bytes.size(), bytes); };
        place(bootLoad, *text_);
        place(bootLoad + static_cast<std::uint32_t>(text_->size()), std::string(0x4000, '\0'));
        put32(ram, (bootLoad & 0x1FFFFF) + 0x3000, 0x12345678);
        put32(ram, (bootLoad & 0x1FFFFF) + 0x10, 0);  // code patched
        std::string a = randomBytes(20000, 1);
        for (std::size_t k = 0; k < 8; ++k) put32(a, 0x800 + 4 * k, static_cast<std::uint32_t>(random()));  // variables
        for (std::size_t k = 0; k < a.size() / 50; ++k) a[random() % a.size()] = static_cast<char>(random());
        place(aAt, a);
        place(0x800A0000, randomBytes(9 * 2324, 2));
        place(0x800C0000, randomBytes(4 * 2048, 5));
        place(0x80140000, randomBytes(3000, 4));
        return ram;
    }

    ResidentMap mapOf(const std::string& ram) {
        RealDiscFiles files;
        DiscImage image = DiscImage::open(*imagePath_, files);
        IsoVolume volume(image);
        return residentMap(image, volume, std::vector<std::uint8_t>(ram.begin(), ram.end()));
    }

    RamAnchor anchor() {
        RealDiscFiles files;
        DiscImage image = DiscImage::open(*imagePath_, files);
        IsoVolume volume(image);
        return bootAnchor(volume);
    }

    std::string tool(const std::string& command, const std::string& input) {
        const auto in = folder_->path() / "tool.in";
        const auto out = folder_->path() / "tool.result";
        testing::writeFile(in, input);
        EXPECT_EQ(std::system((command + " <" + testing::shellQuoted(in) + " >" + testing::shellQuoted(out)).c_str()), 0)
            << command;
        return testing::readFile(out);
    }

    static testing::TempFolder* folder_;
    static std::string* text_;
    static std::string* imagePath_;
    static std::uint32_t hiddenLba_;
};

testing::TempFolder* OverlayTest::folder_ = nullptr;
std::string* OverlayTest::text_ = nullptr;
std::string* OverlayTest::imagePath_ = nullptr;
std::uint32_t OverlayTest::hiddenLba_ = 0;

TEST_F(OverlayTest, EachProbeIsTheFileAndOffsetPlacedThere) {
    struct Probe {
        std::uint32_t address;
        const char* file;  // "" for the hidden sectors
        std::uint32_t load;
    };
    for (std::uint32_t aAt : {0x80080000u, 0x80100000u}) {
        const ResidentMap map = mapOf(dump(aAt, aAt >> 20));
        const Probe probes[] = {
            {0x80010008, "SLUS_000.01", bootLoad - 0x800}, {0x80011ff0, "SLUS_000.01", bootLoad - 0x800},
            {aAt + 4, "OVL/A.BIN", aAt},                    {aAt + 19000, "OVL/A.BIN", aAt},
            {0x800A0000 + 5000, "OVL/B.STR", 0x800A0000},   {0x800A0000 + 9 * 2324 - 8, "OVL/B.STR", 0x800A0000},
            {0x800C0000 + 7000, "", 0x800C0000},
        };
        for (const Probe& probe : probes) {
            SCOPED_TRACE(std::to_string(probe.address));
            const std::vector<AddressSource> found = sourcesOf(map, probe.address);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].entry.path, probe.file);
            EXPECT_EQ(found[0].unreferenced, *probe.file == '\0');
            EXPECT_EQ(found[0].load, probe.load);
            EXPECT_EQ(found[0].offset, probe.address - probe.load);
            EXPECT_FALSE(found[0].ambiguous);
        }
        // Random RAM, the BSS and where C would be: nothing.
        for (std::uint32_t address : {0x80180000u, 0x801ffff0u, bootLoad + static_cast<std::uint32_t>(text_->size()) + 16})
            EXPECT_TRUE(sourcesOf(map, address).empty()) << address;
        // The two copies of SHARED.DAT: both, marked.
        const std::vector<AddressSource> shared = sourcesOf(map, 0x80140000 + 100);
        ASSERT_EQ(shared.size(), 2u);
        EXPECT_TRUE(shared[0].ambiguous && shared[1].ambiguous);
        EXPECT_NE(shared[0].entry.path, shared[1].entry.path);
        EXPECT_EQ(shared[0].offset, 100u);
        EXPECT_EQ(shared[0].match, 3000u);
        // The run of A: whole, its changed bytes counted, the hidden sectors listed.
        bool sawA = false;
        for (const ResidentRun& run : map.runs) {
            if (map.sources[run.source].entry.path != "OVL/A.BIN") continue;
            sawA = true;
            EXPECT_LE(run.start, (aAt & 0x1FFFFF) + 4);
            EXPECT_GE(run.end, (aAt & 0x1FFFFF) + 19990);
            EXPECT_GT(run.differ.size(), 300u);
            EXPECT_LT(run.differ.size(), 500u);
        }
        EXPECT_TRUE(sawA);
        bool sawHidden = false;
        for (const UnreferencedRange& range : map.unreferenced) sawHidden |= range.lba == hiddenLba_ && range.sectors == 4;
        EXPECT_TRUE(sawHidden);
    }
}

TEST_F(OverlayTest, MatchStopsAtTheFirstDifferenceEachWay) {
    std::string ram = dump(0x80080000, 7);
    const std::string a = randomBytes(20000, 1);
    ram.replace(0x80000 + 0x2000, 0x1000, a.substr(0x2000, 0x1000));  // a stretch left whole
    ram[0x80000 + 0x2000 - 1] = static_cast<char>(~a[0x1FFF]);
    ram[0x80000 + 0x3000] = static_cast<char>(~a[0x3000]);
    const std::vector<AddressSource> found = sourcesOf(mapOf(ram), 0x80082345);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].match, 0x1000u);
}

std::string zlibStored(const std::string& data) {
    // RFC 1950 2.2 with CMF 78h, then RFC 1951 3.2.4 stored blocks, then the
    // Adler-32 most significant byte first.
    std::string out = "\x78\x01";
    for (std::size_t at = 0; at < data.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
        out += static_cast<char>(at + n >= data.size() ? 1 : 0);
        out += static_cast<char>(n), out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n), out += static_cast<char>(~n >> 8);
        out += data.substr(at, n);
        if (data.empty()) break;
    }
    const std::uint32_t adler = adler32Of(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(adler >> shift);
    return out;
}

std::string duckStationState(std::uint32_t version, std::uint32_t type, const std::string& payload,
                             const std::string& stored) {
    std::string header(216, '\0');
    header.replace(0, 4, "DUCC");
    put32(header, 4, version);
    header.replace(8, 9, "TEST GAME");
    put32(header, 200, type);
    put32(header, 204, static_cast<std::uint32_t>(stored.size()));
    put32(header, 208, static_cast<std::uint32_t>(payload.size()));
    put32(header, 212, 216 + 64);  // a screenshot's place left between
    return header + std::string(64, '\x55') + stored;
}

std::string varint(std::uint64_t v) {
    std::string out;
    do {
        out += static_cast<char>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0));
        v >>= 7;
    } while (v != 0);
    return out;
}

std::string field(unsigned number, const std::string& bytes) { return varint(number << 3 | 2) + varint(bytes.size()) + bytes; }

TEST_F(OverlayTest, TheSameRamComesOutOfEveryContainer) {
    const std::string ram = dump(0x80080000, 9);
    const std::string before = randomBytes(0x2C0, 11), after = randomBytes(0x1000, 12);
    const std::string cpu = before + ram + after;  // a state's other parts around the RAM
    // PCSX-Redux: a message whose field 2 is a message holding the RAM as bytes field 1.
    const std::string redux = varint(1 << 3 | 0) + varint(3) + field(2, field(1, ram) + field(2, randomBytes(1024, 13))) +
                              field(3, randomBytes(100, 14));
    struct Case {
        std::string name;
        std::string bytes;
        std::string form;
    };
    const Case cases[] = {
        {"raw", ram, "raw 2 MiB RAM dump"},
        {"gzip", tool("gzip -c", ram), "gzip'd data, a raw 2 MiB RAM dump"},
        {"zstd", tool("zstd -q -c", ram), "zstd'd data, a raw 2 MiB RAM dump"},
        {"zlib", zlibStored(ram), "zlib'd data, a raw 2 MiB RAM dump"},
        {"duckstation zstd", duckStationState(55, 2, cpu, tool("zstd -q -c", cpu)), "DuckStation state (version 55, zstd)"},
        {"duckstation deflate", duckStationState(59, 1, cpu, zlibStored(cpu)), "DuckStation state (version 59, deflate)"},
        {"duckstation none", duckStationState(48, 0, cpu, cpu), "DuckStation state (version 48, uncompressed)"},
        {"pcsx-redux", tool("gzip -c", redux), "PCSX-Redux state (gzip'd protobuf)"},
        {"epsxe", tool("gzip -c", "ePSXe\0\0\0" + cpu), "ePSXe state (gzip)"},
        {"pcsx", tool("gzip -c", "STv4 PCSX v1.5" + cpu), "PCSX state (gzip)"},
        {"zstd'd state", tool("zstd -q -c", "anything" + cpu), "zstd'd data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RamDump read = readRamDump(c.bytes, frontEndDecoders(), anchor());
        EXPECT_EQ(read.form, c.form);
        EXPECT_TRUE(read.ram == std::vector<std::uint8_t>(ram.begin(), ram.end()));
    }
}

TEST_F(OverlayTest, WhatIsNoDumpIsRefusedSayingWhy) {
    const std::string ram = dump(0x80080000, 9);
    const std::string gz = tool("gzip -c", "ePSXe" + ram);
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"empty", "", "an empty file; expected a raw RAM dump of 2 MiB or 8 MiB"},
        {"one byte", "x", "1 bytes, not the size of a PlayStation's RAM"},
        {"too large", std::string(9 << 20, '\x11'), "more than any PlayStation's RAM (8 MiB)"},
        {"zlib cut short", zlibStored(ram + "x").substr(0, 0x100000), "zlib data: zlib: deflate stream cut short"},
        {"truncated gzip", gz.substr(0, gz.size() - 1000), "gzip'd data: gzip"},
        {"gzip with its CRC changed", gz.substr(0, gz.size() - 8) + "\x01\x02\x03\x04" + gz.substr(gz.size() - 4),
         "gzip CRC-32 mismatch"},
        {"zlib with its Adler-32 changed", zlibStored(ram + "x").substr(0, 2 + 0x200001 + 33 * 5) + "\x01\x02\x03\x04",
         "zlib data: zlib Adler-32 mismatch"},
        {"old DuckStation", duckStationState(7, 0, ram, ram), "a DuckStation state of version 7, which this reader does not know"},
        {"DuckStation of an unknown compression", duckStationState(55, 9, ram, ram), "compression type 9"},
        {"another game's state", tool("gzip -c", "ePSXe" + randomBytes(0x210000, 21)),
         "holds no RAM of this disc's game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readRamDump(c.bytes, frontEndDecoders(), anchor());
            ADD_FAILURE() << "read";
        } catch (const DiscError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tollivan
