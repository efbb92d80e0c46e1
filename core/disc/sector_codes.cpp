#include "core/disc/sector_codes.h"

#include <array>
#include <cstring>

// x86 fast paths, chosen at run time: the program runs on any x86 CPU.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TOLLIVAN_SECTOR_CODES_X86 1
#include <immintrin.h>
#endif

namespace tollivan {

namespace {

constexpr std::uint32_t edcPolynomial = 0xD8018001;  // P(x) above, bit-reversed

// Eight tables for eight bytes a step: verify reads whole discs.
struct EdcTables {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    EdcTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t x = i;
            for (int bit = 0; bit < 8; ++bit) x = (x >> 1) ^ (edcPolynomial & (0u - (x & 1)));
            t[0][i] = x;
        }
        for (std::size_t k = 1; k < 8; ++k)
            for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const EdcTables& edcTables() {
    static const EdcTables tables;
    return tables;
}

std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void store32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// GF(2^8) of the RSPC: primitive polynomial x^8 + x^4 + x^3 + x^2 + 1,
// alpha = 2 (ECMA-130, Annex A).
constexpr unsigned fieldPolynomial = 0x11D;

struct Field {
    std::array<std::uint8_t, 256> timesAlpha{};
    std::array<std::uint8_t, 512> exp{};
    std::array<std::uint8_t, 256> log{};
    Field() {
        unsigned x = 1;
        for (unsigned i = 0; i < 255; ++i) {
            exp[i] = exp[i + 255] = static_cast<std::uint8_t>(x);
            log[x] = static_cast<std::uint8_t>(i);
            x <<= 1;
            if (x & 0x100) x ^= fieldPolynomial;
        }
        for (unsigned v = 0; v < 256; ++v) {
            unsigned y = v << 1;
            if (y & 0x100) y ^= fieldPolynomial;
            timesAlpha[v] = static_cast<std::uint8_t>(y);
        }
    }
    std::uint8_t times(std::uint8_t a, std::uint8_t b) const {
        return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]];
    }
    std::uint8_t inverse(std::uint8_t a) const { return exp[255 - log[a]]; }
};

const Field& field() {
    static const Field f;
    return f;
}

// The sector as 1170 16-bit words from byte 00Ch, each byte of a word in a
// codeword of its own (ECMA-130, Annex A): P codeword Np (0-42) is words
// Np + 43*Mp, Mp 0-25 (rows of 43 words, 86 bytes); Q codeword Nq (0-25) is
// words (44*Mq + 43*Nq) mod 1118, Mq 0-42, then words 1118+Nq and 1144+Nq.
constexpr std::size_t eccStart = 12;
constexpr std::size_t pRowBytes = 86;
constexpr std::size_t pRows = 26;
constexpr std::size_t qCodewords = 26;
constexpr std::size_t qLength = 45;

struct QPositions {
    std::array<std::array<std::uint16_t, qLength>, qCodewords> byteOf{};  // byte offset of the word's first byte
    QPositions() {
        for (std::size_t nq = 0; nq < qCodewords; ++nq) {
            for (std::size_t mq = 0; mq < 43; ++mq)
                byteOf[nq][mq] = static_cast<std::uint16_t>(eccStart + 2 * ((44 * mq + 43 * nq) % 1118));
            byteOf[nq][43] = static_cast<std::uint16_t>(eccStart + 2 * (1118 + nq));
            byteOf[nq][44] = static_cast<std::uint16_t>(eccStart + 2 * (1144 + nq));
        }
    }
};

const QPositions& qPositions() {
    static const QPositions q;
    return q;
}

// The two check bytes that end a codeword whose check rows are all ones and
// alpha^(n-1) .. alpha^0: from a = sum of the data and b = sum of the data
// weighted alpha^(n-1-i), p0 (weight alpha) and p1 (weight 1) solve
// a + p0 + p1 = 0 and b + alpha*p0 + p1 = 0.
void checkBytes(std::uint8_t a, std::uint8_t b, std::uint8_t& p0, std::uint8_t& p1) {
    const Field& f = field();
    p0 = f.times(static_cast<std::uint8_t>(a ^ b), f.inverse(3));
    p1 = static_cast<std::uint8_t>(a ^ p0);
}

// Eight field elements at once times alpha.
std::uint64_t timesAlpha8(std::uint64_t x) {
    return ((x & 0x7F7F7F7F7F7F7F7FULL) << 1) ^ (((x >> 7) & 0x0101010101010101ULL) * (fieldPolynomial & 0xFF));
}

}  // namespace

std::uint32_t cdEdcTable(const std::uint8_t* bytes, std::size_t size, std::uint32_t edc) {
    const auto& t = edcTables().t;
    while (size >= 8) {
        const std::uint32_t lo = edc ^ load32(bytes);
        const std::uint32_t hi = load32(bytes + 4);
        edc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        bytes += 8;
        size -= 8;
    }
    while (size-- > 0) edc = (edc >> 8) ^ t[0][(edc ^ *bytes++) & 0xFF];
    return edc;
}

#ifdef TOLLIVAN_SECTOR_CODES_X86
namespace {

// Folding with carry-less multiplication (the general CRC technique of
// Intel's "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ").
// A 16-byte block read little-endian holds, bit i, the coefficient of
// x^(127-i); moving it F bits on is lo*(x^(64+F) mod P) + hi*(x^F mod P), each
// constant one power lower because the product of two reflected 64-bit
// numbers comes out one bit short.
std::uint32_t xPowerModP(unsigned power) {
    std::uint32_t r = 1;
    while (power-- > 0) r = (r << 1) ^ ((r & 0x80000000u) != 0 ? 0x8001801Bu : 0u);  // P(x) without x^32
    return r;
}

std::uint64_t reflect64(std::uint64_t v) {
    std::uint64_t r = 0;
    for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1) << (63 - i);
    return r;
}

struct FoldConstants {
    std::uint64_t by512[2], by128[2];  // for lo, for hi
    FoldConstants()
        : by512{reflect64(xPowerModP(64 + 512 - 1)), reflect64(xPowerModP(512 - 1))},
          by128{reflect64(xPowerModP(64 + 128 - 1)), reflect64(xPowerModP(128 - 1))} {}
};

const FoldConstants& foldConstants() {
    static const FoldConstants k;
    return k;
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("sse2"))) inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse2"))) std::uint32_t cdEdcClmul(const std::uint8_t* bytes, std::size_t size,
                                                              std::uint32_t edc) {
    const FoldConstants& c = foldConstants();
    const __m128i k512 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.by512));
    const __m128i k128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.by128));
    // The register's start value is the same as that value added to the first bytes.
    __m128i x0 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(edc)));
    __m128i x1 = load(bytes + 16), x2 = load(bytes + 32), x3 = load(bytes + 48);
    bytes += 64;
    size -= 64;
    for (; size >= 64; bytes += 64, size -= 64) {
        x0 = fold(x0, k512, load(bytes));
        x1 = fold(x1, k512, load(bytes + 16));
        x2 = fold(x2, k512, load(bytes + 32));
        x3 = fold(x3, k512, load(bytes + 48));
    }
    x3 = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    for (; size >= 16; bytes += 16, size -= 16) x3 = fold(x3, k128, load(bytes));
    // x3 is congruent to all that came before: its CRC from 0 is theirs.
    std::uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x3);
    return cdEdcTable(bytes, size, cdEdcTable(rest, sizeof rest, 0));
}

bool hasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}

}  // namespace
#endif

std::uint32_t cdEdc(const std::uint8_t* bytes, std::size_t size, std::uint32_t edc) {
#ifdef TOLLIVAN_SECTOR_CODES_X86
    if (size >= 64 && hasClmul()) return cdEdcClmul(bytes, size, edc);
#endif
    return cdEdcTable(bytes, size, edc);
}

void writeEccParity(std::uint8_t* sector) {
    const Field& f = field();
    // P first: Q covers it.
    for (std::size_t j = 0; j < pRowBytes; ++j) {
        std::uint8_t a = 0, b = 0;
        for (std::size_t row = 0; row < 24; ++row) {
            const std::uint8_t v = sector[eccStart + row * pRowBytes + j];
            a ^= v;
            b = static_cast<std::uint8_t>(f.timesAlpha[b] ^ v);
        }
        b = f.timesAlpha[f.timesAlpha[b]];  // weights alpha^25..alpha^2
        checkBytes(a, b, sector[eccStart + 24 * pRowBytes + j], sector[eccStart + 25 * pRowBytes + j]);
    }
    const QPositions& q = qPositions();
    for (std::size_t nq = 0; nq < qCodewords; ++nq) {
        for (std::size_t half = 0; half < 2; ++half) {
            std::uint8_t a = 0, b = 0;
            for (std::size_t mq = 0; mq < 43; ++mq) {
                const std::uint8_t v = sector[q.byteOf[nq][mq] + half];
                a ^= v;
                b = static_cast<std::uint8_t>(f.timesAlpha[b] ^ v);
            }
            b = f.timesAlpha[f.timesAlpha[b]];  // weights alpha^44..alpha^2
            checkBytes(a, b, sector[q.byteOf[nq][43] + half], sector[q.byteOf[nq][44] + half]);
        }
    }
}

EccSyndromes checkEccParityScalar(const std::uint8_t* sector) {
    EccSyndromes result;
    // P: a row at a time, eight codewords in a 64-bit word.
    constexpr std::size_t lanes = (pRowBytes + 7) / 8;
    std::uint64_t s0[lanes] = {}, s1[lanes] = {};
    for (std::size_t row = 0; row < pRows; ++row) {
        std::uint64_t words[lanes] = {};
        std::memcpy(words, sector + eccStart + row * pRowBytes, pRowBytes);
        for (std::size_t k = 0; k < lanes; ++k) {
            s0[k] ^= words[k];
            s1[k] = timesAlpha8(s1[k]) ^ words[k];
        }
    }
    for (std::size_t k = 0; k < lanes; ++k)
        if ((s0[k] | s1[k]) != 0) result.pGood = false;
    // Q: a word position at a time, its 26 codewords' two bytes gathered into
    // 64-bit words, as for P (a table lookup a byte was most of verify's time).
    const QPositions& q = qPositions();
    constexpr std::size_t qLanes = (2 * qCodewords + 7) / 8;
    std::uint64_t q0[qLanes] = {}, q1[qLanes] = {};
    for (std::size_t mq = 0; mq < qLength; ++mq) {
        std::uint8_t gathered[qLanes * 8] = {};
        for (std::size_t nq = 0; nq < qCodewords; ++nq) std::memcpy(gathered + 2 * nq, sector + q.byteOf[nq][mq], 2);
        std::uint64_t words[qLanes];
        std::memcpy(words, gathered, sizeof words);
        for (std::size_t k = 0; k < qLanes; ++k) {
            q0[k] ^= words[k];
            q1[k] = timesAlpha8(q1[k]) ^ words[k];
        }
    }
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < qLanes; ++k) any |= q0[k] | q1[k];
    result.qGood = any == 0;
    return result;
}

namespace {

// The check with whole vectors: GCC and Clang lower these to SSE2 (AVX2
// where the CPU has it) or to plain words elsewhere.
#if defined(__GNUC__)

// Lane j of the Q step m (m = -25..42) reads word (44*m + j) mod 1118:
// position m + j of Q codeword (26 - j) mod 26 (ECMA-130, Annex A), valid
// when 0 <= m + j <= 42. So Horner's rule over m gives each lane its
// codeword's weighted sum times alpha^j, which is zero when the sum is.
constexpr int qFirstStep = -25;
constexpr int qSteps = 68;

struct QLanes {
    alignas(32) std::uint8_t mask[qSteps][64]{};       // 0xFF where the lane's word is in its codeword
    alignas(32) std::uint8_t alphaPower[8][64]{};      // lane j: alpha^(j + bit)
    std::uint16_t offset[qSteps]{};                     // of the step's first word in the copy
    std::uint8_t codeword[26]{};                        // of lane j
    QLanes() {
        const Field& f = field();
        for (int step = 0; step < qSteps; ++step) {
            const int m = qFirstStep + step;
            offset[step] = static_cast<std::uint16_t>(2 * (((44 * m) % 1118 + 1118) % 1118));
            for (int j = 0; j < 26; ++j)
                if (m + j >= 0 && m + j <= 42) mask[step][2 * j] = mask[step][2 * j + 1] = 0xFF;
        }
        for (int bit = 0; bit < 8; ++bit)
            for (int j = 0; j < 32; ++j) alphaPower[bit][2 * j] = alphaPower[bit][2 * j + 1] = f.exp[(j + bit) % 255];
        for (int j = 0; j < 26; ++j) codeword[j] = static_cast<std::uint8_t>((26 - j) % 26);
    }
};

const QLanes& qLanes() {
    static const QLanes lanes;
    return lanes;
}

// The 1118 words of P codewords and Q data (from byte 00Ch), then their
// first 32 again so that a Q step can read across the end.
constexpr std::size_t eccDataBytes = 2236;
struct alignas(32) EccCopy {
    std::uint8_t bytes[eccDataBytes + 64];
};

// Vectors pass by reference: a 32-byte vector by value would change the
// calling convention between builds with and without AVX.
template <class V>
__attribute__((always_inline)) inline void loadVector(V& v, const std::uint8_t* p) {
    std::memcpy(&v, p, sizeof v);
}

template <class V, class S>
__attribute__((always_inline)) inline void timesAlphaVector(V& x) {
    const S zero{};
    x = (x + x) ^ (reinterpret_cast<V>(reinterpret_cast<S>(x) < zero) & static_cast<std::uint8_t>(fieldPolynomial & 0xFF));
}

// V: bytes in a vector of 16 or 32; S: the same, signed.
template <class V, class S>
__attribute__((always_inline)) inline EccSyndromes checkEccVectors(const EccCopy& copy, const std::uint8_t* sector) {
    constexpr std::size_t n = sizeof(V);
    const std::uint8_t* w = copy.bytes;
    EccSyndromes result;
    // P: a row of 86 bytes at a time, 96 read.
    {
        V s0[96 / n] = {}, s1[96 / n] = {};
        for (std::size_t row = 0; row < pRows; ++row)
            for (std::size_t k = 0; k < 96 / n; ++k) {
                V v;
                loadVector(v, w + row * pRowBytes + k * n);
                s0[k] ^= v;
                timesAlphaVector<V, S>(s1[k]);
                s1[k] ^= v;
            }
        alignas(32) std::uint8_t any[96];
        for (std::size_t k = 0; k < 96 / n; ++k) {
            const V both = s0[k] | s1[k];
            std::memcpy(any + k * n, &both, n);
        }
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < 80; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, any + i, 8);
            bits |= word;
        }
        bits |= std::uint64_t{any[80]} | any[81] | any[82] | any[83] | any[84] | any[85];
        result.pGood = bits == 0;
    }
    // Q: 26 lanes of words in 64 bytes.
    {
        const QLanes& lanes = qLanes();
        V a[64 / n] = {}, b[64 / n] = {};
        for (int step = 0; step < qSteps; ++step) {
            const std::uint8_t* from = w + lanes.offset[step];
            for (std::size_t k = 0; k < 64 / n; ++k) {
                V v, mask;
                loadVector(v, from + k * n);
                loadVector(mask, lanes.mask[step] + k * n);
                v &= mask;
                a[k] ^= v;
                timesAlphaVector<V, S>(b[k]);
                b[k] ^= v;
            }
        }
        // The parity words of lane j's codeword: sum Q0 + Q1, weighted alpha*Q0 + Q1.
        alignas(32) std::uint8_t sum[64] = {}, weighted[64] = {};
        const Field& f = field();
        for (int j = 0; j < 26; ++j) {
            const std::uint8_t* q0 = sector + eccStart + 2 * (1118 + lanes.codeword[j]);
            const std::uint8_t* q1 = q0 + 2 * 26;
            for (int half = 0; half < 2; ++half) {
                sum[2 * j + half] = static_cast<std::uint8_t>(q0[half] ^ q1[half]);
                weighted[2 * j + half] = static_cast<std::uint8_t>(f.timesAlpha[q0[half]] ^ q1[half]);
            }
        }
        bool good = true;
        for (std::size_t k = 0; k < 64 / n; ++k) {
            // alpha^2 * (data, times alpha^j) against alpha^j * (alpha*Q0 + Q1), alpha^j bit by bit.
            V data = b[k];
            timesAlphaVector<V, S>(data);
            timesAlphaVector<V, S>(data);
            V parity, scaled{};
            loadVector(parity, weighted + k * n);
            for (int bit = 0; bit < 8; ++bit) {
                const S zero{};
                V power;
                loadVector(power, lanes.alphaPower[bit] + k * n);
                scaled ^= reinterpret_cast<V>(reinterpret_cast<S>(parity << static_cast<std::uint8_t>(7 - bit)) < zero) & power;
            }
            V parities;
            loadVector(parities, sum + k * n);
            const V differs = (a[k] ^ parities) | (data ^ scaled);
            alignas(32) std::uint8_t bytes[n];
            std::memcpy(bytes, &differs, n);
            for (std::size_t i = 0; i < n && k * n + i < 52; ++i) good = good && bytes[i] == 0;
        }
        result.qGood = good;
    }
    return result;
}

typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
typedef std::int8_t Signed16 __attribute__((vector_size(16)));

EccSyndromes checkEcc16(const EccCopy& copy, const std::uint8_t* sector) {
    return checkEccVectors<Bytes16, Signed16>(copy, sector);
}

#ifdef TOLLIVAN_SECTOR_CODES_X86
typedef std::uint8_t Bytes32 __attribute__((vector_size(32)));
typedef std::int8_t Signed32 __attribute__((vector_size(32)));

__attribute__((target("avx2"))) EccSyndromes checkEcc32(const EccCopy& copy, const std::uint8_t* sector) {
    return checkEccVectors<Bytes32, Signed32>(copy, sector);
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

EccSyndromes checkEccParity(const std::uint8_t* sector, bool zeroHeader) {
    EccCopy copy;
    std::memcpy(copy.bytes, sector + eccStart, eccDataBytes);
    if (zeroHeader) std::memset(copy.bytes, 0, 4);
    std::memcpy(copy.bytes + eccDataBytes, copy.bytes, 64);
#ifdef TOLLIVAN_SECTOR_CODES_X86
    if (hasAvx2()) return checkEcc32(copy, sector);
#endif
    return checkEcc16(copy, sector);
}

#else

EccSyndromes checkEccParity(const std::uint8_t* sector, bool zeroHeader) {
    if (!zeroHeader) return checkEccParityScalar(sector);
    std::uint8_t copy[cdSectorSize];
    std::memcpy(copy, sector, cdSectorSize);
    std::memset(copy + 12, 0, 4);
    return checkEccParityScalar(copy);
}

#endif

}  // namespace

EccSyndromes checkEccParity(const std::uint8_t* sector) { return checkEccParity(sector, false); }

std::string sectorProblemNames(unsigned problems) {
    static const char* const names[] = {"sync", "header", "mode", "subheader", "edc", "ecc_p", "ecc_q", "unreadable"};
    std::string text;
    for (unsigned bit = 0; bit < 8; ++bit)
        if (problems & (1u << bit)) text += (text.empty() ? "" : ",") + std::string(names[bit]);
    return text;
}

namespace {

constexpr std::uint8_t syncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

std::uint8_t bcd(std::int64_t value) { return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10)); }

bool headerMatches(const std::uint8_t* sector, std::int64_t lba) {
    const std::int64_t frames = lba + 150;  // 00:02:00 is LBA 0
    if (frames < 0 || frames >= 100 * 60 * 75) return false;
    return sector[12] == bcd(frames / 75 / 60) && sector[13] == bcd(frames / 75 % 60) && sector[14] == bcd(frames % 75);
}

}  // namespace

void writeSyncAndHeader(std::uint8_t* sector, std::int64_t lba, std::uint8_t mode) {
    std::memcpy(sector, syncPattern, sizeof syncPattern);
    const std::int64_t frames = lba + 150;
    const bool named = frames >= 0 && frames < 100 * 60 * 75;
    sector[12] = named ? bcd(frames / 75 / 60) : 0;
    sector[13] = named ? bcd(frames / 75 % 60) : 0;
    sector[14] = named ? bcd(frames % 75) : 0;
    sector[15] = mode;
}

namespace {

// The parity of a Form 1 sector is computed with the header as zeros.
EccSyndromes checkForm1Parity(const std::uint8_t* sector) { return checkEccParity(sector, true); }

unsigned parityProblems(const EccSyndromes& syndromes) {
    return (syndromes.pGood ? 0u : unsigned{problemEccP}) | (syndromes.qGood ? 0u : unsigned{problemEccQ});
}

}  // namespace

SectorForm sectorFormOf(const std::uint8_t* sector, bool hasSyncAndHeader) {
    const std::uint8_t mode = hasSyncAndHeader ? sector[15] : 2;
    if (mode == 1) return SectorForm::mode1;
    if (mode != 2) return SectorForm::other;
    return (sector[18] & 0x20) != 0 ? SectorForm::form2 : SectorForm::form1;  // submode bit 5: Form 2
}

SectorCheck checkSector(const std::uint8_t* sector, const SectorExpectation& expected) {
    SectorCheck check;
    if (expected.hasSyncAndHeader) {
        if (std::memcmp(sector, syncPattern, sizeof syncPattern) != 0) check.problems |= problemSync;
        if (!headerMatches(sector, expected.lba)) check.problems |= problemHeader;
        const int mode = sector[15];
        if ((mode != 1 && mode != 2) || (expected.mode != 0 && mode != expected.mode)) {
            check.problems |= problemMode;
            return check;  // the rest of the sector cannot be told apart
        }
    }
    check.form = sectorFormOf(sector, expected.hasSyncAndHeader);
    switch (check.form) {
    case SectorForm::mode1:
        if (cdEdc(sector, 0x810) != load32(sector + 0x810)) check.problems |= problemEdc;
        check.problems |= parityProblems(checkEccParity(sector));
        break;
    case SectorForm::form1:
        if (std::memcmp(sector + 16, sector + 20, 4) != 0) check.problems |= problemSubheader;
        if (cdEdc(sector + 16, 0x808) != load32(sector + 0x818)) check.problems |= problemEdc;
        check.problems |= parityProblems(checkForm1Parity(sector));
        break;
    case SectorForm::form2: {
        if (std::memcmp(sector + 16, sector + 20, 4) != 0) check.problems |= problemSubheader;
        const std::uint32_t stored = load32(sector + 0x92C);
        if (stored != 0 && cdEdc(sector + 16, 0x91C) != stored) check.problems |= problemEdc;
        break;
    }
    case SectorForm::other:
        break;
    }
    return check;
}

void writeSectorCodes(std::uint8_t* sector, SectorForm form) {
    switch (form) {
    case SectorForm::mode1:
        store32(sector + 0x810, cdEdc(sector, 0x810));
        writeEccParity(sector);
        break;
    case SectorForm::form1: {
        store32(sector + 0x818, cdEdc(sector + 16, 0x808));
        std::uint8_t header[4];
        std::memcpy(header, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
        writeEccParity(sector);
        std::memcpy(sector + 12, header, 4);
        break;
    }
    case SectorForm::form2:
        if (load32(sector + 0x92C) != 0) store32(sector + 0x92C, cdEdc(sector + 16, 0x91C));
        break;
    case SectorForm::other:
        break;
    }
}

}  // namespace tollivan
