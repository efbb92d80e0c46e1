// One 32-bit word as an instruction of the PlayStation's R3000A: MIPS I with
// the system control coprocessor (COP0) and the geometry engine (COP2, GTE).
#ifndef TOLLIVAN_CORE_MIPS_INSTRUCTION_H
#define TOLLIVAN_CORE_MIPS_INSTRUCTION_H

#include <cstdint>
#include <optional>
#include <string>

namespace tollivan::mips {

// The general register an instruction writes.
enum class Writes : std::uint8_t { none, rd, rt, ra };
// How it changes the flow: every kind but `none` has a delay slot.
enum class Flow : std::uint8_t { none, branch, jump, jumpRegister };
// Loads and stores address memory at rs + the sign-extended offset.
enum class Memory : std::uint8_t { none, load, store };
// What the written value is when the operands are known.
enum class Value : std::uint8_t { unknown, loadUpper, addImmediate, orImmediate, addRegisters };

// One encoding. `operands` spells the operand list, one letter a field:
//   d s t  general registers rd, rs, rt      a  shift amount (bits 6..10)
//   i      signed 16-bit immediate           u  unsigned 16-bit immediate
//   o      signed offset of "o(s)"           b  branch target
//   j      jump target                       c  20-bit code, written when not 0
//   T D    coprocessor registers rt, rd      k  25-bit coprocessor command
//   J      jalr's "rd, rs" (just "rs" when rd is ra)
// Any other character is written as it stands.
struct Form {
    const char* mnemonic;
    const char* operands;
    std::uint32_t zeroFields;  // bits the encoding defines as 0; otherwise the word is reserved
    Writes writes;
    Flow flow;
    Memory memory;
    Value value;
};

struct Instruction {
    std::uint32_t word = 0;
    const Form* form = nullptr;  // nullptr: an unknown or reserved encoding

    bool known() const { return form != nullptr; }
    unsigned rs() const { return word >> 21 & 31; }
    unsigned rt() const { return word >> 16 & 31; }
    unsigned rd() const { return word >> 11 & 31; }
    unsigned shift() const { return word >> 6 & 31; }
    std::uint16_t immediate() const { return static_cast<std::uint16_t>(word & 0xFFFF); }
    std::int32_t signedImmediate() const { return static_cast<std::int16_t>(word & 0xFFFF); }
};

// Never fails: anything that is not an instruction of the PSX CPU is unknown.
Instruction decode(std::uint32_t word);

// The instruction as assembly text ("lw a0, 0x10(v0)", "nop", "unknown"), with
// branch and jump targets as addresses for an instruction at `pc`.
std::string assembly(const Instruction& instruction, std::uint32_t pc);

// The general register the instruction writes; 0 for none (writes to zero
// change nothing).
unsigned destination(const Instruction& instruction);

bool hasDelaySlot(const Instruction& instruction);

// Where a branch or j/jal at `pc` goes: branches to pc + 4 + offset * 4, jumps
// to the 256 MiB region of pc + 4 (their delay slot) and the 26-bit index * 4.
std::optional<std::uint32_t> fixedTarget(const Instruction& instruction, std::uint32_t pc);

}  // namespace tollivan::mips

#endif
