// The console's main RAM as a file holds it: a raw dump of the 2 MiB (or a
// development unit's 8 MiB), or an emulator's save state, compressed or not.
// The RAM inside a state is found by its content, from a piece of RAM known
// beforehand (the boot executable's bytes where it loads), not by offsets of
// one emulator version.
#ifndef TOLLIVAN_CORE_PSX_RAM_DUMP_H
#define TOLLIVAN_CORE_PSX_RAM_DUMP_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/decoders.h"
#include "core/files/disc_files.h"

namespace tollivan {

// Bytes that the RAM holds at `address` (a PS-X EXE's loaded bytes at its
// load address): where they lie in a state tells where its RAM starts.
struct RamAnchor {
    std::uint32_t address = 0;
    std::string bytes;
};

struct RamDump {
    std::vector<std::uint8_t> ram;  // 2 MiB or 8 MiB
    std::string form;               // what the file was recognised as, "DuckStation state (zstd)"
};

// The largest dump file read, and the most a state decompresses to.
constexpr std::size_t largestDumpFile = std::size_t{64} << 20;

// The RAM of a dump or state file's bytes. Throws DiscError saying what the
// bytes are not and what was expected.
RamDump readRamDump(const std::string& bytes, const Decoders& decoders, const RamAnchor& anchor);

// The byte of a dump's RAM that `address` reaches (KUSEG, KSEG0 or KSEG1; a
// 2 MiB RAM's mirrors folded), when it reaches main RAM.
std::optional<std::uint32_t> dumpOffsetOf(std::uint32_t address, std::size_t ramSize);

}  // namespace tollivan

#endif
