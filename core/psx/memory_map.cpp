#include "core/psx/memory_map.h"

namespace tollivan {

namespace {

// Physical regions (psx-spx "Memory Map"; "Memory Mirrors"). The I/O ports
// are 4K: older copies of the page say 8K, which would overlap Expansion
// Region 2 at 1F802000h; the current page's 4K is taken. The BIOS ROM is its
// 512K: the mirror over the rest of its 4096K window is off by default.
struct RegionRange {
    Region region;
    std::uint32_t start;
    std::uint32_t end;  // last byte
};

constexpr RegionRange physicalRegions[] = {
    {Region::expansion1, 0x1F000000, 0x1F7FFFFF}, {Region::scratchpad, 0x1F800000, 0x1F8003FF},
    {Region::io, 0x1F801000, 0x1F801FFF},         {Region::expansion2, 0x1F802000, 0x1F803FFF},
    {Region::expansion3, 0x1FA00000, 0x1FBFFFFF}, {Region::bios, 0x1FC00000, 0x1FC7FFFF},
};

// KSEG2 holds only the cache control registers, 0.5K at FFFE0000h.
constexpr std::uint32_t cacheControlStart = 0xFFFE0000;
constexpr std::uint32_t cacheControlEnd = 0xFFFE01FF;

constexpr std::uint32_t kseg0Start = 0x80000000;
constexpr std::uint32_t kseg1Start = 0xA0000000;
constexpr std::uint32_t kseg2Start = 0xC0000000;
// KUSEG mirrors the physical space in its first 512 MB only.
constexpr std::uint32_t kusegMappedEnd = 0x20000000;

Segment segmentOf(std::uint32_t address) {
    if (address >= kseg2Start) return Segment::kseg2;
    if (address >= kseg1Start) return Segment::kseg1;
    if (address >= kseg0Start) return Segment::kseg0;
    return Segment::kuseg;
}

}  // namespace

const char* segmentName(Segment segment) {
    switch (segment) {
        case Segment::kuseg: return "kuseg";
        case Segment::kseg0: return "kseg0";
        case Segment::kseg1: return "kseg1";
        case Segment::kseg2: return "kseg2";
    }
    return "kuseg";
}

const char* regionName(Region region) {
    switch (region) {
        case Region::ram: return "ram";
        case Region::expansion1: return "expansion1";
        case Region::scratchpad: return "scratchpad";
        case Region::io: return "io";
        case Region::expansion2: return "expansion2";
        case Region::expansion3: return "expansion3";
        case Region::bios: return "bios";
        case Region::cacheControl: return "cache-control";
        case Region::unmapped: return "unmapped";
    }
    return "unmapped";
}

AddressPlace locateAddress(std::uint32_t address, std::uint32_t ramSize) {
    AddressPlace place;
    place.segment = segmentOf(address);
    if (place.segment == Segment::kseg2) {
        if (address >= cacheControlStart && address <= cacheControlEnd) place.region = Region::cacheControl;
        return place;
    }
    if (place.segment == Segment::kuseg && address >= kusegMappedEnd) return place;

    const std::uint32_t physical = address & physicalMask;
    place.physical = physical;
    if (physical < developmentRamSize) {
        place.region = Region::ram;
        place.ram = physical % ramSize;
        place.mirror = physical / ramSize;
        return place;
    }
    for (const RegionRange& range : physicalRegions) {
        if (physical < range.start || physical > range.end) continue;
        // The scratchpad is the data cache: KSEG1, uncached, does not reach it.
        if (range.region != Region::scratchpad || place.segment != Segment::kseg1) place.region = range.region;
        break;
    }
    return place;
}

std::optional<std::uint32_t> mainRamOffset(std::uint32_t address) {
    const AddressPlace place = locateAddress(address);
    if (place.region != Region::ram) return std::nullopt;
    return place.ram;
}

}  // namespace tollivan
