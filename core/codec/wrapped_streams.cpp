/*
 * Unwraps gzip and zlib streams around raw deflate. It parses each wrapper's header, hands the
 * deflate body to the given Decoders::inflate, then finds the trailer from the input count that
 * decoder reports and checks it with its own CRC-32 or Adler-32. The CRC table is built once, on
 * the first call to crc32Of. The looks tests only peek at the leading bytes, so a caller can pick
 * an unwrapper before decoding.
 */
#include "core/codec/wrapped_streams.h"

#include <array>
#include <string>

namespace tollivan {

namespace {

// Entry n is the byte n put through eight single-bit steps of the reflected CRC, for use in the
// table-driven loop of crc32Of.
std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Reads four bytes least significant first, the order of gzip's CRC-32 and ISIZE and of the zstd
// magic number.
std::uint32_t little32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

Decoded failed(std::string why) {
    Decoded out;
    out.error = std::move(why);
    return out;
}

// A deflate stream's error, in the words of the wrapper around it.
std::string inflateError(const Decoded& decoded, const char* wrapper) {
    // Gives messages such as "gzip: damaged deflate stream".
    return std::string(wrapper) + ": " + decoded.error;
}

}  // namespace

std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = crcTable();
    // Inverting with all ones on entry and exit lets a finished CRC be passed back as crc to
    // continue over more bytes, while 0 starts a new one.
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32Of(const std::uint8_t* bytes, std::size_t size, std::uint32_t adler) {
    constexpr std::uint32_t base = 65521;  // the largest prime below 65536
    // s1 sums the bytes and s2 sums the running s1 values; an adler of 1 starts them at s1 = 1 and
    // s2 = 0.
    std::uint32_t s1 = adler & 0xFFFF;
    std::uint32_t s2 = adler >> 16;
    while (size > 0) {
        // 5552 bytes keep s2 below 2^32 before the modulo (RFC 1950, 9).
        const std::size_t run = size < 5552 ? size : 5552;
        for (std::size_t i = 0; i < run; ++i) {
            s1 += bytes[i];
            s2 += s1;
        }
        s1 %= base;
        s2 %= base;
        bytes += run;
        size -= run;
    }
    // The single byte 'a' (97) gives s1 = 98 and s2 = 98, so the result is 00620062h.
    return s2 << 16 | s1;
}

bool looksGzip(ByteSpan in) { return in.size >= 2 && in.data[0] == 0x1F && in.data[1] == 0x8B; }

bool looksZlib(ByteSpan in) {
    if (in.size < 2) return false;
    const unsigned cmf = in.data[0], flg = in.data[1];
    // CMF*256+FLG must be a multiple of 31; for 78h 9Ch, 120*256+156 = 30876 = 31*996.
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

bool looksZstd(ByteSpan in) {
    // RFC 8878, 3.1.1: Magic_Number 0xFD2FB528, little-endian.
    return in.size >= 4 && little32(in.data) == 0xFD2FB528u;
}

Decoded gunzip(ByteSpan in, const Decoders& decoders, std::size_t limit) {
    Decoded out;
    std::size_t at = 0;
    int members = 0;
    while (at < in.size) {
        // After a member, remaining bytes that are all zero end the stream as padding; any nonzero
        // byte must start another member.
        if (members > 0) {
            bool padding = true;
            for (std::size_t i = at; i < in.size && padding; ++i) padding = in.data[i] == 0;
            if (padding) break;
        }
        const std::uint8_t* p = in.data + at;
        const std::size_t left = in.size - at;
        // The fixed part of the header is 10 bytes: ID1, ID2, CM, FLG, 4 of MTIME, XFL and OS.
        if (left < 10) return failed("truncated gzip stream: a member's header is cut short");
        if (p[0] != 0x1F || p[1] != 0x8B)
            return failed(members == 0 ? "not a gzip stream" : "bytes after the gzip stream that are not another member");
        if (p[2] != 8) return failed("gzip member of compression method " + std::to_string(p[2]) + ", not deflate (8)");
        const std::uint8_t flags = p[3];
        // Per RFC 1952, the three reserved FLG bits must be zero.
        if ((flags & 0xE0) != 0) return failed("gzip member with reserved flag bits set");
        std::size_t header = 10;
        // Tests that n more bytes past the header still fit in this member's remaining input.
        auto need = [&](std::size_t n) { return header + n <= left; };
        if ((flags & 0x04) != 0) {  // FEXTRA: XLEN, then XLEN bytes
            if (!need(2)) return failed("truncated gzip stream: its extra field is cut short");
            const std::size_t xlen = std::size_t{p[header]} | std::size_t{p[header + 1]} << 8;
            header += 2;
            if (!need(xlen)) return failed("truncated gzip stream: its extra field is cut short");
            header += xlen;
        }
        for (std::uint8_t flag : {std::uint8_t{0x08}, std::uint8_t{0x10}}) {  // FNAME, FCOMMENT: zero-terminated
            if ((flags & flag) == 0) continue;
            while (header < left && p[header] != 0) ++header;
            if (header >= left) return failed("truncated gzip stream: its name or comment is cut short");
            ++header;
        }
        if ((flags & 0x02) != 0) {  // FHCRC: the two low bytes of the header's CRC-32
            if (!need(2)) return failed("truncated gzip stream: its header CRC is cut short");
            // The header CRC covers every header byte before its own field, including the extra
            // field, name and comment.
            const std::uint32_t crc = crc32Of(p, header);
            if ((crc & 0xFFFF) != (std::uint32_t{p[header]} | std::uint32_t{p[header + 1]} << 8))
                return failed("gzip header CRC mismatch");
            header += 2;
        }
        // room is what earlier members left of the limit; each inflate stays within it, so the
        // subtraction cannot go below zero.
        const std::size_t room = limit - out.bytes.size();
        const Decoded member = decoders.inflate(ByteSpan{p + header, left - header}, room);
        if (!member) return failed(inflateError(member, "gzip"));
        // consumed marks where the deflate data ended, so trailer is the offset of CRC-32 and then
        // ISIZE within this member.
        const std::size_t trailer = header + member.consumed;
        if (trailer + 8 > left) return failed("truncated gzip stream: its CRC-32 and size are cut short");
        if (crc32Of(member.bytes.data(), member.bytes.size()) != little32(p + trailer))
            return failed("gzip CRC-32 mismatch: the data is damaged");
        // ISIZE holds the size modulo 2^32, so the count is cut to 32 bits before the comparison.
        if (static_cast<std::uint32_t>(member.bytes.size()) != little32(p + trailer + 4))
            return failed("gzip size mismatch: the data is damaged");
        out.bytes.insert(out.bytes.end(), member.bytes.begin(), member.bytes.end());
        // A 10-byte header, 500 bytes of deflate and the 8-byte trailer advance at by 518.
        at += trailer + 8;
        ++members;
    }
    if (members == 0) return failed("truncated gzip stream: empty");
    // consumed is the whole input, trailing zero padding included.
    out.consumed = in.size;
    return out;
}

Decoded unzlib(ByteSpan in, const Decoders& decoders, std::size_t limit) {
    if (!looksZlib(in)) return failed("not a zlib stream");
    // FLG bit 20h is FDICT.
    if ((in.data[1] & 0x20) != 0) return failed("zlib stream with a preset dictionary, which no state uses");
    Decoded out = decoders.inflate(ByteSpan{in.data + 2, in.size - 2}, limit);
    if (!out) return failed(inflateError(out, "zlib"));
    const std::size_t end = 2 + out.consumed;
    if (end + 4 > in.size) return failed("truncated zlib stream: its Adler-32 is cut short");
    const std::uint8_t* a = in.data + end;
    const std::uint32_t stored =
        std::uint32_t{a[0]} << 24 | std::uint32_t{a[1]} << 16 | std::uint32_t{a[2]} << 8 | std::uint32_t{a[3]};
    if (adler32Of(out.bytes.data(), out.bytes.size()) != stored) return failed("zlib Adler-32 mismatch: the data is damaged");
    // Counts the 2 header bytes, the deflate data and the 4-byte Adler-32; bytes after it are left
    // to the caller.
    out.consumed = end + 4;
    return out;
}

}  // namespace tollivan
