// The decoder, the register tracking and refs on arbitrary bytes: never a
// crash, every word one line of text, and the places refs finds inside the image.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "core/mips/disassembler.h"
#include "core/mips/instruction.h"
#include "core/mips/references.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tollivan::mips::ProgramImage image;
    image.loadAddress = 0x80010000;
    image.fileOffset = 0x800;
    image.bytes.assign(data, data + size);

    tollivan::mips::Disassembler disassembler(image.loadAddress);
    for (std::size_t index = 0; index < image.wordCount(); ++index) {
        const std::uint32_t word = image.word(index);
        const tollivan::mips::Instruction instruction = tollivan::mips::decode(word);
        const tollivan::mips::DecodedLine line = disassembler.next(word);
        FUZZ_CHECK(!line.text.empty());
        FUZZ_CHECK(line.text.find('\n') == std::string::npos);
        FUZZ_CHECK((line.text == "unknown") == !instruction.known());
        FUZZ_CHECK(line.pc == image.loadAddress + index * 4);
        if (instruction.known() && instruction.form->flow != tollivan::mips::Flow::none &&
            instruction.form->flow != tollivan::mips::Flow::jumpRegister)
            FUZZ_CHECK(line.target.has_value());
        if (!instruction.known()) FUZZ_CHECK(!line.target && !line.ea);
    }

    // The first word names the address to look for.
    const std::uint32_t address = image.wordCount() > 0 ? image.word(0) : 0;
    std::uint32_t previous = 0;
    for (const tollivan::mips::Reference& place : tollivan::mips::findReferences(image, address, 1 + size % 32)) {
        const std::uint32_t offset = place.address - image.loadAddress;
        FUZZ_CHECK(offset % 4 == 0 && offset / 4 < image.wordCount());
        FUZZ_CHECK(place.fileOffset == image.fileOffset + offset);
        FUZZ_CHECK(place.word == image.word(offset / 4));
        FUZZ_CHECK(offset >= previous);
        FUZZ_CHECK(place.reg.has_value() == (place.kind.rfind("lui+", 0) == 0));
        previous = offset;
    }
    return 0;
}
