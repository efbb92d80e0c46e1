// The whole PS-X EXE header read from arbitrary bytes, its checks and its RAM
// picture. Fields are checked against the bytes read here directly, and the
// one error rule against the RAM bounds worked out here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "core/psx/exe_header.h"

namespace {

std::uint32_t wordAt(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        if (offset + i < size) value |= std::uint32_t{data[offset + i]} << (8 * i);
    return value;
}

// The loaded part lies in the 2 MiB RAM: KUSEG (first 512 MB), KSEG0 or KSEG1,
// physical start and end within 0..0x200000.
bool loadsIntoRam(std::uint32_t address, std::uint32_t size) {
    const bool mapped = address < 0x20000000u || (address >= 0x80000000u && address < 0xC0000000u);
    const std::uint64_t start = address & 0x1FFFFFFFu;
    return mapped && start < 0x200000u && start + size <= 0x200000u;
}

void checkFindings(const tollivan::ExeHeader& header, std::uint64_t fileSize) {
    bool ramError = false;
    for (const tollivan::ExeFinding& finding : tollivan::checkExeHeader(header, fileSize)) {
        FUZZ_CHECK(!finding.rule.empty() && !finding.explanation.empty());
        FUZZ_CHECK(finding.isError == (finding.rule == "ram"));
        if (finding.isError) ramError = true;
        const std::uint64_t described = 0x800u + std::uint64_t{header.t_size};
        if (finding.rule == "truncated") FUZZ_CHECK(fileSize < described);
        if (finding.rule == "padded") FUZZ_CHECK(fileSize > described);
        if (finding.rule == "magic") FUZZ_CHECK(!header.identified);
    }
    FUZZ_CHECK(ramError == !loadsIntoRam(header.t_addr, header.t_size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tollivan::ExeHeader header = tollivan::readExeHeader(bytes);

    FUZZ_CHECK(header.identified == (bytes.substr(0, 8) == "PS-X EXE"));
    const std::uint32_t fields[] = {header.pc0,    header.gp0,    header.t_addr, header.t_size, header.d_addr,
                                    header.d_size, header.b_addr, header.b_size, header.s_addr, header.s_size};
    for (std::size_t i = 0; i < 10; ++i) FUZZ_CHECK(fields[i] == wordAt(data, size, 0x10 + 4 * i));
    FUZZ_CHECK(header.region.size() <= 0x800 - 0x4C);
    FUZZ_CHECK(header.region.find('\0') == std::string::npos);
    if (!header.region.empty()) FUZZ_CHECK(bytes.substr(0x4C, header.region.size()) == header.region);

    checkFindings(header, size);
    checkFindings(header, 0x800u + std::uint64_t{header.t_size});

    const tollivan::RamPicture picture = tollivan::drawRamPicture(header);
    FUZZ_CHECK(picture.line.size() == 64);
    FUZZ_CHECK(picture.line.find_first_not_of("KXbS!.") == std::string::npos);
    FUZZ_CHECK(picture.line[0] == 'K' || picture.line[0] == '!');
    FUZZ_CHECK(picture.legend.size() == 5);
    return 0;
}
