// Where a program's code forms an address: lui pairs and jumps.
#ifndef TOLLIVAN_CORE_MIPS_REFERENCES_H
#define TOLLIVAN_CORE_MIPS_REFERENCES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/mips/program_image.h"

namespace tollivan::mips {

constexpr unsigned defaultReferenceWindow = 16;

struct Reference {
    std::uint32_t address = 0;     // RAM address of the instruction that completes the reference
    std::uint32_t fileOffset = 0;  // its offset in the file
    std::string kind;              // "lui+addiu", "lui+ori", "lui+lw", ..., "jal", "j"
    std::optional<unsigned> reg;   // the lui's register; none for jumps
    std::uint32_t word = 0;        // the completing instruction
};

// The address with its segment taken off for kuseg, kseg0 and kseg1, which
// reach the same bytes (0x00012345, 0x80012345 and 0xA0012345); other addresses
// (kuseg from 0x20000000, kseg2) are their own.
std::uint32_t segmentFree(std::uint32_t address);

// Every place in `image` where code forms `address` in any segment form: a lui
// followed, within `window` instructions and before its register is written
// again, by an addiu, ori, load or store that uses the register with the
// matching lower half; and every j/jal to it. The search after a lui is
// linear: a branch or jump ends it once its delay slot has been looked at.
// In the order of the completing instructions.
std::vector<Reference> findReferences(const ProgramImage& image, std::uint32_t address,
                                      unsigned window = defaultReferenceWindow);

}  // namespace tollivan::mips

#endif
