// parseHex, formatHex and formatNumber on arbitrary bytes, checked against a
// reading of the same text done another way (isxdigit and strtoul).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/numbers/hex_text.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Reading {
    bool valid = false;
    std::uint32_t value = 0;
};

// What the text should read as: an optional "0x", an optional "-", then at
// most 8 hexadecimal digits of either case and nothing else.
Reading referenceReading(const std::string& text) {
    std::size_t at = 0;
    if (text.compare(0, 2, "0x") == 0) at = 2;
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    const std::string digits = text.substr(at);
    if (digits.size() > 8) return {};
    for (const char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    // strtoul would take a sign, spaces or a second "0x" by itself: the loop
    // above leaves it plain digits only.
    const unsigned long long magnitude = digits.empty() ? 0 : std::strtoull(digits.c_str(), nullptr, 16);
    const unsigned long long modulus = 1ull << 32;
    const unsigned long long value = negative ? (modulus - magnitude) % modulus : magnitude;
    return {true, static_cast<std::uint32_t>(value)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Reading expected = referenceReading(text);

    constexpr std::uint32_t untouched = 0xA5C3E1F7u;
    std::uint32_t value = untouched;
    const bool failed = tollivan::parseHex(std::string_view(text), value);
    FUZZ_CHECK(failed == !expected.valid);
    if (failed) {
        FUZZ_CHECK(value == untouched);
        return 0;
    }
    FUZZ_CHECK(value == expected.value);

    // The result as the dialog shows it reads back as the same number.
    const std::string hex = tollivan::formatHex(value);
    char printed[16];
    std::snprintf(printed, sizeof printed, "%lx", static_cast<unsigned long>(value));
    FUZZ_CHECK(hex == printed);
    std::uint32_t again = ~value;
    FUZZ_CHECK(!tollivan::parseHex(hex, again));
    FUZZ_CHECK(again == value);
    again = ~value;
    FUZZ_CHECK(!tollivan::parseHex("0x" + hex, again));
    FUZZ_CHECK(again == value);

    std::snprintf(printed, sizeof printed, "%ld", static_cast<long>(static_cast<std::int32_t>(value)));
    FUZZ_CHECK(tollivan::formatNumber(value, 10) == printed);
    return 0;
}
