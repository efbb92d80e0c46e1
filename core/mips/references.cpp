#include "core/mips/references.h"

#include <algorithm>
#include <array>

#include "core/mips/address_halves.h"
#include "core/mips/instruction.h"

namespace tollivan::mips {

namespace {

// lui rt, imm: opcode 0Fh with rs 0.
constexpr std::uint32_t luiMask = 0xFFE00000;
constexpr std::uint32_t luiMatch = 0x3C000000;

// The upper halves a lui can load to begin a pair that forms the target: with
// carry (addiu, loads, stores) and without (ori), for each segment form.
class UpperHalves {
public:
    explicit UpperHalves(std::uint32_t target) {
        const std::uint32_t base = segmentFree(target);
        if (base < 0x20000000) {
            for (const std::uint32_t segment : {0x00000000u, 0x80000000u, 0xA0000000u}) add(base | segment);
        } else {
            add(base);
        }
    }
    bool contains(std::uint16_t hi) const {
        return std::find(values_.begin(), values_.begin() + count_, hi) != values_.begin() + count_;
    }

private:
    void add(std::uint32_t form) {
        const AddressHalves halves = splitAddress(form);
        values_[count_++] = halves.hi;
        values_[count_++] = halves.oriHi;
    }
    std::array<std::uint16_t, 6> values_{};
    std::size_t count_ = 0;
};

// The address that `use` forms from the register holding `upper`, and its
// kind, when it is one of the second halves of a pair using `reg`.
std::optional<std::uint32_t> formedAddress(const Instruction& use, unsigned reg, std::uint32_t upper) {
    if (use.rs() != reg) return std::nullopt;
    const Form& form = *use.form;
    if (form.value == Value::orImmediate) return upper | use.immediate();
    if (form.value == Value::addImmediate || form.memory != Memory::none)
        return upper + static_cast<std::uint32_t>(use.signedImmediate());
    return std::nullopt;
}

Reference makeReference(const ProgramImage& image, std::size_t index, std::string kind,
                        std::optional<unsigned> reg) {
    const auto offset = static_cast<std::uint32_t>(index * 4);
    return {image.loadAddress + offset, image.fileOffset + offset, std::move(kind), reg, image.word(index)};
}

// The second halves that follow the lui at `index`.
void findPairs(const ProgramImage& image, std::size_t index, std::uint32_t target, unsigned window,
               std::vector<Reference>& found) {
    const std::uint32_t lui = image.word(index);
    const unsigned reg = lui >> 16 & 31;
    const std::uint32_t upper = lui << 16;
    const std::size_t end = std::min(image.wordCount(), index + 1 + window);
    bool delaySlotNext = false;
    for (std::size_t at = index + 1; at < end; ++at) {
        // A word that decodes to nothing is passed over, but a delay slot
        // ends the search whatever it holds.
        const Instruction use = decode(image.word(at));
        if (use.known()) {
            if (const auto formed = formedAddress(use, reg, upper); formed && segmentFree(*formed) == target)
                found.push_back(makeReference(image, at, std::string("lui+") + use.form->mnemonic, reg));
            if (destination(use) == reg) return;
        }
        if (delaySlotNext) return;
        delaySlotNext = use.known() && hasDelaySlot(use);
    }
}

}  // namespace

std::uint32_t segmentFree(std::uint32_t address) {
    // psx-spx, Memory Map: KUSEG 00000000h, KSEG0 80000000h and KSEG1
    // A0000000h each map the first 512 MiB of the physical space.
    const bool mirrored = address >= 0x80000000 && address < 0xC0000000;
    return mirrored ? address & 0x1FFFFFFF : address;
}

std::vector<Reference> findReferences(const ProgramImage& image, std::uint32_t address, unsigned window) {
    const std::uint32_t target = segmentFree(address);
    const UpperHalves upperHalves(address);
    std::vector<Reference> found;
    const std::size_t count = image.wordCount();
    for (std::size_t index = 0; index < count; ++index) {
        const std::uint32_t word = image.word(index);
        const unsigned opcode = word >> 26;
        if ((word & luiMask) == luiMatch) {
            if ((word >> 16 & 31) != 0 && upperHalves.contains(static_cast<std::uint16_t>(word)))
                findPairs(image, index, target, window, found);
        } else if (opcode == 2 || opcode == 3) {
            const Instruction jump = decode(word);
            const auto pc = static_cast<std::uint32_t>(image.loadAddress + index * 4);
            if (segmentFree(*fixedTarget(jump, pc)) == target)
                found.push_back(makeReference(image, index, jump.form->mnemonic, std::nullopt));
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Reference& a, const Reference& b) { return a.fileOffset < b.fileOffset; });
    return found;
}

}  // namespace tollivan::mips
