// The decoder against GNU objdump for the R3000 (mips:3000, little-endian),
// an independent disassembler: every opcode and 100,000 random words, one
// objdump run over a file of all of them.
//
// objdump runs with -M no-aliases,cp0-names=numeric (canonical mnemonics, COP0
// registers as $N). Before comparing, only notation is normalised; these are
// the documented differences:
//   1. Numbers: objdump writes some immediates and offsets in decimal, the
//      decoder writes all of them in hex; they are compared as values modulo 2^32.
//   2. Register names: objdump's "s8" is the decoder's "fp" (psx-spx's name of r30).
//   3. Word 0: objdump "sll zero,zero,0x0", the decoder "nop".
//   4. div/divu: objdump writes the hi/lo pair's destination as "zero"
//      ("div zero,v0,v1"); the decoder writes the two operands of the MIPS I
//      manual ("div v0, v1").
//   5. break: objdump splits the 20-bit code in two 10-bit numbers ("break 0x3,0x3ff");
//      the decoder writes the 20-bit code, as for syscall ("break 0xfff").
//   6. GTE commands: objdump "c2 N", the decoder "cop2 N".
//   8. sub/subu from zero: objdump writes them as "neg d,t"/"negu d,t" even
//      with no-aliases; the decoder writes "sub d, zero, t".
//   7. What the PSX's CPU does not have is "unknown" to the decoder, whatever
//      objdump makes of it: COP1 and COP3 (no such coprocessors), LWC0/1/3 and
//      SWC0/1/3, COP0 other than mfc0/mtc0/rfe (cfc0, ctc0, bc0f/bc0t, the TLB
//      commands and other c0 commands: psx-spx, "COP0 - Register Summary"),
//      COP2 other than its moves and commands (bc2f/bc2t), and JALX (opcode
//      1Dh, a MIPS16 jump that objdump knows for every MIPS).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/mips/instruction.h"
#include "tests/mips/binutils_tools.h"
#include "tests/support/temp_folder.h"

namespace tollivan::mips {
namespace {

constexpr std::uint32_t basePc = 0x80010000;

// Difference 7: encodings of units the PSX lacks.
bool absentOnPsx(std::uint32_t word) {
    const unsigned opcode = word >> 26;
    const unsigned rs = word >> 21 & 31;
    switch (opcode) {
    case 0x11: case 0x13:                         // COP1, COP3
    case 0x30: case 0x31: case 0x33:              // LWC0, LWC1, LWC3
    case 0x38: case 0x39: case 0x3B: return true;  // SWC0, SWC1, SWC3
    case 0x1D: return true;                       // JALX (MIPS16)
    case 0x10: return rs >= 16 ? word != 0x42000010 : rs != 0 && rs != 4;
    case 0x12: return rs == 8;
    default: return false;
    }
}

// Every opcode: each primary opcode, each SPECIAL function, each BcondZ
// condition, each coprocessor sub-opcode and each COP0 command, with their
// other bits all 0, all 1, and random.
std::vector<std::uint32_t> everyOpcode(std::mt19937& random) {
    std::vector<std::uint32_t> words;
    const auto variants = [&](std::uint32_t fixed, std::uint32_t fixedMask) {
        for (const std::uint32_t rest : {0u, 0xFFFFFFFFu, static_cast<std::uint32_t>(random()),
                                         static_cast<std::uint32_t>(random())})
            words.push_back(fixed | (rest & ~fixedMask));
    };
    for (std::uint32_t op = 0; op < 64; ++op) variants(op << 26, 0xFC000000);
    for (std::uint32_t funct = 0; funct < 64; ++funct) {
        variants(funct, 0xFC00003F);
        variants(funct, 0xFFE0003F);  // rs 0, as the shifts by an immediate have it
    }
    for (std::uint32_t rt = 0; rt < 32; ++rt) variants(0x04000000 | rt << 16, 0xFC1F0000);
    for (const std::uint32_t op : {0x10u, 0x11u, 0x12u, 0x13u}) {
        for (std::uint32_t rs = 0; rs < 32; ++rs) {
            variants(op << 26 | rs << 21, 0xFFE00000);
            variants(op << 26 | rs << 21, 0xFFE007FF);  // moves with bits 0..10 zero
        }
    }
    for (std::uint32_t funct = 0; funct < 64; ++funct) variants(0x42000000 | funct, 0xFE00003F);
    variants(0x42000010, 0xFFFFFFFF);  // rfe
    return words;
}

struct Line {
    std::string mnemonic;
    std::vector<std::string> operands;
};

std::string normalToken(std::string token) {
    const auto first = token.find_first_not_of(' ');
    const auto last = token.find_last_not_of(' ');
    token = first == std::string::npos ? "" : token.substr(first, last - first + 1);
    if (token == "s8") return "fp";  // difference 2
    static const std::regex number("(-?)(0x[0-9a-f]+|[0-9]+)");
    std::smatch parts;
    if (std::regex_match(token, parts, number)) {  // difference 1
        std::uint64_t value = std::stoull(parts[2].str(), nullptr, 0);
        if (parts[1].length() != 0) value = 0 - value;
        std::ostringstream text;
        text << "#" << std::hex << (value & 0xFFFFFFFF);
        return text.str();
    }
    return token;
}

Line normalLine(const std::string& mnemonic, const std::string& operands) {
    Line line{mnemonic, {}};
    std::string token;
    for (const char c : operands) {
        if (c == ',' || c == '(' || c == ')') {
            if (!token.empty()) line.operands.push_back(normalToken(token));
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty()) line.operands.push_back(normalToken(token));
    return line;
}

// objdump's line in the decoder's notation (differences 3 to 6 and 8).
Line fromObjdump(const std::string& mnemonic, const std::string& operands) {
    Line line = normalLine(mnemonic, operands);
    if (mnemonic == ".word") return {"unknown", {}};
    if (mnemonic == "sll" && line.operands == std::vector<std::string>{"zero", "zero", "#0"}) return {"nop", {}};
    if ((mnemonic == "div" || mnemonic == "divu") && line.operands.size() == 3 && line.operands[0] == "zero")
        line.operands.erase(line.operands.begin());
    if (mnemonic == "break" && line.operands.size() == 2) {
        const std::uint32_t high = std::stoul(line.operands[0].substr(1), nullptr, 16);
        const std::uint32_t low = std::stoul(line.operands[1].substr(1), nullptr, 16);
        line.operands = {normalToken(std::to_string(high << 10 | low))};
    }
    if (mnemonic == "c2") line.mnemonic = "cop2";
    if (mnemonic == "neg" || mnemonic == "negu") {
        line.mnemonic = mnemonic == "neg" ? "sub" : "subu";
        line.operands.insert(line.operands.begin() + 1, "zero");
    }
    return line;
}

Line fromDecoder(const std::string& text) {
    const auto space = text.find(' ');
    if (space == std::string::npos) return normalLine(text, "");
    return normalLine(text.substr(0, space), text.substr(space + 1));
}

std::string show(const Line& line) {
    std::string text = line.mnemonic;
    for (const auto& operand : line.operands) text += " " + operand;
    return text;
}

TEST(DecoderAgainstObjdump, EveryOpcodeAndRandomWordsAgree) {
    std::mt19937 random(20240613);
    std::vector<std::uint32_t> words = everyOpcode(random);
    const std::size_t opcodeWords = words.size();
    for (int k = 0; k < 100000; ++k) words.push_back(static_cast<std::uint32_t>(random()));

    testing::TempFolder folder("mips-objdump");
    std::string bytes;
    for (const std::uint32_t word : words)
        for (int k = 0; k < 4; ++k) bytes += static_cast<char>(word >> (8 * k) & 0xFF);
    const auto input = folder.path() / "words.bin";
    const auto listing = folder.path() / "words.txt";
    testing::writeFile(input, bytes);
    // -z: runs of zero words are listed too, not elided as "...".
    ASSERT_TRUE(testing::runTool(MIPSEL_OBJDUMP,
                                 "-z -D -b binary -m mips:3000 -EL -M no-aliases,cp0-names=numeric "
                                 "--adjust-vma=0x80010000 " + testing::shellQuoted(input),
                                 listing));

    // "80010000:\t3c1c8007 \tlui\tgp,0x8007"
    static const std::regex lineForm(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t(\S+)\t?(.*)$)");
    std::istringstream text(testing::readFile(listing));
    std::string row;
    std::size_t seen = 0;
    std::size_t mismatches = 0;
    std::map<std::string, int> mnemonics;
    while (std::getline(text, row)) {
        std::smatch parts;
        if (!std::regex_match(row, parts, lineForm)) continue;
        const auto pc = static_cast<std::uint32_t>(std::stoul(parts[1].str(), nullptr, 16));
        const auto word = static_cast<std::uint32_t>(std::stoul(parts[2].str(), nullptr, 16));
        ASSERT_EQ(pc, basePc + seen * 4) << row;
        ASSERT_EQ(word, words[seen]) << row;
        const bool fromOpcodeTable = seen < opcodeWords;
        ++seen;

        const Instruction instruction = decode(word);
        const std::string ours = assembly(instruction, pc);
        const Line theirs = absentOnPsx(word) ? Line{"unknown", {}} : fromObjdump(parts[3].str(), parts[4].str());
        const Line mine = fromDecoder(ours);
        if (fromOpcodeTable) ++mnemonics[mine.mnemonic];
        if (mine.mnemonic != theirs.mnemonic || mine.operands != theirs.operands) {
            if (++mismatches <= 20)
                ADD_FAILURE() << std::hex << "word 0x" << word << " at 0x" << pc << ": decoder \"" << ours
                              << "\", objdump \"" << parts[3].str() << " " << parts[4].str() << "\" (normalised: "
                              << show(mine) << " / " << show(theirs) << ")";
        }
    }
    EXPECT_EQ(seen, words.size());
    EXPECT_EQ(mismatches, 0u);
    // The opcode table reaches every instruction the decoder knows.
    for (const char* mnemonic :
         {"sll",  "srl",  "sra",   "sllv",  "srlv",  "srav", "jr",    "jalr",  "syscall", "break", "mfhi", "mthi",
          "mflo", "mtlo", "mult",  "multu", "div",   "divu", "add",   "addu",  "sub",     "subu",  "and",  "or",
          "xor",  "nor",  "slt",   "sltu",  "bltz",  "bgez", "bltzal", "bgezal", "j",     "jal",   "beq",  "bne",
          "blez", "bgtz", "addi",  "addiu", "slti",  "sltiu", "andi", "ori",   "xori",    "lui",   "mfc0", "mtc0",
          "rfe",  "mfc2", "cfc2",  "mtc2",  "ctc2",  "cop2", "lb",    "lh",    "lwl",     "lw",    "lbu",  "lhu",
          "lwr",  "sb",   "sh",    "swl",   "sw",    "swr",  "lwc2",  "swc2",  "nop",     "unknown"})
        EXPECT_GT(mnemonics[mnemonic], 0) << mnemonic;
}

}  // namespace
}  // namespace tollivan::mips
