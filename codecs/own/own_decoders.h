// The project's own decoders, written from the formats' published
// descriptions, for the systems that have no library of them: deflate
// (RFC 1951), LZMA, FLAC and Zstandard (RFC 8878). Portable; links nothing.
#ifndef TOLLIVAN_CODECS_OWN_DECODERS_H
#define TOLLIVAN_CODECS_OWN_DECODERS_H

#include "core/codec/decoders.h"

namespace tollivan {

class OwnDecoders final : public Decoders {
public:
    const char* name() const override { return "own"; }
    Decoded inflate(ByteSpan in, std::size_t limit) const override;
    Decoded lzma(ByteSpan in, const LzmaProperties& properties, std::size_t size) const override;
    Decoded flac(ByteSpan in, const FlacStream& stream, std::size_t samples) const override;
    Decoded zstd(ByteSpan in, std::size_t limit) const override;
};

}  // namespace tollivan

#endif
