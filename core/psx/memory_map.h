// What a CPU address of the console is: its segment, the physical address it
// reaches and the region there, following the psx-spx "Memory Map" page.
#ifndef TOLLIVAN_PSX_MEMORY_MAP_H
#define TOLLIVAN_PSX_MEMORY_MAP_H

#include <cstdint>
#include <optional>

namespace tollivan {

enum class Segment { kuseg, kseg0, kseg1, kseg2 };
enum class Region { ram, expansion1, scratchpad, io, expansion2, expansion3, bios, cacheControl, unmapped };

// "kuseg", "kseg0", "kseg1", "kseg2".
const char* segmentName(Segment segment);
// "ram", "expansion1", "scratchpad", "io", "expansion2", "expansion3", "bios",
// "cache-control", "unmapped".
const char* regionName(Region region);

constexpr std::uint32_t physicalMask = 0x1FFFFFFF;
constexpr std::uint32_t retailRamSize = 0x200000;      // 2 MiB
constexpr std::uint32_t developmentRamSize = 0x800000;  // 8 MiB, also the window of the retail mirrors
constexpr std::uint32_t biosAreaEnd = 0x10000;          // the first 64 KiB of RAM belong to the BIOS

struct AddressPlace {
    Segment segment = Segment::kuseg;
    // Absent for kseg2 and for kuseg from 0x20000000, which reach no physical address.
    std::optional<std::uint32_t> physical;
    Region region = Region::unmapped;
    // Main RAM only: the byte of the RAM and which mirror of it the address is
    // in (0 for the RAM itself).
    std::optional<std::uint32_t> ram;
    std::optional<std::uint32_t> mirror;
};

// `ramSize` is retailRamSize (mirrored four times in the first 8 MiB) or
// developmentRamSize.
AddressPlace locateAddress(std::uint32_t address, std::uint32_t ramSize = retailRamSize);

// The byte of main RAM that `address` reaches (its offset in the 2 MiB RAM,
// mirrors folded), when it reaches main RAM at all.
std::optional<std::uint32_t> mainRamOffset(std::uint32_t address);

}  // namespace tollivan

#endif
