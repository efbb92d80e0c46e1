// Streams made with the reference libraries' encoders, for the decoders'
// tests: raw deflate (zlib), raw LZMA (liblzma), FLAC frames without their
// stream header (libFLAC) and Zstandard frames (libzstd).
#ifndef TOLLIVAN_TESTS_CODEC_REFERENCE_ENCODERS_H
#define TOLLIVAN_TESTS_CODEC_REFERENCE_ENCODERS_H

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include "core/codec/decoders.h"

namespace tollivan::test {

using Bytes = std::vector<std::uint8_t>;

inline ByteSpan span(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }

struct FlacEncoding {
    FlacStream stream;
    unsigned level = 5;
};

// FLAC frames of interleaved 16-bit samples; the stream header and metadata
// the encoder writes first are left out, as a CHD hunk leaves them out.
inline Bytes flacFrames(const std::vector<std::int16_t>& interleaved, const FlacEncoding& encoding) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr) throw std::runtime_error("libFLAC encoder");
    FLAC__stream_encoder_set_channels(encoder, encoding.stream.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, encoding.stream.bitsPerSample);
    FLAC__stream_encoder_set_sample_rate(encoder, encoding.stream.sampleRate);
    FLAC__stream_encoder_set_compression_level(encoder, encoding.level);
    FLAC__stream_encoder_set_blocksize(encoder, encoding.stream.blockSize);
    FLAC__stream_encoder_set_verify(encoder, false);
    Bytes frames;
    const auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t samples,
                          uint32_t, void* data) {
        if (samples != 0) static_cast<Bytes*>(data)->insert(static_cast<Bytes*>(data)->end(), buffer, buffer + bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    if (FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &frames) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("libFLAC encoder init");
    std::vector<FLAC__int32> wide(interleaved.begin(), interleaved.end());
    const unsigned channels = encoding.stream.channels;
    if (!FLAC__stream_encoder_process_interleaved(encoder, wide.data(), static_cast<uint32_t>(wide.size() / channels)) ||
        !FLAC__stream_encoder_finish(encoder))
        throw std::runtime_error("libFLAC encoder failed");
    FLAC__stream_encoder_delete(encoder);
    return frames;
}

// Raw deflate, as zlib makes it at `level` with `strategy` (Z_DEFAULT_STRATEGY,
// Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE).
inline Bytes deflateRaw(const Bytes& in, int level, int strategy = Z_DEFAULT_STRATEGY, int windowBits = 15) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -windowBits, 8, strategy) != Z_OK) throw std::runtime_error("zlib");
    Bytes out(deflateBound(&stream, static_cast<uLong>(in.size())) + 16);
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (::deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Raw LZMA (liblzma's LZMA1 filter, which ends with an end marker).
inline Bytes lzmaRaw(const Bytes& in, const LzmaProperties& properties, std::uint32_t preset = 6) {
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, preset)) throw std::runtime_error("liblzma preset");
    options.lc = properties.literalContextBits;
    options.lp = properties.literalPositionBits;
    options.pb = properties.positionBits;
    options.dict_size = properties.dictionarySize;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(in.size() + in.size() / 2 + 1024);
    std::size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, in.data(), in.size(), out.data(), &written, out.size()) != LZMA_OK)
        throw std::runtime_error("liblzma encode");
    out.resize(written);
    return out;
}

struct ZstdEncoding {
    int level = 3;
    bool checksum = false;
    bool contentSize = true;
    int windowLog = 0;  // 0: the level's
    bool longMatches = false;
};

inline Bytes zstdFrame(const Bytes& in, const ZstdEncoding& encoding) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, encoding.level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, encoding.checksum ? 1 : 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, encoding.contentSize ? 1 : 0);
    if (encoding.windowLog != 0) ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, encoding.windowLog);
    if (encoding.longMatches) ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1);
    Bytes out(ZSTD_compressBound(in.size()));
    std::size_t written = 0;
    if (encoding.contentSize) {
        written = ZSTD_compress2(context, out.data(), out.size(), in.data(), in.size());
    } else {
        // Streamed: the encoder does not know the size, so the frame does not say it.
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        written = ZSTD_compressStream2(context, &output, &input, ZSTD_e_continue);
        if (!ZSTD_isError(written)) written = ZSTD_compressStream2(context, &output, &input, ZSTD_e_end);
        if (!ZSTD_isError(written)) written = output.pos;
    }
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(written)) throw std::runtime_error("libzstd encode");
    out.resize(written);
    return out;
}

// A skippable frame (RFC 8878 3.1.2) holding `payload`.
inline Bytes zstdSkippable(const Bytes& payload, unsigned nibble) {
    Bytes out = {static_cast<std::uint8_t>(0x50 | nibble), 0x2A, 0x4D, 0x18};
    const auto size = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The bytes a decoder gives for interleaved samples: 16 bits each, least
// significant byte first.
inline Bytes littleEndian(const std::vector<std::int16_t>& samples) {
    Bytes bytes;
    for (const std::int16_t sample : samples) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample)));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
    return bytes;
}

}  // namespace tollivan::test

#endif
