// Zstandard frames: the first byte chooses the limit (2^0 to 2^20 bytes), the
// rest is the frames.
#include "fuzz/codec_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t limit = std::size_t{1} << (data[0] % 21);
    const tollivan::ByteSpan in{data + 1, size - 1};
    const tollivan::Decoded mine = tollivan::fuzz::own().zstd(in, limit);
    if (mine) FUZZ_CHECK(mine.bytes.size() <= limit);
    tollivan::fuzz::checkAgree(mine, tollivan::fuzz::system().zstd(in, limit), in.size);
    return 0;
}
