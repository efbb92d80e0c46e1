// A 32-bit address as the two 16-bit halves of a lui pair, and back.
#ifndef TOLLIVAN_CORE_MIPS_ADDRESS_HALVES_H
#define TOLLIVAN_CORE_MIPS_ADDRESS_HALVES_H

#include <cstdint>

namespace tollivan::mips {

struct AddressHalves {
    // lui hi + addiu lo (or a load/store with offset lo): lo is sign-extended,
    // so hi carries one more when lo is 0x8000 or above.
    std::uint16_t hi = 0;
    std::uint16_t lo = 0;
    std::int32_t loSigned = 0;  // the number the addiu adds, -0x8000..0x7fff
    // lui oriHi + ori oriLo: ori zero-extends, no carry.
    std::uint16_t oriHi = 0;
    std::uint16_t oriLo = 0;
};

AddressHalves splitAddress(std::uint32_t address);

// The address that lui hi followed by addiu lo forms, modulo 2^32.
std::uint32_t joinAddiu(std::uint16_t hi, std::uint16_t lo);
// The address that lui hi followed by ori lo forms.
std::uint32_t joinOri(std::uint16_t hi, std::uint16_t lo);

}  // namespace tollivan::mips

#endif
