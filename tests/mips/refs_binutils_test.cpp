// refs on PS-X EXEs built here: code assembled and linked at 0x80010000 by
// the MIPS binutils, wrapped in a PS-X EXE header written by the test. The
// places that must be found carry labels "hit_<kind>_<reg>_<n>" (kind's "+"
// written "_"), read back from the linker's symbol table; every place found
// must be one of them and each of them must be found.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "core/mips/program_image.h"
#include "core/mips/references.h"
#include "core/mips/registers.h"
#include "tests/mips/binutils_tools.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan::mips {
namespace {

constexpr std::uint32_t loadAddress = 0x80010000;

// The target is 0x80018000: lui 0x8002 with addiu -0x8000 (the carry), lui
// 0x8001 with ori 0x8000. "far_" labels mark a place 17 instructions after its
// lui: found with --window 17, not with the default 16.
const char* const program = R"(
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    # A pair with the carry, a nop between the halves.
    lui   $v0, 0x8002
    nop
hit_lui_addiu_v0_1:
    addiu $v0, $v0, -0x8000
    # Without the carry it forms 0x80008000: not a place.
    lui   $v1, 0x8001
    addiu $v1, $v1, -0x8000
    # The ori pair: no carry.
    lui   $a0, 0x8001
hit_lui_ori_a0_2:
    ori   $a0, $a0, 0x8000
    # ori after the carried upper half forms 0x80028000: not a place.
    lui   $a0, 0x8002
    ori   $a0, $a0, 0x8000
    # One lui, a load and a store through it, in the uncached segment.
    lui   $a1, 0xa002
hit_lui_lw_a1_3:
    lw    $t0, -0x8000($a1)
hit_lui_sw_a1_4:
    sw    $t1, -0x8000($a1)
    # The register is overwritten between the halves.
    lui   $a2, 0x8002
    move  $a2, $zero
    addiu $a2, $a2, -0x8000
    # The loaded register is the base: the load completes the pair and ends it.
    lui   $a3, 0x8002
hit_lui_lw_a3_5:
    lw    $a3, -0x8000($a3)
    lw    $t2, -0x8000($a3)
    # The second half in a branch's delay slot is found ...
    lui   $t3, 0x8002
    beq   $t0, $t1, 1f
hit_lui_lh_t3_6:
    lh    $t2, -0x8000($t3)
    # ... and one after the delay slot is not.
    lui   $t4, 0x8002
    bne   $t0, $t1, 1f
    nop
    addiu $t4, $t4, -0x8000
1:
    # Jumps to the address, and one elsewhere.
hit_jal_7:
    jal   0x80018000
    nop
hit_j_8:
    j     0x80018000
    nop
    jal   0x80018004
    nop
    # The use 16 instructions after its lui is in the window, 17 is not.
    lui   $s0, 0x8002
    .rept 15
    nop
    .endr
hit_lui_addiu_s0_9:
    addiu $s1, $s0, -0x8000
    lui   $s2, 0x8002
    .rept 16
    nop
    .endr
far_lui_addiu_s2_10:
    addiu $s2, $s2, -0x8000
    # The kuseg form of the address; a store of a byte.
    lui   $s3, 0x0002
hit_lui_sb_s3_11:
    sb    $zero, -0x8000($s3)
    # Another lower half: not a place.
    lui   $s4, 0x8002
    addiu $s4, $s4, -0x7ffc
    # Another base register: not a place.
    lui   $s5, 0x8002
    lw    $t0, -0x8000($s6)
    # The GTE's load through the pair.
hit_lui_lwc2_s5_12:
    lwc2  $1, -0x8000($s5)
    # The lui is written again before the use.
    lui   $s7, 0x8002
    lui   $s7, 0x8003
    addiu $s7, $s7, -0x8000
    # A jump register between the halves ends the search after its delay slot.
    lui   $t5, 0x8002
    jr    $ra
hit_lui_addiu_t5_13:
    addiu $t6, $t5, -0x8000
    addiu $t7, $t5, -0x8000
    # A branch ends the search after its delay slot, even when that slot
    # holds a word that is no instruction.
    lui   $a2, 0x8002
    beq   $t0, $t1, 2f
    .word 0xffffffff
    addiu $a2, $a2, -0x8000
2:
)";

using Place = std::tuple<std::uint32_t, std::string, std::string>;  // address, kind, register

// "hit_lui_addiu_v0_1" -> kind lui+addiu, register v0; "hit_jal_7" -> jal.
Place placeOfLabel(std::uint32_t address, const std::string& label) {
    std::istringstream parts(label.substr(label.find('_') + 1));
    std::string first, second, third;
    std::getline(parts, first, '_');
    std::getline(parts, second, '_');
    std::getline(parts, third, '_');
    if (first == "lui") return {address, "lui+" + second, third};
    return {address, first, ""};
}

class RefsOnAssembledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::assembleProgram(folder_.path(), "program", program));
        const auto linked = folder_.path() / "program.elf";
        const auto code = folder_.path() / "program.bin";
        const auto symbols = folder_.path() / "program.sym";
        ASSERT_TRUE(testing::runTool(MIPSEL_NM, testing::shellQuoted(linked), symbols));

        // "ffffffff80010008 t hit_jal_7": 32-bit addresses sign-extended.
        std::istringstream table(testing::readFile(symbols));
        std::string value, type, name;
        while (table >> value >> type >> name) {
            const auto address = static_cast<std::uint32_t>(std::stoull(value, nullptr, 16));
            if (name.rfind("hit_", 0) == 0) hits_.insert(placeOfLabel(address, name));
            if (name.rfind("far_", 0) == 0) far_.insert(placeOfLabel(address, name));
        }
        ASSERT_EQ(hits_.size(), 12u);
        ASSERT_EQ(far_.size(), 1u);

        // The loaded part padded to a multiple of 0x800, as programs are.
        std::string text = testing::readFile(code);
        text.resize((text.size() + 0x7FF) & ~std::size_t{0x7FF}, '\0');
        std::string exe = testing::psxExeHeader(testing::psxExeIdentifier, loadAddress, psxExeHeaderSize);
        for (int k = 0; k < 4; ++k) exe[0x1C + k] = static_cast<char>(text.size() >> (8 * k) & 0xFF);
        exePath_ = folder_.path() / "program.exe";
        testing::writeFile(exePath_, exe + text);
    }

    std::set<Place> found(std::uint32_t address, unsigned window) {
        std::set<Place> places;
        const ProgramImage image = readPsxExe(exePath_.string());
        for (const Reference& reference : findReferences(image, address, window)) {
            EXPECT_EQ(reference.fileOffset, reference.address - loadAddress + psxExeHeaderSize);
            EXPECT_EQ(reference.word, image.word((reference.address - loadAddress) / 4));
            places.insert({reference.address, reference.kind, reference.reg ? registerName(*reference.reg) : ""});
        }
        return places;
    }

    testing::TempFolder folder_{"mips-refs"};
    std::filesystem::path exePath_;
    std::set<Place> hits_;
    std::set<Place> far_;
};

TEST_F(RefsOnAssembledProgram, FindsEveryPlantedPlaceAndNoOther) {
    EXPECT_EQ(found(0x80018000, defaultReferenceWindow), hits_);
}

TEST_F(RefsOnAssembledProgram, EverySegmentFormOfTheAddressFindsTheSamePlaces) {
    EXPECT_EQ(found(0xA0018000, defaultReferenceWindow), hits_);
    EXPECT_EQ(found(0x00018000, defaultReferenceWindow), hits_);
}

TEST_F(RefsOnAssembledProgram, ALargerWindowReachesFartherAndASmallerOneLess) {
    std::set<Place> wider = hits_;
    wider.insert(far_.begin(), far_.end());
    EXPECT_EQ(found(0x80018000, 17), wider);
    // With a window of 1 only uses right after their lui remain, and the jumps.
    std::set<Place> adjacent;
    for (const Place& place : hits_) {
        const auto& [address, kind, reg] = place;
        if (kind == "jal" || kind == "j") adjacent.insert(place);
    }
    const std::set<Place> narrow = found(0x80018000, 1);
    for (const Place& place : narrow) EXPECT_TRUE(hits_.count(place) == 1) << std::get<0>(place);
    EXPECT_TRUE(std::includes(narrow.begin(), narrow.end(), adjacent.begin(), adjacent.end()));
    EXPECT_LT(narrow.size(), hits_.size());
}

}  // namespace
}  // namespace tollivan::mips
