// The command line's number readers on arbitrary bytes, checked against a
// reading of the same text done another way (the grammar spelled out with
// isxdigit/isdigit and strtoull), and against the formats they write.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/numbers.h"
#include "core/numbers/hex_text.h"
#include "fuzz/fuzz_check.h"

namespace {

bool allOf(const std::string& text, int (*test)(int)) {
    for (const char c : text)
        if (!test(static_cast<unsigned char>(c))) return false;
    return true;
}

// 1 to 8 hexadecimal digits after "0x", "0X" or "$", or before "h" or "H", or alone.
std::optional<std::uint32_t> referenceHex(const std::string& text) {
    const auto digitsOnly = [](const std::string& digits) -> std::optional<std::uint32_t> {
        if (digits.empty() || digits.size() > 8 || !allOf(digits, std::isxdigit)) return std::nullopt;
        return static_cast<std::uint32_t>(std::strtoull(digits.c_str(), nullptr, 16));
    };
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) return digitsOnly(text.substr(2));
    if (text.rfind("$", 0) == 0) return digitsOnly(text.substr(1));
    if (!text.empty() && (text.back() == 'h' || text.back() == 'H'))
        return digitsOnly(text.substr(0, text.size() - 1));
    return digitsOnly(text);
}

// An optional "-", then decimal digits or "0x"/"0X" and 1 to 8 hexadecimal
// digits; the value within 32 signed bits.
std::optional<std::int64_t> referenceInteger(const std::string& text) {
    std::string rest = text;
    const bool negative = !rest.empty() && rest[0] == '-';
    if (negative) rest.erase(0, 1);
    long long magnitude = 0;
    if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0) {
        const std::string digits = rest.substr(2);
        if (digits.empty() || digits.size() > 8 || !allOf(digits, std::isxdigit)) return std::nullopt;
        magnitude = static_cast<long long>(std::strtoull(digits.c_str(), nullptr, 16));
    } else {
        if (rest.empty() || rest.size() > 10 || !allOf(rest, std::isdigit)) return std::nullopt;
        magnitude = static_cast<long long>(std::strtoull(rest.c_str(), nullptr, 10));
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto hex = tollivan::cli::readHexNumber(text);
    FUZZ_CHECK(hex == referenceHex(text));
    if (hex) {
        // What the dialog writes is read back as the same value, in every form.
        const std::string written = tollivan::formatHex(*hex);
        FUZZ_CHECK(tollivan::cli::readHexNumber(written) == hex);
        FUZZ_CHECK(tollivan::cli::readHexNumber("0x" + written) == hex);
        FUZZ_CHECK(tollivan::cli::readHexNumber("$" + written) == hex);
        FUZZ_CHECK(tollivan::cli::readHexNumber(written + "h") == hex);
    }

    const auto integer = tollivan::cli::readInteger(text);
    FUZZ_CHECK(integer == referenceInteger(text));
    if (integer) FUZZ_CHECK(tollivan::cli::readInteger(std::to_string(*integer)) == integer);
    return 0;
}
