// The bytes of a PS-X EXE as the tests and benchmarks write them.
#ifndef TOLLIVAN_TESTS_PSX_EXE_BYTES_H
#define TOLLIVAN_TESTS_PSX_EXE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tollivan::testing {

// The identifier of a PS-X EXE with its closing zero byte.
inline const std::string psxExeIdentifier("PS-X EXE\0", 9);

// The first `size` bytes (28 or more) of a PS-X EXE: `identifier` at 0, the
// little-endian load address at 24 and zeros everywhere else.
inline std::string psxExeHeader(const std::string& identifier, std::uint32_t loadAddress, std::size_t size = 28) {
    std::string bytes(size, '\0');
    bytes.replace(0, identifier.size(), identifier);
    for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<char>(loadAddress >> (8 * i) & 0xFF);
    return bytes;
}

}  // namespace tollivan::testing

#endif
