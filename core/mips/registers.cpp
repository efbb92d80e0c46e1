#include "core/mips/registers.h"

#include <cctype>
#include <string>

namespace tollivan::mips {

namespace {

// psx-spx, CPU Specifications, "CPU Registers".
constexpr const char* names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                   "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                   "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                   "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

std::optional<unsigned> readRegisterNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 31 || (digits.size() == 2 && digits[0] == '0')) return std::nullopt;
    return value;
}

}  // namespace

const char* registerName(unsigned number) { return names[number & 31]; }

std::optional<unsigned> findRegister(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "s8") return 30;
    for (unsigned number = 0; number < 32; ++number)
        if (lower == names[number]) return number;
    if (!lower.empty() && (lower[0] == '$' || lower[0] == 'r')) return readRegisterNumber(std::string_view(lower).substr(1));
    return std::nullopt;
}

}  // namespace tollivan::mips
