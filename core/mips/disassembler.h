// Consecutive instruction words decoded with the register values they form.
#ifndef TOLLIVAN_CORE_MIPS_DISASSEMBLER_H
#define TOLLIVAN_CORE_MIPS_DISASSEMBLER_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/mips/instruction.h"

namespace tollivan::mips {

struct DecodedLine {
    std::uint32_t pc = 0;
    std::uint32_t word = 0;
    std::string text;                     // assembly, "unknown" for what is not an instruction
    std::optional<std::uint32_t> target;  // where a jump or branch goes, when known
    std::optional<std::uint32_t> ea;      // the address a load or store accesses, when known
};

// Decodes words that follow each other in memory. Values that lui, then
// addiu/ori/addu with known operands, put into registers are carried from
// word to word, with those given by setRegister; a branch or jump forgets them
// all once its delay slot has run.
class Disassembler {
public:
    static constexpr std::uint32_t defaultPc = 0x80010000;

    explicit Disassembler(std::uint32_t pc = defaultPc);

    // A register's value as if set before the first word (zero stays 0).
    void setRegister(unsigned number, std::uint32_t value);
    std::optional<std::uint32_t> registerValue(unsigned number) const;

    DecodedLine next(std::uint32_t word);
    // A word that could not be read: its place is taken, and what it did is not known.
    void skipWord();

private:
    void forgetAll();

    std::uint32_t pc_;
    std::array<std::optional<std::uint32_t>, 32> values_;
    bool inDelaySlot_ = false;
};

}  // namespace tollivan::mips

#endif
