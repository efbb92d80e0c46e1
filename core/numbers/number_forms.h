// The forms in which a user writes a number for the command line and the page,
// and what is said when a text is none of them. One place, so that every front
// end that takes typed numbers reads them alike and refuses them in the same words.
#ifndef TOLLIVAN_CORE_NUMBERS_NUMBER_FORMS_H
#define TOLLIVAN_CORE_NUMBERS_NUMBER_FORMS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tollivan {

// Up to 8 hexadecimal digits, with an optional "0x"/"0X" or "$" prefix or an
// "h"/"H" suffix (80010000, 0x80010000, $80010000, 80010000h). Nothing else.
std::optional<std::uint32_t> readHexNumber(std::string_view text);

// 1 to 8 hexadecimal digits and nothing else: no prefix or suffix.
std::optional<std::uint32_t> readHexDigits(std::string_view text);

// A decimal integer with an optional "-" (LBAs, counts), or with "0x"/"0X"
// (after the sign) a hexadecimal one. Values that do not fit 32 signed bits
// are refused.
std::optional<std::int64_t> readInteger(std::string_view text);

// The immediate of a load/store: up to 4 hexadecimal digits in any form of
// readHexNumber, optionally after "-", down to -8000 (the sign-extended
// immediate reaches no lower); fff0, 0xfff0 and -10 are one offset, returned
// modulo 2^32.
std::optional<std::uint32_t> readLoadStoreOffset(std::string_view text);

// Bytes typed in hexadecimal (patch bytes, expected bytes): pairs of digits,
// spaces and colons between them ignored, an optional "0x" in front.
std::optional<std::string> readHexBytes(std::string_view text);

// Bytes as lower-case pairs of hexadecimal digits, as answers show them.
std::string hexBytesText(std::string_view bytes);

inline constexpr const char* notHexNumberMessage =
    "not a hexadecimal number of 1 to 8 digits (forms: 80010000, 0x80010000, $80010000, 80010000h)";
inline constexpr const char* notIntegerMessage =
    "not a 32-bit integer (decimal, or hexadecimal after 0x, optionally after -)";
inline constexpr const char* notOffsetMessage =
    "not a 16-bit offset (up to 4 hexadecimal digits, optionally after -)";

}  // namespace tollivan

#endif
