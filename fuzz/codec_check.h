// What the decoders' fuzz targets check: the own decoder never crashes and
// never gives more than asked; where the system's library is linked (every
// build that runs the fuzz targets is a Linux one), both decoders refuse or
// both give the same bytes and take the same input.
#ifndef TOLLIVAN_FUZZ_CODEC_CHECK_H
#define TOLLIVAN_FUZZ_CODEC_CHECK_H

#include <cstdio>

#include "codecs/own/own_decoders.h"
#include "codecs/system/system_decoders.h"
#include "fuzz/fuzz_check.h"

namespace tollivan::fuzz {

inline const OwnDecoders& own() {
    static const OwnDecoders decoders;
    return decoders;
}

inline const SystemDecoders& system() {
    static const SystemDecoders decoders;
    return decoders;
}

inline void checkAgree(const Decoded& mine, const Decoded& theirs, std::size_t inputSize) {
    if (!mine) FUZZ_CHECK(!mine.error.empty());
    if (mine) FUZZ_CHECK(mine.consumed <= inputSize);
    if (static_cast<bool>(mine) != static_cast<bool>(theirs))
        std::fprintf(stderr, "own: \"%s\", system: \"%s\"\n", mine.error.c_str(), theirs.error.c_str());
    FUZZ_CHECK(static_cast<bool>(mine) == static_cast<bool>(theirs));
    if (mine) {
        FUZZ_CHECK(mine.bytes == theirs.bytes);
        FUZZ_CHECK(mine.consumed == theirs.consumed);
    }
}

}  // namespace tollivan::fuzz

#endif
