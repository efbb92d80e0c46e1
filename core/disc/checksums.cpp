/*
 * Computes CRC-16 with a 256-entry table built on the first call, and SHA-1 in pieces: add gathers
 * bytes into 64-byte blocks and folds each full block into the five-word state, and finish pads
 * the message, appends its bit length and reads the digest out. finish feeds its padding through
 * add into the same state, so a new Sha1 is needed for another digest.
 */
#include "core/disc/checksums.h"

#include <algorithm>
#include <cstring>

namespace tollivan {

namespace {

// Entry n is byte n placed in the register's high byte and shifted through eight steps, with
// 0x1021 being the header's polynomial without its x^16 term.
struct Crc16Table {
    std::uint16_t entries[256];
    Crc16Table() {
        for (unsigned n = 0; n < 256; ++n) {
            std::uint16_t c = static_cast<std::uint16_t>(n << 8);
            for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
            entries[n] = c;
        }
    }
};

// n must be 1 to 31, since n of 0 would shift by 32; the calls use 1, 5 and 30.
std::uint32_t rotate(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// Each byte, combined with the register's high byte, picks a table entry, and the low byte moves
// up; for crc FFFFh and byte 00h the entry is 0xFF and crc becomes FF00h ^ entries[0xFF].
std::uint16_t crc16Ccitt(const std::uint8_t* bytes, std::size_t size, std::uint16_t crc) {
    static const Crc16Table table;
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ table.entries[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

Sha1::Sha1() : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

// The 64 bytes are read as sixteen big-endian words and widened to 80, then run through four
// rounds of twenty steps.
void Sha1::block(const std::uint8_t* bytes) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = std::uint32_t{bytes[4 * t]} << 24 | std::uint32_t{bytes[4 * t + 1]} << 16 |
               std::uint32_t{bytes[4 * t + 2]} << 8 | bytes[4 * t + 3];
    for (int t = 16; t < 80; ++t) w[t] = rotate(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) f = (b & c) | (~b & d), k = 0x5A827999u;
        else if (t < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
        else if (t < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
        else f = b ^ c ^ d, k = 0xCA62C1D6u;
        const std::uint32_t temp = rotate(a, 5) + f + e + k + w[t];
        e = d, d = c, c = rotate(b, 30), b = a, a = temp;
    }
    state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d, state_[4] += e;
}

// A partly filled block is topped up first and compressed once full; whole blocks are then taken
// straight from the input. For example, with 10 bytes pending, adding 100 takes 54, compresses,
// and keeps the last 46.
void Sha1::add(const std::uint8_t* bytes, std::size_t size) {
    length_ += size;
    if (pendingSize_ != 0) {
        const std::size_t take = std::min<std::size_t>(64 - pendingSize_, size);
        std::memcpy(pending_ + pendingSize_, bytes, take);
        pendingSize_ += take, bytes += take, size -= take;
        if (pendingSize_ < 64) return;
        block(pending_);
        pendingSize_ = 0;
    }
    for (; size >= 64; bytes += 64, size -= 64) block(bytes);
    std::memcpy(pending_, bytes, size);
    pendingSize_ = size;
}

std::array<std::uint8_t, 20> Sha1::finish() {
    // 5.1.1: a one bit, zeros, the length in bits as 64 bits.
    const std::uint64_t bits = length_ * 8;
    const std::uint8_t one = 0x80, zero = 0;
    // add counts the padding into length_, which is why the bit count is read first; when more
    // than 56 bytes were pending, the zeros run on into the next block.
    add(&one, 1);
    while (pendingSize_ != 56) add(&zero, 1);
    std::uint8_t tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    add(tail, 8);
    std::array<std::uint8_t, 20> digest{};
    // Each state word is written big-endian, four bytes each.
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

}  // namespace tollivan
