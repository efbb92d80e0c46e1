#include "codecs/front_end_decoders.h"
#include "codecs/own/own_decoders.h"

namespace tollivan {

const Decoders& frontEndDecoders() {
    static const OwnDecoders decoders;
    return decoders;
}

}  // namespace tollivan
