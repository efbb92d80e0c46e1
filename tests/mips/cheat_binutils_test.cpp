// Cheat codes made permanent on a disc give the RAM that the codes give:
// a program assembled and linked at 0x80010000 by GNU as and ld, made a
// PS-X EXE (header of 0x800 bytes, psx-spx "CDROM File Formats") on a
// 2048-byte ISO image; (a) the codes applied to a model of RAM holding the
// loaded part, as psx-spx "Cheat Devices" says they act (30aaaaaa 00dd the
// byte dd, 80aaaaaa dddd the halfword low byte first, 5000nnbb dddd the
// next write nn times, bb and dddd further each time, D0aaaaaa dddd the
// next code when the halfword there is dddd), DuckStation's reference for
// 90 (a word); (b) cheat ppf, the patch applied to a copy with image ppf,
// the EXE read back by iso-read (libcdio) and loaded: the same RAM. Then
// from-patch gives the codes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "binutils_tools.h"
#include "tests/cli/cli_run.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

constexpr std::uint32_t loadAddress = 0x80010000;

const char* const program = R"(
    .set noreorder
    .text
    .globl _start
_start:
    lui   $v0, 0x8001
    jr    $ra
    addiu $v0, $v0, 0x10
    .globl lives
lives:
    .word 0x00030003
    .space 0x7ec
    .globl across
across:
    .word 0x11223344
    .word 0x55667788
    .space 0x400
    .globl tail
tail:
    lui   $t0, 0x1234
    jr    $ra
    nop
    .globl table
table:
    .space 0x20
)";

// The loaded part as a model of RAM from the load address.
struct Ram {
    std::string bytes;
    char& at(std::uint32_t address) { return bytes.at(address - loadAddress); }
    std::uint32_t half(std::uint32_t address) {
        return static_cast<unsigned char>(at(address)) | static_cast<unsigned char>(at(address + 1)) << 8;
    }
    void put(std::uint32_t address, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) at(address + i) = static_cast<char>(value >> (8 * i));
    }
};

// The codes as the device runs them once, by the documents (the types
// used here only).
void runCodes(Ram& ram, const std::vector<std::string>& codes) {
    bool skip = false;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::uint32_t head = static_cast<std::uint32_t>(std::stoul(codes[i].substr(0, 8), nullptr, 16));
        const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(codes[i].substr(9), nullptr, 16));
        const std::uint32_t type = head >> 24, address = 0x80000000u | (head & 0xFFFFFF);
        if (skip) {
            skip = false;
            continue;
        }
        if (type == 0x30) ram.put(address, value, 1);
        if (type == 0x80) ram.put(address, value, 2);
        if (type == 0x90) ram.put(address, value, 4);
        if (type == 0xD0) skip = ram.half(address) != value;
        if (type == 0x50) {
            const std::uint32_t count = head >> 8 & 0xFF, step = head & 0xFF;
            const std::string& next = codes[++i];
            const std::uint32_t where = 0x80000000u | (std::stoul(next.substr(0, 8), nullptr, 16) & 0xFFFFFF);
            const std::uint32_t start = static_cast<std::uint32_t>(std::stoul(next.substr(9), nullptr, 16));
            const int width = next.substr(0, 2) == "30" ? 1 : 2;
            for (std::uint32_t n = 0; n < count; ++n) ram.put(where + n * step, start + n * value, width);
        }
    }
}

class CheatOnAssembledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::assembleProgram(folder_.path(), "program", program));
        const auto linked = folder_.path() / "program.elf";
        const auto code = folder_.path() / "program.bin";
        ASSERT_TRUE(testing::runTool(MIPSEL_NM, testing::shellQuoted(linked), path("program.sym")));
        std::istringstream table(testing::readFile(path("program.sym")));
        std::string value, type, name;
        while (table >> value >> type >> name)
            symbols_[name] = static_cast<std::uint32_t>(std::stoull(value, nullptr, 16));

        std::string text = testing::readFile(code);
        text.resize((text.size() + 0x7FF) & ~std::size_t{0x7FF}, '\0');
        testing::PsxExeFields fields;
        fields.t_size = static_cast<std::uint32_t>(text.size());
        original_.bytes = text;
        testing::IsoBuilder disc;
        disc.file("SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n");
        disc.file("MAIN.EXE", testing::psxExeHeader(fields) + text);
        testing::writeFile(path("disc.iso"), disc.image(2048));
    }

    std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

    std::string hex6(const char* symbol, std::uint32_t plus = 0) const {
        char text[16];
        std::snprintf(text, sizeof text, "%06X", (symbols_.at(symbol) + plus) & 0xFFFFFF);
        return text;
    }

    // The EXE of an image as iso-read reads it, loaded.
    Ram loadedFrom(const std::string& image) {
        const auto out = folder_.path() / "main.exe";
        std::filesystem::remove(out);
        EXPECT_TRUE(testing::runTool("/usr/bin/iso-read",
                                     "-i " + testing::shellQuoted(image) + " -e /main.exe -o " + testing::shellQuoted(out),
                                     folder_.path() / "iso-read.out"));
        const std::string exe = testing::readFile(out);
        return Ram{exe.size() > 0x800 ? exe.substr(0x800) : std::string()};
    }

    testing::TempFolder folder_{"mips-cheat"};
    std::map<std::string, std::uint32_t> symbols_;
    Ram original_;
};

TEST_F(CheatOnAssembledProgram, ThePatchedDiscLoadsTheRamTheCodesMake) {
    const std::uint32_t lives = symbols_.at("lives");
    char condition[32];
    std::snprintf(condition, sizeof condition, "D0%s %04X", hex6("lives").c_str(), original_.half(lives));
    const std::vector<std::string> codes{
        condition,                                  // holds: the write after it is on the disc
        "80" + hex6("lives") + " 1163",
        "30" + hex6("lives", 3) + " 0042",
        "90" + hex6("across", 2) + " DEADBEEF",      // across the first two sectors of the loaded part
        "90" + hex6("tail", 8) + " 24080001",        // the nop after jr: addiu t0,zero,1
        "50000302 0101",                            // three halfwords, 2 bytes apart, 0x0101 more each
        "80" + hex6("table") + " 0A0B",
        "10" + hex6("table", 0x10) + " 0001",        // an increment: runtime, nothing on the disc
    };
    std::string list;
    for (const std::string& code : codes) list += code + "\n";
    testing::writeFile(path("codes.txt"), list);

    Ram expected = original_;
    runCodes(expected, codes);

    const auto made = testing::runCli({"cheat", "ppf", path("disc.iso"), "--codes", path("codes.txt"), "--ppf", path("c.ppf")});
    ASSERT_EQ(made.status, 0) << made.err << made.out;
    EXPECT_NE(made.out.find("runtime=\"increment"), std::string::npos) << made.out;
    std::filesystem::copy_file(path("disc.iso"), path("copy.iso"));
    const auto applied = testing::runCli({"image", "ppf", path("copy.iso"), path("c.ppf")});
    ASSERT_EQ(applied.status, 0) << applied.err;
    const Ram patched = loadedFrom(path("copy.iso"));
    ASSERT_EQ(patched.bytes.size(), expected.bytes.size());
    EXPECT_TRUE(patched.bytes == expected.bytes);
    EXPECT_FALSE(patched.bytes == original_.bytes);

    // Round trip: the codes from the patch give the same RAM, and the
    // halfword and byte codes come back as they were written.
    const auto back = testing::runCli({"cheat", "from-patch", path("disc.iso"), path("c.ppf")});
    ASSERT_EQ(back.status, 0) << back.err;
    std::vector<std::string> again;
    std::istringstream lines(back.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("code=\"");
        if (at != std::string::npos) again.push_back(line.substr(at + 6, 13));
    }
    Ram roundTrip = original_;
    runCodes(roundTrip, again);
    EXPECT_TRUE(roundTrip.bytes == expected.bytes);
    for (const std::string& code : {codes[1], codes[2], "80" + hex6("table") + " 0A0B"})
        EXPECT_NE(std::find(again.begin(), again.end(), code), again.end()) << code << "\n" << back.out;
}

TEST_F(CheatOnAssembledProgram, LocateNamesTheFunctionAndTheInstructionReplaced) {
    const auto run = testing::runCli(
        {"cheat", "locate", path("disc.iso"), "--symbols", path("program.sym"), "80" + hex6("tail", 2) + " 2409"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("where=exe file=MAIN.EXE"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("function=tail+0x2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("replaces=\"lui t0, 0x1234\""), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tollivan
