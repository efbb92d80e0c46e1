// Hexadecimal texts as the user types, pastes and stores them, and results as text.
#ifndef TOLLIVAN_CORE_NUMBERS_HEX_TEXT_H
#define TOLLIVAN_CORE_NUMBERS_HEX_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace tollivan {

// The most digits a number may have.
constexpr std::size_t maxHexDigits = 8;

// Reads an optional lower-case "0x" prefix, then an optional "-", then 0 to 8
// hexadecimal digits of either case. Returns true when the text is NOT a valid
// number; `value` is written only on success. No prefix, sign or digits at all
// reads as 0; a sign negates modulo 2^32.
bool parseHex(std::string_view text, std::uint32_t& value);

// Radix 16: lower-case digits without prefix or leading zeros.
// Radix 10: the value taken as signed 32-bit.
std::string formatNumber(std::uint32_t value, unsigned radix);
std::string formatHex(std::uint32_t value);

}  // namespace tollivan

#endif
