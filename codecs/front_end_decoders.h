// The decoders a front end hands to the core (core/codec/decoders.h): the
// system's libraries on Linux, the project's own decoders on Windows and in
// WebAssembly, where the system has none of them.
#ifndef TOLLIVAN_CODECS_FRONT_END_DECODERS_H
#define TOLLIVAN_CODECS_FRONT_END_DECODERS_H

#include "core/codec/decoders.h"

namespace tollivan {

const Decoders& frontEndDecoders();

}  // namespace tollivan

#endif
