// Zstandard frames: the first byte chooses the limit (2^0 to 2^20 bytes), the
// rest is the frames. libzstd (1.5.4) takes three things the own decoder
// refuses: the frames of its own old versions (magic numbers 0xFD2FB522-27),
// sequences that leave bits unread or read past the start of their bits, and
// frames of another size than their header gives if they end with an empty
// block (it does not check those); there only the system may decode.
#include <cstring>
#include <string>

#include "fuzz/codec_check.h"

namespace {

bool legacy(const tollivan::ByteSpan& in) {
    for (std::size_t i = 0; i + 4 <= in.size; ++i) {
        const std::uint32_t magic = in.data[i] | (in.data[i + 1] << 8) | (in.data[i + 2] << 16) |
                                    (std::uint32_t{in.data[i + 3]} << 24);
        if (magic >= 0xFD2FB522u && magic <= 0xFD2FB527u) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t limit = std::size_t{1} << (data[0] % 21);
    const tollivan::ByteSpan in{data + 1, size - 1};
    const tollivan::Decoded mine = tollivan::fuzz::own().zstd(in, limit);
    if (mine) FUZZ_CHECK(mine.bytes.size() <= limit);
    const tollivan::Decoded theirs = tollivan::fuzz::system().zstd(in, limit);
    if (!mine && theirs && (legacy(in) || mine.error.find("sequences leave bits") != std::string::npos ||
                             mine.error.find("not the size its header gives") != std::string::npos)) return 0;
    tollivan::fuzz::checkAgree(mine, theirs, in.size);
    return 0;
}
