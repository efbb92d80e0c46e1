// Raw LZMA: byte 0 the properties as the LZMA header codes them
// ((pb * 5 + lp) * 9 + lc), bytes 1-2 the size asked for (at most 64 KiB),
// byte 3 the dictionary size (2^(byte % 24) bytes), then the data.
#include "fuzz/codec_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || data[0] >= 9 * 5 * 5) return 0;
    tollivan::LzmaProperties properties;
    properties.literalContextBits = data[0] % 9;
    properties.literalPositionBits = data[0] / 9 % 5;
    properties.positionBits = data[0] / 45;
    properties.dictionarySize = std::uint32_t{1} << (data[3] % 24);
    const std::size_t wanted = data[1] | (std::size_t{data[2]} << 8);
    const tollivan::ByteSpan in{data + 4, size - 4};
    const tollivan::Decoded mine = tollivan::fuzz::own().lzma(in, properties, wanted);
    if (mine) FUZZ_CHECK(mine.bytes.size() == wanted);
    // liblzma takes lc + lp <= 4 only.
    if (properties.literalContextBits + properties.literalPositionBits <= 4)
        tollivan::fuzz::checkAgree(mine, tollivan::fuzz::system().lzma(in, properties, wanted), in.size);
    return 0;
}
