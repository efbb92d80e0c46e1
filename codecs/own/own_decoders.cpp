// Being written: until each decoder is here it says so.
#include "codecs/own/own_decoders.h"

namespace tollivan {

namespace {
Decoded notYet(const char* what) {
    Decoded decoded;
    decoded.error = std::string(what) + " decoding is not in this build";
    return decoded;
}
}  // namespace

Decoded OwnDecoders::inflate(ByteSpan, std::size_t) const { return notYet("deflate"); }
Decoded OwnDecoders::lzma(ByteSpan, const LzmaProperties&, std::size_t) const { return notYet("LZMA"); }
Decoded OwnDecoders::flac(ByteSpan, const FlacStream&, std::size_t) const { return notYet("FLAC"); }
Decoded OwnDecoders::zstd(ByteSpan, std::size_t) const { return notYet("zstd"); }

}  // namespace tollivan
