// Numbers as the command line takes them.
#ifndef TOLLIVAN_CLI_NUMBERS_H
#define TOLLIVAN_CLI_NUMBERS_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace tollivan::cli {

class Symbols;

// Up to 8 hexadecimal digits, with an optional "0x"/"0X" or "$" prefix or an
// "h"/"H" suffix (80010000, 0x80010000, $80010000, 80010000h). Nothing else.
std::optional<std::uint32_t> readHexNumber(std::string_view text);

// 1 to 8 hexadecimal digits and nothing else: no prefix or suffix.
std::optional<std::uint32_t> readHexDigits(std::string_view text);

// A decimal integer with an optional "-" (LBAs, counts), or with "0x"/"0X"
// (after the sign) a hexadecimal one. Values that do not fit 32 signed bits
// are refused.
std::optional<std::int64_t> readInteger(std::string_view text);

// As readHexNumber, then Refusal with a message that names the text.
std::uint32_t hexArgument(std::string_view text);
// As readInteger, then Refusal with a message that names the text.
std::int64_t integerArgument(std::string_view text);

// An address: a number as hexArgument reads it, or, with symbol files, NAME,
// NAME+OFFSET or NAME-OFFSET (OFFSET hexadecimal). A text that is a number
// (add, face, each with its h) is the number; sym:NAME is always a name.
std::uint32_t addressArgument(std::string_view text, const Symbols* symbols);

}  // namespace tollivan::cli

#endif
