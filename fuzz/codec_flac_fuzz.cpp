// FLAC frames: byte 0 the channels (1 + bits 0-2) and the sample size (bit 3:
// 8, else 16), bytes 1-2 the block size, bytes 3-4 the samples a channel
// asked for, then the frames.
#include "fuzz/codec_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    tollivan::FlacStream stream;
    stream.channels = 1 + (data[0] & 7);
    stream.bitsPerSample = (data[0] & 8) != 0 ? 8 : 16;
    stream.blockSize = data[1] | (unsigned{data[2]} << 8);
    const std::size_t samples = data[3] | (std::size_t{data[4]} << 8);
    const tollivan::ByteSpan in{data + 5, size - 5};
    const tollivan::Decoded mine = tollivan::fuzz::own().flac(in, stream, samples);
    if (mine) FUZZ_CHECK(mine.bytes.size() == samples * stream.channels * 2);
    tollivan::fuzz::checkAgree(mine, tollivan::fuzz::system().flac(in, stream, samples), in.size);
    return 0;
}
