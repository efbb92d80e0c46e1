// The decoders of the system's libraries: zlib, liblzma, libFLAC, libzstd.
#ifndef TOLLIVAN_CODECS_SYSTEM_DECODERS_H
#define TOLLIVAN_CODECS_SYSTEM_DECODERS_H

#include "core/codec/decoders.h"

namespace tollivan {

// The Decoders backed by the system libraries. It has no fields and only const methods, so one
// shared instance serves every call, and it names itself "system".
class SystemDecoders final : public Decoders {
public:
    const char* name() const override { return "system"; }
    Decoded inflate(ByteSpan in, std::size_t limit) const override;
    Decoded lzma(ByteSpan in, const LzmaProperties& properties, std::size_t size) const override;
    Decoded flac(ByteSpan in, const FlacStream& stream, std::size_t samples) const override;
    Decoded zstd(ByteSpan in, std::size_t limit) const override;
};

}  // namespace tollivan

#endif
