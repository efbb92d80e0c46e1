/*
 * Hands out one SystemDecoders, built on first use and shared by every caller.
 */
#include "codecs/front_end_decoders.h"
#include "codecs/system/system_decoders.h"

namespace tollivan {

const Decoders& frontEndDecoders() {
    static const SystemDecoders decoders;
    return decoders;
}

}  // namespace tollivan
