// The wrappers around a deflate stream that save states use: gzip (RFC 1952)
// and zlib (RFC 1950), with their checks (CRC-32, Adler-32), on top of the
// raw deflate decoder a front end hands over (core/codec/decoders.h).
#ifndef TOLLIVAN_CORE_CODEC_WRAPPED_STREAMS_H
#define TOLLIVAN_CORE_CODEC_WRAPPED_STREAMS_H

#include <cstddef>
#include <cstdint>

#include "core/codec/decoders.h"

namespace tollivan {

// RFC 1952, 8: the CRC-32 of ISO 3309 (reflected, polynomial 0xEDB88320),
// continued from `crc` (0 for a new one).
std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc = 0);

// RFC 1950, 8.2: the Adler-32 of the bytes, continued from `adler` (1 for a new one).
std::uint32_t adler32Of(const std::uint8_t* bytes, std::size_t size, std::uint32_t adler = 1);

// The bytes starts with a gzip member's ID1 ID2 (1Fh 8Bh) / a zlib header
// (CM 8, CINFO at most 7, FCHECK right) / a Zstandard frame's magic number.
bool looksGzip(ByteSpan in);
bool looksZlib(ByteSpan in);
bool looksZstd(ByteSpan in);

// gzip (RFC 1952, 2.3): members one after another, each header (FEXTRA,
// FNAME, FCOMMENT, FHCRC skipped or checked), its deflate stream, CRC-32 and
// ISIZE checked; zero bytes after the last member are padding. At most
// `limit` bytes out. `error` says what is wrong ("truncated gzip stream",
// "CRC-32 mismatch").
Decoded gunzip(ByteSpan in, const Decoders& decoders, std::size_t limit);

// zlib (RFC 1950, 2.2): CMF, FLG, the deflate stream, its Adler-32
// (most significant byte first). A preset dictionary (FDICT) is refused.
Decoded unzlib(ByteSpan in, const Decoders& decoders, std::size_t limit);

}  // namespace tollivan

#endif
