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

// Every field of a PS-X EXE header; the defaults describe a small retail-like
// program loaded at 0x80010000.
struct PsxExeFields {
    std::string identifier = psxExeIdentifier;
    std::uint32_t pc0 = 0x80010000;
    std::uint32_t gp0 = 0;
    std::uint32_t t_addr = 0x80010000;
    std::uint32_t t_size = 0x8000;
    std::uint32_t d_addr = 0;
    std::uint32_t d_size = 0;
    std::uint32_t b_addr = 0;
    std::uint32_t b_size = 0;
    std::uint32_t s_addr = 0x801FFFF0;
    std::uint32_t s_size = 0;
    std::string region = "Sony Computer Entertainment Inc. for North America area";
};

// The 0x800 bytes of the header for `fields`: words little-endian at 0x10 to
// 0x37, the region text at 0x4C, zeros elsewhere.
inline std::string psxExeHeader(const PsxExeFields& fields) {
    std::string bytes(0x800, '\0');
    bytes.replace(0, fields.identifier.size(), fields.identifier);
    const std::uint32_t words[] = {fields.pc0,    fields.gp0,    fields.t_addr, fields.t_size, fields.d_addr,
                                   fields.d_size, fields.b_addr, fields.b_size, fields.s_addr, fields.s_size};
    for (std::size_t w = 0; w < sizeof words / sizeof words[0]; ++w)
        for (std::size_t i = 0; i < 4; ++i) bytes[0x10 + 4 * w + i] = static_cast<char>(words[w] >> (8 * i) & 0xFF);
    bytes.replace(0x4C, fields.region.size(), fields.region);
    return bytes;
}

}  // namespace tollivan::testing

#endif
