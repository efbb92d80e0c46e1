// Cheat-device code lines ("80012345 2400"): what each one does to RAM.
// The types are those of the Datel-style devices as psx-spx "Cheat Devices"
// lists them (30/80 writes, 10/11/20/21 increments and decrements, D0-D3 and
// E0-E3 conditionals, D4-D6 jokers, 50 slides, C0-C2) and the extended
// types of DuckStation's cheat file format ("GameShark Code Reference":
// 31/32, 81/82, 90-92 bit and 32-bit writes, 60/61, A0-AB, 1F/A5
// scratchpad, C3-C6, D7, 53, F0-F5, 51/52 registers).
// A line is eight hexadecimal digits, a blank, and four digits (eight for
// the types that need them); the first two digits are the type, the other
// six address 0x80XXXXXX.
#ifndef TOLLIVAN_CORE_PSX_CHEAT_CODE_H
#define TOLLIVAN_CORE_PSX_CHEAT_CODE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tollivan {

struct CheatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class CheatAction {
    write,         // constant write
    bitSet,        // OR into RAM
    bitClear,      // AND NOT into RAM
    increment,
    decrement,
    condition,     // the next code, or a block of them, runs when it holds
    writeIfEqual,  // A6-A8: writes `value` where `expect` is found (A7, A8 put it back when disabled)
    joker,         // buttons
    codesOn,       // D5
    codesOff,      // D6
    slide,         // 50 and 53: the line after it is repeated
    copy,          // C2: the line after it names the target
    delay,         // C1
    blockEnd,      // 00000000 FFFF
    nop,           // 00000000 0000
    blockWrite,    // A9, AA, AB: data lines follow
    data,          // a line that belongs to the code before it
    forceRange,    // F0-F3
    toggle,        // F5
    findReplace,   // F4
    registers,     // 51, 52
};

// "write", "bit-set", ...
const char* cheatActionName(CheatAction action);

struct CheatLine {
    std::size_t line = 0;
    std::string text;            // as written, trimmed
    std::uint8_t type = 0;
    CheatAction action = CheatAction::nop;
    unsigned width = 0;          // bytes read or written: 1, 2 or 4; 0 for none
    std::uint32_t address = 0;   // in RAM (0x80XXXXXX; 0x1F800XXX for the scratchpad types)
    std::uint32_t value = 0;
    std::string valueText;       // as written; holds '?' where the user chooses
    std::uint32_t expect = 0;    // writeIfEqual: the value tested
    bool restores = false;       // A7, A8, AA: the old value is put back when the code is disabled
    std::string comparison;      // condition: "==", "!=", "<", ">"
    bool block = false;          // condition or joker: up to 00000000 FFFF (else the next code)
    std::uint32_t count = 0;     // slide: repeats; copy, blockWrite: bytes or words
    std::int64_t step = 0;       // slide: address step (negative when decreasing)
    std::int64_t valueStep = 0;  // slide: value step (negative when decreasing)
    bool placeholder = false;    // '?' in the value: a choice of the user's
    std::uint32_t second = 0;    // A9's data lines: the second word (count 2)
    bool continuation = false;   // a line of the code on a line before it
};

// Reads code lines one after another, following the codes that take more
// than one line. Each call throws CheatError saying what is wrong with the
// line (wrong length, not hexadecimal, a type no document lists); the reader
// then goes on with the next line as a code of its own.
class CheatReader {
public:
    CheatLine next(std::string_view text, std::size_t line);
    // After the last line: throws CheatError naming the line of a code whose
    // lines were cut short.
    void finish();
    bool pending() const { return remaining_ != 0; }
    // The line of the code still taking lines.
    std::size_t pendingLine() const { return head_.line; }

private:
    CheatLine head_;             // the first line of a code still taking lines
    std::uint32_t remaining_ = 0;
    std::uint32_t taken_ = 0;
};

// Whether a text looks like a code line (eight characters of hexadecimal or
// '?', a blank, more of them) rather than a name: a list's lines that do are
// read as codes, and so refused when wrong.
bool looksLikeCheatLine(std::string_view text);

// One byte write that a code makes, low byte first (the console is
// little-endian: a halfword code's low byte goes to its address).
struct CheatWrite {
    std::uint32_t address = 0;
    std::string bytes;
};

// The constant writes of a line: one for 30/80/90/1F/A5 and each repeat of
// a slide's write line, the data of A9; none for anything else.
std::vector<CheatWrite> constantWrites(const CheatLine& line);

// The little-endian bytes of `value` of `width` bytes.
std::string littleEndian(std::uint32_t value, unsigned width);

// The line that writes `bytes` (1, 2 or 4 of them) at `address`: 30, 80 or 90,
// its address in the six digits (the segment does not go into a code).
std::string writeCodeOf(std::uint32_t address, const std::string& bytes);

}  // namespace tollivan

#endif
