#include "core/mips/address_halves.h"

namespace tollivan::mips {

// MIPS I: ADDIU and the loads/stores add the sign-extended 16-bit immediate;
// ORI zero-extends it; LUI puts its immediate in bits 16..31.
AddressHalves splitAddress(std::uint32_t address) {
    AddressHalves halves;
    halves.lo = static_cast<std::uint16_t>(address & 0xFFFF);
    halves.loSigned = static_cast<std::int16_t>(halves.lo);
    halves.hi = static_cast<std::uint16_t>((address + 0x8000u) >> 16);
    halves.oriHi = static_cast<std::uint16_t>(address >> 16);
    halves.oriLo = halves.lo;
    return halves;
}

std::uint32_t joinAddiu(std::uint16_t hi, std::uint16_t lo) {
    const auto extended = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(lo)));
    return (static_cast<std::uint32_t>(hi) << 16) + extended;
}

std::uint32_t joinOri(std::uint16_t hi, std::uint16_t lo) {
    return static_cast<std::uint32_t>(hi) << 16 | lo;
}

}  // namespace tollivan::mips
