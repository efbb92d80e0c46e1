// The decoders of the compressed streams that disc images (CHD) and save
// states hold. The core links nothing, so it only names them here; each front
// end passes an implementation (codecs/): the system's libraries where it has
// them, the project's own decoders where it has not (Windows, WebAssembly).
#ifndef TOLLIVAN_CORE_CODEC_DECODERS_H
#define TOLLIVAN_CORE_CODEC_DECODERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tollivan {

struct ByteSpan {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// What a stream decoded to. `consumed` counts the input bytes the stream
// took, to its end (what follows it in the input is another stream's);
// `error` is empty when it decoded, else says why not ("damaged deflate
// stream", "more than LIMIT bytes").
struct Decoded {
    std::vector<std::uint8_t> bytes;
    std::size_t consumed = 0;
    std::string error;
    explicit operator bool() const { return error.empty(); }
};

// LZMA without its header: the coder's properties are given.
struct LzmaProperties {
    unsigned literalContextBits = 3;   // lc
    unsigned literalPositionBits = 0;  // lp
    unsigned positionBits = 2;         // pb
    std::uint32_t dictionarySize = 1u << 20;
};

// FLAC frames without the stream's header: what STREAMINFO would say.
struct FlacStream {
    unsigned channels = 2;
    unsigned bitsPerSample = 16;
    unsigned sampleRate = 44100;
    unsigned blockSize = 4096;  // samples a channel a frame, at most
};

class Decoders {
public:
    virtual ~Decoders() = default;

    // "system" or "own": which implementation this is (for messages and tests).
    virtual const char* name() const = 0;

    // Raw deflate (RFC 1951), up to the end of its final block; at most
    // `limit` bytes out.
    virtual Decoded inflate(ByteSpan in, std::size_t limit) const = 0;

    // LZMA data without a header, decoded to exactly `size` bytes. It need
    // not end there: `consumed` counts what the next symbol takes up to its
    // first byte out (an end marker whole), as liblzma reads it.
    virtual Decoded lzma(ByteSpan in, const LzmaProperties& properties, std::size_t size) const = 0;

    // FLAC frames decoded to `samples` samples a channel: the bytes hold the
    // channels' samples interleaved, each 16 bits, least significant byte
    // first. `consumed` ends after the last frame read.
    virtual Decoded flac(ByteSpan in, const FlacStream& stream, std::size_t samples) const = 0;

    // Zstandard frames (RFC 8878), one after another, to the end of `in`
    // (skippable frames skipped); at most `limit` bytes out.
    virtual Decoded zstd(ByteSpan in, std::size_t limit) const = 0;
};

}  // namespace tollivan

#endif
