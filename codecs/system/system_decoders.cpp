#include "codecs/system/system_decoders.h"

#include <algorithm>
#include <limits>

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

namespace tollivan {

namespace {

Decoded failed(std::string error) {
    Decoded decoded;
    decoded.error = std::move(error);
    return decoded;
}

std::string tooLong(std::size_t limit) { return "more than " + std::to_string(limit) + " bytes"; }

}  // namespace

Decoded SystemDecoders::inflate(ByteSpan in, std::size_t limit) const {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return failed("zlib cannot start");
    Decoded decoded;
    stream.next_in = const_cast<Bytef*>(in.data);
    std::size_t inLeft = in.size;
    int status = Z_OK;
    std::uint8_t chunk[65536];
    while (status == Z_OK) {
        const uInt take = static_cast<uInt>(std::min<std::size_t>(inLeft, std::numeric_limits<uInt>::max() / 2));
        stream.avail_in = take;
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = ::inflate(&stream, Z_NO_FLUSH);
        inLeft -= take - stream.avail_in;
        const std::size_t made = sizeof chunk - stream.avail_out;
        if (decoded.bytes.size() + made > limit) {
            inflateEnd(&stream);
            return failed(tooLong(limit));
        }
        decoded.bytes.insert(decoded.bytes.end(), chunk, chunk + made);
        if (status == Z_BUF_ERROR && inLeft == 0 && stream.avail_in == 0) break;
        if (status == Z_BUF_ERROR && made != 0) status = Z_OK;
    }
    decoded.consumed = in.size - inLeft;  // inLeft already counts what the last call left
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return failed(status == Z_BUF_ERROR ? "deflate stream cut short" : "damaged deflate stream");
    return decoded;
}

Decoded SystemDecoders::lzma(ByteSpan in, const LzmaProperties& properties, std::size_t size) const {
    lzma_options_lzma options{};
    options.dict_size = std::max<std::uint32_t>(properties.dictionarySize, LZMA_DICT_SIZE_MIN);
    options.lc = properties.literalContextBits;
    options.lp = properties.literalPositionBits;
    options.pb = properties.positionBits;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return failed("liblzma cannot start with these properties");
    Decoded decoded;
    decoded.bytes.resize(size);
    stream.next_in = in.data;
    stream.avail_in = in.size;
    stream.next_out = decoded.bytes.data();
    stream.avail_out = size;
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK && stream.avail_out != 0) {
        const std::size_t before = stream.avail_in + stream.avail_out;
        status = lzma_code(&stream, LZMA_RUN);
        if (status == LZMA_OK && stream.avail_in + stream.avail_out == before) break;
    }
    decoded.consumed = in.size - stream.avail_in;
    const bool complete = stream.avail_out == 0;
    lzma_end(&stream);
    if (status != LZMA_OK && status != LZMA_STREAM_END) return failed("damaged LZMA data");
    if (!complete) return failed("LZMA data cut short");
    return decoded;
}

Decoded SystemDecoders::flac(ByteSpan, const FlacStream&, std::size_t) const {
    return failed("FLAC decoding is not in this build");
}

Decoded SystemDecoders::zstd(ByteSpan in, std::size_t limit) const {
    if (in.size == 0) return failed("no zstd frame");
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (stream == nullptr) return failed("libzstd cannot start");
    Decoded decoded;
    ZSTD_inBuffer input{in.data, in.size, 0};
    std::uint8_t chunk[65536];
    std::size_t status = 0;
    for (;;) {
        ZSTD_outBuffer output{chunk, sizeof chunk, 0};
        status = ZSTD_decompressStream(stream, &output, &input);
        if (ZSTD_isError(status)) {
            ZSTD_freeDStream(stream);
            return failed(std::string("damaged zstd frame: ") + ZSTD_getErrorName(status));
        }
        if (decoded.bytes.size() + output.pos > limit) {
            ZSTD_freeDStream(stream);
            return failed(tooLong(limit));
        }
        decoded.bytes.insert(decoded.bytes.end(), chunk, chunk + output.pos);
        // A frame ended, flushed, with nothing after it: another call would await a new frame.
        if (status == 0 && input.pos == input.size) break;
        // All input taken and the output not filled: nothing more is held back.
        if (input.pos == input.size && output.pos < output.size) break;
    }
    ZSTD_freeDStream(stream);
    decoded.consumed = input.pos;
    if (status != 0) return failed("zstd frame cut short");
    return decoded;
}

}  // namespace tollivan
