// Streams made with the reference libraries' encoders, for the decoders'
// tests: raw deflate (zlib), raw LZMA (liblzma), FLAC frames without their
// stream header (libFLAC) and Zstandard frames (libzstd).
#ifndef TOLLIVAN_TESTS_CODEC_REFERENCE_ENCODERS_H
#define TOLLIVAN_TESTS_CODEC_REFERENCE_ENCODERS_H

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <FLAC/stream_encoder.h>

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
