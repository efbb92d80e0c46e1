// readNmSymbols on arbitrary text, and the table made of what it reads
// (fuzz/symbol_reader_check.h); the format recognition on the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/symbol_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tollivan::fuzz::checkSymbolFile(text, tollivan::readNmSymbols(text));
    (void)tollivan::recogniseSymbolFormat(text);
    return 0;
}
