#include "core/mips/instruction.h"

#include <cstdio>

#include "core/mips/registers.h"

namespace tollivan::mips {

namespace {

// Bits of the fields that an encoding leaves 0.
constexpr std::uint32_t rsBits = 0x03E00000;
constexpr std::uint32_t rtBits = 0x001F0000;
constexpr std::uint32_t rdBits = 0x0000F800;
constexpr std::uint32_t shiftBits = 0x000007C0;
constexpr std::uint32_t moveBits = 0x000007FF;  // bits 0..10 of a coprocessor move

constexpr Form none{nullptr, "", 0, Writes::none, Flow::none, Memory::none, Value::unknown};

constexpr Form aluRegister(const char* mnemonic, Value value = Value::unknown) {
    return {mnemonic, "d, s, t", shiftBits, Writes::rd, Flow::none, Memory::none, value};
}
constexpr Form shiftImmediate(const char* mnemonic) {
    return {mnemonic, "d, t, a", rsBits, Writes::rd, Flow::none, Memory::none, Value::unknown};
}
constexpr Form shiftVariable(const char* mnemonic) {
    return {mnemonic, "d, t, s", shiftBits, Writes::rd, Flow::none, Memory::none, Value::unknown};
}
constexpr Form multiplyDivide(const char* mnemonic) {
    return {mnemonic, "s, t", rdBits | shiftBits, Writes::none, Flow::none, Memory::none, Value::unknown};
}
constexpr Form aluImmediate(const char* mnemonic, const char* operands, Value value = Value::unknown) {
    return {mnemonic, operands, 0, Writes::rt, Flow::none, Memory::none, value};
}
constexpr Form load(const char* mnemonic) {
    return {mnemonic, "t, o(s)", 0, Writes::rt, Flow::none, Memory::load, Value::unknown};
}
constexpr Form store(const char* mnemonic) {
    return {mnemonic, "t, o(s)", 0, Writes::none, Flow::none, Memory::store, Value::unknown};
}
constexpr Form branch(const char* mnemonic, const char* operands, std::uint32_t zeroFields = 0,
                      Writes writes = Writes::none) {
    return {mnemonic, operands, zeroFields, writes, Flow::branch, Memory::none, Value::unknown};
}
constexpr Form moveFrom(const char* mnemonic) {
    return {mnemonic, "t, D", moveBits, Writes::rt, Flow::none, Memory::none, Value::unknown};
}
constexpr Form moveTo(const char* mnemonic) {
    return {mnemonic, "t, D", moveBits, Writes::none, Flow::none, Memory::none, Value::unknown};
}

// The groups of encodings that a primary opcode stands for.
enum class Group { single, special, regimm, cop0, cop2 };

struct Primary {
    Group group;
    Form form;
};

constexpr Primary single(const Form& form) { return {Group::single, form}; }
constexpr Primary group(Group which) { return {which, none}; }
constexpr Primary reserved{Group::single, none};

// psx-spx, CPU Specifications, "CPU Opcode Encoding": primary opcode field (bits 26..31).
constexpr Primary primaryTable[64] = {
    // 0x00
    group(Group::special), group(Group::regimm),
    single({"j", "j", 0, Writes::none, Flow::jump, Memory::none, Value::unknown}),
    single({"jal", "j", 0, Writes::ra, Flow::jump, Memory::none, Value::unknown}),
    single(branch("beq", "s, t, b")), single(branch("bne", "s, t, b")),
    single(branch("blez", "s, b", rtBits)), single(branch("bgtz", "s, b", rtBits)),
    // 0x08
    single(aluImmediate("addi", "t, s, i")), single(aluImmediate("addiu", "t, s, i", Value::addImmediate)),
    single(aluImmediate("slti", "t, s, i")), single(aluImmediate("sltiu", "t, s, i")),
    single(aluImmediate("andi", "t, s, u")), single(aluImmediate("ori", "t, s, u", Value::orImmediate)),
    single(aluImmediate("xori", "t, s, u")),
    single({"lui", "t, u", rsBits, Writes::rt, Flow::none, Memory::none, Value::loadUpper}),
    // 0x10: COP1 and COP3 do not exist on the PSX.
    group(Group::cop0), reserved, group(Group::cop2), reserved, reserved, reserved, reserved, reserved,
    // 0x18
    reserved, reserved, reserved, reserved, reserved, reserved, reserved, reserved,
    // 0x20
    single(load("lb")), single(load("lh")), single(load("lwl")), single(load("lw")),
    single(load("lbu")), single(load("lhu")), single(load("lwr")), reserved,
    // 0x28
    single(store("sb")), single(store("sh")), single(store("swl")), single(store("sw")),
    reserved, reserved, single(store("swr")), reserved,
    // 0x30: only the GTE's LWC2 is a coprocessor load on the PSX.
    reserved, reserved,
    single({"lwc2", "T, o(s)", 0, Writes::none, Flow::none, Memory::load, Value::unknown}),
    reserved, reserved, reserved, reserved, reserved,
    // 0x38
    reserved, reserved,
    single({"swc2", "T, o(s)", 0, Writes::none, Flow::none, Memory::store, Value::unknown}),
    reserved, reserved, reserved, reserved, reserved,
};

// psx-spx, "CPU Opcode Encoding": secondary opcode field (bits 0..5) of SPECIAL,
// with the fields each one leaves 0 ("Opcode/Parameter Encoding").
constexpr Form specialTable[64] = {
    // 0x00
    shiftImmediate("sll"), none, shiftImmediate("srl"), shiftImmediate("sra"),
    shiftVariable("sllv"), none, shiftVariable("srlv"), shiftVariable("srav"),
    // 0x08
    {"jr", "s", rtBits | rdBits | shiftBits, Writes::none, Flow::jumpRegister, Memory::none, Value::unknown},
    {"jalr", "J", rtBits | shiftBits, Writes::rd, Flow::jumpRegister, Memory::none, Value::unknown},
    none, none,
    {"syscall", "c", 0, Writes::none, Flow::none, Memory::none, Value::unknown},
    {"break", "c", 0, Writes::none, Flow::none, Memory::none, Value::unknown},
    none, none,
    // 0x10
    {"mfhi", "d", rsBits | rtBits | shiftBits, Writes::rd, Flow::none, Memory::none, Value::unknown},
    {"mthi", "s", rtBits | rdBits | shiftBits, Writes::none, Flow::none, Memory::none, Value::unknown},
    {"mflo", "d", rsBits | rtBits | shiftBits, Writes::rd, Flow::none, Memory::none, Value::unknown},
    {"mtlo", "s", rtBits | rdBits | shiftBits, Writes::none, Flow::none, Memory::none, Value::unknown},
    none, none, none, none,
    // 0x18
    multiplyDivide("mult"), multiplyDivide("multu"), multiplyDivide("div"), multiplyDivide("divu"),
    none, none, none, none,
    // 0x20
    aluRegister("add"), aluRegister("addu", Value::addRegisters), aluRegister("sub"), aluRegister("subu"),
    aluRegister("and"), aluRegister("or"), aluRegister("xor"), aluRegister("nor"),
    // 0x28
    none, none, aluRegister("slt"), aluRegister("sltu"), none, none, none, none,
    // 0x30
    none, none, none, none, none, none, none, none,
    // 0x38
    none, none, none, none, none, none, none, none,
};

// BcondZ (opcode 01h): the rt field chooses the condition and the link.
const Form* regimmForm(unsigned rt) {
    static constexpr Form bltz = branch("bltz", "s, b");
    static constexpr Form bgez = branch("bgez", "s, b");
    static constexpr Form bltzal = branch("bltzal", "s, b", 0, Writes::ra);
    static constexpr Form bgezal = branch("bgezal", "s, b", 0, Writes::ra);
    static constexpr const Form* table[32] = {&bltz, &bgez, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              &bltzal, &bgezal};
    return table[rt];
}

// psx-spx, "Coprocessor Opcode/Parameter Encoding". COP0 has data moves and,
// of its commands, only RFE (the TLB commands do nothing on the PSX).
const Form* cop0Form(std::uint32_t word) {
    static constexpr Form mfc0 = moveFrom("mfc0");
    static constexpr Form mtc0 = moveTo("mtc0");
    static constexpr Form rfe{"rfe", "", 0x01FFFFC0, Writes::none, Flow::none, Memory::none, Value::unknown};
    const unsigned rs = word >> 21 & 31;
    if (rs == 0) return &mfc0;
    if (rs == 4) return &mtc0;
    if (rs >= 16 && (word & 0x3F) == 0x10) return &rfe;
    return nullptr;
}

// COP2, the GTE: data and control moves, and commands (bit 25 set) written
// as their 25-bit number.
const Form* cop2Form(std::uint32_t word) {
    static constexpr Form command{"cop2", "k", 0, Writes::none, Flow::none, Memory::none, Value::unknown};
    static constexpr Form mfc2 = moveFrom("mfc2");
    static constexpr Form cfc2 = moveFrom("cfc2");
    static constexpr Form mtc2 = moveTo("mtc2");
    static constexpr Form ctc2 = moveTo("ctc2");
    static constexpr const Form* moves[8] = {&mfc2, nullptr, &cfc2, nullptr, &mtc2, nullptr, &ctc2, nullptr};
    const unsigned rs = word >> 21 & 31;
    if (rs >= 16) return &command;
    return rs < 8 ? moves[rs] : nullptr;
}

const Form* findForm(std::uint32_t word) {
    const Primary& primary = primaryTable[word >> 26];
    switch (primary.group) {
    case Group::single: return primary.form.mnemonic != nullptr ? &primary.form : nullptr;
    case Group::special: return specialTable[word & 0x3F].mnemonic != nullptr ? &specialTable[word & 0x3F] : nullptr;
    case Group::regimm: return regimmForm(word >> 16 & 31);
    case Group::cop0: return cop0Form(word);
    case Group::cop2: return cop2Form(word);
    }
    return nullptr;
}

void appendHex(std::string& text, std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(value));
    text += buffer;
}

void appendSigned(std::string& text, std::int32_t value) {
    if (value < 0) text += '-';
    appendHex(text, value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value));
}

void appendCoprocessorRegister(std::string& text, unsigned number) {
    text += '$';
    text += std::to_string(number);
}

// Writes the operand of one letter of Form::operands.
void appendOperand(std::string& text, char letter, const Instruction& instruction, std::uint32_t pc) {
    switch (letter) {
    case 'd': text += registerName(instruction.rd()); break;
    case 's': text += registerName(instruction.rs()); break;
    case 't': text += registerName(instruction.rt()); break;
    case 'a': appendHex(text, instruction.shift()); break;
    case 'i':
    case 'o': appendSigned(text, instruction.signedImmediate()); break;
    case 'u': appendHex(text, instruction.immediate()); break;
    case 'b':
    case 'j': appendHex(text, *fixedTarget(instruction, pc)); break;
    case 'T': appendCoprocessorRegister(text, instruction.rt()); break;
    case 'D': appendCoprocessorRegister(text, instruction.rd()); break;
    case 'k': appendHex(text, instruction.word & 0x01FFFFFF); break;
    case 'c':
        if ((instruction.word >> 6 & 0xFFFFF) != 0) appendHex(text, instruction.word >> 6 & 0xFFFFF);
        break;
    case 'J':
        if (instruction.rd() != 31) {
            text += registerName(instruction.rd());
            text += ", ";
        }
        text += registerName(instruction.rs());
        break;
    default: text += letter;
    }
}

}  // namespace

Instruction decode(std::uint32_t word) {
    Instruction instruction;
    instruction.word = word;
    const Form* form = findForm(word);
    if (form != nullptr && (word & form->zeroFields) == 0) instruction.form = form;
    return instruction;
}

std::string assembly(const Instruction& instruction, std::uint32_t pc) {
    if (!instruction.known()) return "unknown";
    if (instruction.word == 0) return "nop";  // sll zero, zero, 0
    std::string operands;
    for (const char* letter = instruction.form->operands; *letter != '\0'; ++letter)
        appendOperand(operands, *letter, instruction, pc);
    std::string text = instruction.form->mnemonic;
    if (!operands.empty()) text += ' ' + operands;
    return text;
}

unsigned destination(const Instruction& instruction) {
    if (!instruction.known()) return 0;
    switch (instruction.form->writes) {
    case Writes::rd: return instruction.rd();
    case Writes::rt: return instruction.rt();
    case Writes::ra: return 31;
    case Writes::none: break;
    }
    return 0;
}

bool hasDelaySlot(const Instruction& instruction) {
    return instruction.known() && instruction.form->flow != Flow::none;
}

std::optional<std::uint32_t> fixedTarget(const Instruction& instruction, std::uint32_t pc) {
    if (!instruction.known()) return std::nullopt;
    const std::uint32_t delaySlot = pc + 4;
    if (instruction.form->flow == Flow::branch)
        return delaySlot + (static_cast<std::uint32_t>(instruction.signedImmediate()) << 2);
    if (instruction.form->flow == Flow::jump) return (delaySlot & 0xF0000000) | (instruction.word & 0x03FFFFFF) << 2;
    return std::nullopt;
}

}  // namespace tollivan::mips
