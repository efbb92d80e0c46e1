// The 32 general registers by their ABI names.
#ifndef TOLLIVAN_CORE_MIPS_REGISTERS_H
#define TOLLIVAN_CORE_MIPS_REGISTERS_H

#include <optional>
#include <string_view>

namespace tollivan::mips {

// "zero", "at", "v0", ... "fp", "ra"; `number` is taken modulo 32.
const char* registerName(unsigned number);

// The register of an ABI name ("a0"), "s8" (another name of fp), or "$N" /
// "rN" with N from 0 to 31; names in either case.
std::optional<unsigned> findRegister(std::string_view name);

}  // namespace tollivan::mips

#endif
