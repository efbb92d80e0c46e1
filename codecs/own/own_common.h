// What the own decoders share: their refusals.
#ifndef TOLLIVAN_CODECS_OWN_COMMON_H
#define TOLLIVAN_CODECS_OWN_COMMON_H

#include <string>

#include "core/codec/decoders.h"

namespace tollivan::own {

inline Decoded refused(std::string error) {
    Decoded decoded;
    decoded.error = std::move(error);
    return decoded;
}

inline std::string tooLong(std::size_t limit) { return "more than " + std::to_string(limit) + " bytes"; }

}  // namespace tollivan::own

#endif
