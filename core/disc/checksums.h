// The check values of container files: CRC-16 and CRC-32 of CHD hunks and
// maps, SHA-1 of a CHD's data.
#ifndef TOLLIVAN_CORE_DISC_CHECKSUMS_H
#define TOLLIVAN_CORE_DISC_CHECKSUMS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/codec/wrapped_streams.h"

namespace tollivan {

// CRC-16 with P(x) = x^16 + x^12 + x^5 + 1, most significant bit first,
// starting from FFFFh, not inverted at the end (ITU-T V.41; the CRC-16 of
// MAME's chd.cpp, crc16_creator).
std::uint16_t crc16Ccitt(const std::uint8_t* bytes, std::size_t size, std::uint16_t crc = 0xFFFF);

// The CRC-32 of RFC 1952, 8 (that of zlib and of CHD v3/v4 hunks), crc32Of,
// is gzip's, in core/codec/wrapped_streams.h.

// SHA-1 (FIPS 180-4, 6.1).
class Sha1 {
public:
    Sha1();
    void add(const std::uint8_t* bytes, std::size_t size);
    std::array<std::uint8_t, 20> finish();

private:
    void block(const std::uint8_t* bytes);
    std::uint32_t state_[5];
    std::uint8_t pending_[64];
    std::size_t pendingSize_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace tollivan

#endif
