// The decoder on words encoded by hand from the MIPS I instruction formats
// and psx-spx's "CPU Opcode Encoding" (binutils checks every opcode and many
// random words in tests/mips); and the register tracking across words.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/mips/disassembler.h"
#include "core/mips/instruction.h"

namespace tollivan::mips {
namespace {

struct DecodeCase {
    std::uint32_t word;
    std::uint32_t pc;
    const char* text;
};
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << std::hex << "0x" << c.word; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, WritesTheInstruction) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(assembly(decode(c.word), c.pc), c.text);
}

constexpr std::uint32_t pc = 0x80010000;

INSTANTIATE_TEST_SUITE_P(
    Words, DecodeTest,
    ::testing::Values(
        // op 0Fh rt 28 imm 8007h; op 09h rs 28 rt 28 imm 8000h (sign-extended)
        DecodeCase{0x3C1C8007, pc, "lui gp, 0x8007"}, DecodeCase{0x279C8000, pc, "addiu gp, gp, -0x8000"},
        DecodeCase{0x34428000, pc, "ori v0, v0, 0x8000"},  // zero-extended
        DecodeCase{0x8C440010, pc, "lw a0, 0x10(v0)"}, DecodeCase{0xAFBFFFFC, pc, "sw ra, -0x4(sp)"},
        DecodeCase{0x00000000, pc, "nop"}, DecodeCase{0x00031080, pc, "sll v0, v1, 0x2"},
        DecodeCase{0x00831006, pc, "srlv v0, v1, a0"}, DecodeCase{0x00430821, pc, "addu at, v0, v1"},
        DecodeCase{0x0043001A, pc, "div v0, v1"}, DecodeCase{0x00001012, pc, "mflo v0"},
        DecodeCase{0x03E00008, pc, "jr ra"}, DecodeCase{0x0320F809, pc, "jalr t9"},
        DecodeCase{0x0040F009, pc, "jalr fp, v0"}, DecodeCase{0x0000000C, pc, "syscall"},
        DecodeCase{0x0003FFCD, pc, "break 0xfff"},
        // Branches: pc + 4 + offset * 4; offset -1 branches to itself.
        DecodeCase{0x1043FFFF, pc, "beq v0, v1, 0x80010000"}, DecodeCase{0x04510003, pc, "bgezal v0, 0x80010010"},
        DecodeCase{0x1C400000, pc, "bgtz v0, 0x80010004"},
        // Jumps take the upper 4 bits of pc + 4: at the end of a 256 MiB region
        // that is the next region.
        DecodeCase{0x0C004000, pc, "jal 0x80010000"}, DecodeCase{0x08000000, 0x8FFFFFFC, "j 0x90000000"},
        DecodeCase{0x08000000, 0x8FFFFFF8, "j 0x80000000"},
        // COP0 and the GTE.
        DecodeCase{0x40026000, pc, "mfc0 v0, $12"}, DecodeCase{0x40826800, pc, "mtc0 v0, $13"},
        DecodeCase{0x42000010, pc, "rfe"}, DecodeCase{0x48020800, pc, "mfc2 v0, $1"},
        DecodeCase{0x48C2F800, pc, "ctc2 v0, $31"}, DecodeCase{0xC8410004, pc, "lwc2 $1, 0x4(v0)"},
        DecodeCase{0xEBA1FFF0, pc, "swc2 $1, -0x10(sp)"}, DecodeCase{0x4A180001, pc, "cop2 0x180001"},
        // Unknown: reserved opcodes and functions, fields that must be 0 and
        // are not, units the PSX lacks (TLB, COP1, COP3, LWC1).
        DecodeCase{0xFFFFFFFF, pc, "unknown"}, DecodeCase{0x00000001, pc, "unknown"},
        DecodeCase{0x3C228001, pc, "unknown"}, DecodeCase{0x00430861, pc, "unknown"},
        DecodeCase{0x40026001, pc, "unknown"}, DecodeCase{0x42000001, pc, "unknown"},
        DecodeCase{0x42000410, pc, "unknown"}, DecodeCase{0x44000000, pc, "unknown"},
        DecodeCase{0x4C000000, pc, "unknown"}, DecodeCase{0xC4410000, pc, "unknown"},
        DecodeCase{0x04020001, pc, "unknown"}, DecodeCase{0x49000001, pc, "unknown"}));

std::vector<DecodedLine> run(Disassembler& disassembler, const std::vector<std::uint32_t>& words) {
    std::vector<DecodedLine> lines;
    for (const std::uint32_t word : words) lines.push_back(disassembler.next(word));
    return lines;
}

TEST(Disassembler, CarriesLuiValuesToLoadsAndStores) {
    Disassembler disassembler;
    // lui v0, 0x8001; lw a0, 0x10(v0); addiu v0, v0, -0x8000; sw a0, 0x0(v0); lw v0, 0x4(v0); lw a1, 0x0(v0)
    const auto lines = run(disassembler, {0x3C028001, 0x8C440010, 0x24428000, 0xAC440000, 0x8C420004, 0x8C450000});
    EXPECT_EQ(lines[0].pc, 0x80010000u);
    EXPECT_EQ(lines[1].pc, 0x80010004u);
    EXPECT_EQ(lines[0].ea, std::nullopt);
    EXPECT_EQ(lines[1].ea, 0x80010010u);
    EXPECT_EQ(lines[3].ea, 0x80008000u);
    EXPECT_EQ(lines[4].ea, 0x80008004u);
    EXPECT_EQ(lines[5].ea, std::nullopt);  // v0 was loaded from memory
}

TEST(Disassembler, FollowsOriAdduSetValuesAndZero) {
    Disassembler disassembler(0x80020000);
    disassembler.setRegister(28, 0x80070000);  // gp
    disassembler.setRegister(0, 0x1234);       // zero stays 0
    // ori a0, zero, 0x8000; addu a1, a0, gp; lw t0, 0x4(a1); lw t1, -0x7ff0(gp); lw t2, 0x10(zero); addu a2, a0, t9
    const auto lines =
        run(disassembler, {0x34048000, 0x009C2821, 0x8CA80004, 0x8F898010, 0x8C0A0010, 0x00993021, 0x8CCB0000});
    EXPECT_EQ(lines[2].ea, 0x80078004u);
    EXPECT_EQ(lines[3].ea, 0x80068010u);
    EXPECT_EQ(lines[4].ea, 0x10u);
    EXPECT_EQ(lines[6].ea, std::nullopt);  // t9 is not known, so neither is a2
    EXPECT_EQ(disassembler.registerValue(4), 0x8000u);
}

TEST(Disassembler, ABranchEndsWhatIsKnownAfterItsDelaySlot) {
    Disassembler disassembler;
    disassembler.setRegister(29, 0x801FFF00);  // sp
    // lui t9, 0x8001; addiu t9, t9, 0x100; jalr t9; lw a0, 0x0(sp) (delay slot); lw a1, 0x0(sp)
    const auto lines = run(disassembler, {0x3C198001, 0x27390100, 0x0320F809, 0x8FA40000, 0x8FA50000});
    EXPECT_EQ(lines[2].target, 0x80010100u);  // jalr through a known register
    EXPECT_EQ(lines[3].ea, 0x801FFF00u);
    EXPECT_EQ(lines[4].ea, std::nullopt);
    EXPECT_EQ(disassembler.registerValue(25), std::nullopt);
    EXPECT_EQ(disassembler.registerValue(0), 0u);
}

TEST(Disassembler, TargetsOfBranchesAndJumpsAndAWordSkipped) {
    Disassembler disassembler(0x80010000);
    disassembler.setRegister(2, 0x80000000);
    // beq zero, zero, -1; nop; (skipped word); jr ra (ra not known); lw a0, 0x0(v0)
    const auto first = run(disassembler, {0x1000FFFF, 0x00000000});
    disassembler.skipWord();
    const auto rest = run(disassembler, {0x03E00008, 0x8C440000});
    EXPECT_EQ(first[0].target, 0x80010000u);
    EXPECT_EQ(first[1].target, std::nullopt);
    EXPECT_EQ(rest[0].pc, 0x8001000Cu);
    EXPECT_EQ(rest[0].target, std::nullopt);
    EXPECT_EQ(rest[1].ea, std::nullopt);
}

}  // namespace
}  // namespace tollivan::mips
