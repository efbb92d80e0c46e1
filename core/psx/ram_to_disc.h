// From a RAM address of a running program to the file that was loaded there,
// and on to the file's sector and its place in a disc image.
#ifndef TOLLIVAN_CORE_PSX_RAM_TO_DISC_H
#define TOLLIVAN_CORE_PSX_RAM_TO_DISC_H

#include <cstdint>
#include <optional>

#include "core/psx/cd_position.h"
#include "core/psx/checked.h"

namespace tollivan {

struct ExeHeader;

// What of a file lies where in RAM: the bytes from `fileStart` on are loaded
// at `loadAddress`, `loadedSize` of them when the size is known.
struct LoadedFile {
    std::uint32_t loadAddress = 0;
    std::uint32_t fileStart = 0;
    std::optional<std::uint32_t> loadedSize;
};

// A PS-X EXE: its loaded part, after the 0x800 header.
LoadedFile loadedExe(const ExeHeader& header);
// Raw data or an overlay, loaded whole.
LoadedFile loadedData(std::uint32_t loadAddress);

// The offset in the file of the byte the program sees at `address`. Segment
// forms of an address are the same byte (psx-spx "Memory Map": KUSEG, KSEG0
// and KSEG1 mirror one physical space), and so are the mirrors of the 2 MiB
// RAM in the first 8 MiB of it; other memory holds no loaded file.
Checked<std::uint32_t> fileOffsetOf(std::uint32_t address, const LoadedFile& file);

struct DiscPosition {
    std::uint32_t fileOffset = 0;
    std::int64_t lba = 0;
    std::uint64_t raw = 0;
};

// As fileOffsetOf, for a file that starts at sector `fileLba` of an image
// laid out as `layout` whose first sector is `firstImageLba`.
Checked<DiscPosition> discPositionOf(std::uint32_t address, const LoadedFile& file, std::int64_t fileLba,
                                     const SectorLayout& layout, std::int64_t firstImageLba);

}  // namespace tollivan

#endif
