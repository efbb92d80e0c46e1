#include "core/mips/disassembler.h"

namespace tollivan::mips {

namespace {

// The value `instruction` writes, when it is one the tracking follows and its
// operands are known.
std::optional<std::uint32_t> writtenValue(const Instruction& instruction,
                                          const std::array<std::optional<std::uint32_t>, 32>& values) {
    const auto& rs = values[instruction.rs()];
    const auto& rt = values[instruction.rt()];
    switch (instruction.form->value) {
    case Value::loadUpper: return static_cast<std::uint32_t>(instruction.immediate()) << 16;
    case Value::addImmediate:
        if (rs) return *rs + static_cast<std::uint32_t>(instruction.signedImmediate());
        break;
    case Value::orImmediate:
        if (rs) return *rs | instruction.immediate();
        break;
    case Value::addRegisters:
        if (rs && rt) return *rs + *rt;
        break;
    case Value::unknown: break;
    }
    return std::nullopt;
}

}  // namespace

Disassembler::Disassembler(std::uint32_t pc) : pc_(pc) { forgetAll(); }

void Disassembler::forgetAll() {
    values_.fill(std::nullopt);
    values_[0] = 0;
}

void Disassembler::setRegister(unsigned number, std::uint32_t value) {
    if (number != 0 && number < 32) values_[number] = value;
}

std::optional<std::uint32_t> Disassembler::registerValue(unsigned number) const {
    return number < 32 ? values_[number] : std::nullopt;
}

DecodedLine Disassembler::next(std::uint32_t word) {
    const Instruction instruction = decode(word);
    DecodedLine line;
    line.pc = pc_;
    line.word = word;
    line.text = assembly(instruction, pc_);

    const bool endsKnowledge = inDelaySlot_;
    inDelaySlot_ = false;
    if (instruction.known()) {
        const Form& form = *instruction.form;
        line.target = fixedTarget(instruction, pc_);
        if (form.flow == Flow::jumpRegister) line.target = values_[instruction.rs()];
        if (form.memory != Memory::none && values_[instruction.rs()])
            line.ea = *values_[instruction.rs()] + static_cast<std::uint32_t>(instruction.signedImmediate());
        // jal and the linking branches write pc + 8, but what follows the
        // delay slot is not known anyway.
        if (const unsigned written = destination(instruction); written != 0)
            values_[written] = writtenValue(instruction, values_);
        inDelaySlot_ = form.flow != Flow::none;
    }
    if (endsKnowledge) forgetAll();
    pc_ += 4;
    return line;
}

void Disassembler::skipWord() {
    forgetAll();
    inDelaySlot_ = false;
    pc_ += 4;
}

}  // namespace tollivan::mips
