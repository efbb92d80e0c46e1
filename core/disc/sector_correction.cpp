#include "core/disc/sector_correction.h"

#include <array>
#include <cstring>

namespace tollivan {

namespace {

// GF(2^8) of the RSPC: x^8 + x^4 + x^3 + x^2 + 1, alpha = 2 (ECMA-130, Annex A).
struct FieldLogs {
    std::array<int, 256> log{};
    FieldLogs() {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            log[x] = i;
            x <<= 1;
            if (x & 0x100) x ^= 0x11D;
        }
    }
};

const FieldLogs& fieldLogs() {
    static const FieldLogs logs;
    return logs;
}

std::uint8_t timesAlpha(std::uint8_t x) {
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1D : 0));
}

// The byte offsets of every codeword's symbols, in order (ECMA-130, Annex A):
// the sector from 00Ch as 1170 words, a word's two bytes in codewords of
// their own. P codeword Np: words Np + 43*Mp, Mp 0-25. Q codeword Nq: words
// (44*Mq + 43*Nq) mod 1118, Mq 0-42, then 1118 + Nq and 1144 + Nq.
constexpr std::size_t eccStart = 12;
constexpr std::size_t pLength = 26, qLength = 45;

struct Codewords {
    std::array<std::array<std::uint16_t, pLength>, 86> p{};
    std::array<std::array<std::uint16_t, qLength>, 52> q{};
    Codewords() {
        for (std::size_t half = 0; half < 2; ++half) {
            for (std::size_t np = 0; np < 43; ++np)
                for (std::size_t mp = 0; mp < pLength; ++mp)
                    p[2 * np + half][mp] = static_cast<std::uint16_t>(eccStart + 2 * (np + 43 * mp) + half);
            for (std::size_t nq = 0; nq < 26; ++nq) {
                for (std::size_t mq = 0; mq < 43; ++mq)
                    q[2 * nq + half][mq] = static_cast<std::uint16_t>(eccStart + 2 * ((44 * mq + 43 * nq) % 1118) + half);
                q[2 * nq + half][43] = static_cast<std::uint16_t>(eccStart + 2 * (1118 + nq) + half);
                q[2 * nq + half][44] = static_cast<std::uint16_t>(eccStart + 2 * (1144 + nq) + half);
            }
        }
    }
};

const Codewords& codewords() {
    static const Codewords c;
    return c;
}

enum class Syndromes { clean, corrected, uncorrectable };

// With s0 = sum v_i and s1 = sum alpha^(n-1-i) v_i (the check rows of H_P
// and H_Q), one wrong symbol e at i gives s0 = e and s1 = alpha^(n-1-i) e:
// the ratio of the syndromes says where, s0 by how much.
template <std::size_t N>
Syndromes correctCodeword(std::uint8_t* sector, const std::array<std::uint16_t, N>& at) {
    std::uint8_t s0 = 0, s1 = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint8_t v = sector[at[i]];
        s0 ^= v;
        s1 = static_cast<std::uint8_t>(timesAlpha(s1) ^ v);
    }
    if (s0 == 0 && s1 == 0) return Syndromes::clean;
    if (s0 == 0 || s1 == 0) return Syndromes::uncorrectable;
    const FieldLogs& f = fieldLogs();
    const int power = (f.log[s1] - f.log[s0] + 255) % 255;
    if (power >= static_cast<int>(N)) return Syndromes::uncorrectable;
    sector[at[N - 1 - static_cast<std::size_t>(power)]] ^= s0;
    return Syndromes::corrected;
}

constexpr int correctionRounds = 4;

bool allZero(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

constexpr std::size_t parityStart = 0x81C, parityEnd = 0x930;

std::size_t edcAt(SectorForm form) { return form == SectorForm::mode1 ? 0x810 : 0x818; }

// Whether the sector's EDC and parity are right for `form` (Mode 1 or Form
// 1) whatever its mode byte and subheader say.
bool codesCheckAs(const std::uint8_t* sector, SectorForm form) {
    std::uint8_t copy[cdSectorSize];
    std::memcpy(copy, sector, cdSectorSize);
    if (form == SectorForm::form1) std::memset(copy + 12, 0, 4);  // CD-XA: parity of a zero header
    const std::size_t from = form == SectorForm::mode1 ? 0 : 16;
    const std::size_t edc = edcAt(form);
    if (cdEdc(copy + from, edc - from) != load32(copy + edc)) return false;
    const EccSyndromes syndromes = checkEccParity(copy);
    return syndromes.pGood && syndromes.qGood;
}

// The sector corrected by its parity as `form`; true when every check then
// passes and finds that form.
bool correctAs(std::uint8_t* sector, SectorForm form, const SectorExpectation& expected) {
    if (form == SectorForm::form1) {
        std::uint8_t header[4];
        std::memcpy(header, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
        // A correction of the zeros that stand for the header says the sector is no Form 1.
        const bool clean = correctEccErrors(sector) && allZero(sector + 12, 4);
        std::memcpy(sector + 12, header, 4);
        if (!clean) return false;
    } else if (!correctEccErrors(sector)) {
        return false;
    }
    const SectorCheck after = checkSector(sector, expected);
    return after.problems == 0 && after.form == form;
}

std::string hexByte(std::uint8_t value) {
    static const char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[value >> 4] + digits[value & 0xF];
}

std::string reasonFor(const std::uint8_t* sector, const SectorExpectation& expected, const SectorCheck& check) {
    const bool asForm1 = codesCheckAs(sector, SectorForm::form1);
    const bool asMode1 = expected.hasSyncAndHeader && codesCheckAs(sector, SectorForm::mode1);
    if ((check.problems & problemSync) != 0) return "its sync is damaged, and no code covers the sync";
    if ((check.problems & problemMode) != 0) {
        std::string text = "its mode byte is " + hexByte(sector[15]);
        if (expected.mode != 0) text += " in a Mode " + std::to_string(expected.mode) + " track";
        if (asForm1) text += ", but its codes check as Mode 2 Form 1";
        if (asMode1) text += ", but its codes check as Mode 1";
        return text + ": its header is damaged";
    }
    if (check.form == SectorForm::mode1 && asForm1)
        return "its mode byte says Mode 1, but its codes check as Mode 2 Form 1: its header is damaged";
    if ((check.form == SectorForm::form1 || check.form == SectorForm::form2) && asMode1)
        return "its mode byte says Mode 2, but its codes check as Mode 1: its header is damaged";
    if ((check.problems & problemHeader) != 0)
        return check.form == SectorForm::mode1
                   ? "its header is not that of its LBA, and its ECC cannot put it right"
                   : "its header is not that of its LBA, and the codes of a Mode 2 sector do not cover the header";
    if (check.form == SectorForm::form2)
        return "a Form 2 sector has an EDC alone, which tells that the sector is wrong but not where";
    return "more damage than its ECC can correct";
}

}  // namespace

bool correctEccErrors(std::uint8_t* sector) {
    const Codewords& c = codewords();
    for (int round = 0; round < correctionRounds; ++round) {
        bool changed = false, stuck = false;
        for (const auto& p : c.p) {
            const Syndromes s = correctCodeword(sector, p);
            changed = changed || s == Syndromes::corrected;
            stuck = stuck || s == Syndromes::uncorrectable;
        }
        for (const auto& q : c.q) {
            const Syndromes s = correctCodeword(sector, q);
            changed = changed || s == Syndromes::corrected;
            stuck = stuck || s == Syndromes::uncorrectable;
        }
        if (!changed) return !stuck;
    }
    const EccSyndromes syndromes = checkEccParity(sector);
    return syndromes.pGood && syndromes.qGood;
}

SectorRepair repairSector(std::uint8_t* sector, const SectorExpectation& expected, const SectorCheck& check) {
    SectorRepair result;
    std::uint8_t candidate[cdSectorSize];
    // Codes never written, as some image makers leave them: both all zero,
    // or one all zero and the other right. Never when the codes of the
    // other form check: then the mode byte or subheader is what is wrong.
    // Blank codes prove nothing of the form, though (the codes of zeros are
    // zeros): a sector of zeros with blank codes takes the form its header
    // says, unless its track says another.
    const bool codesForm = check.form == SectorForm::mode1 || check.form == SectorForm::form1;
    const bool edcZero = codesForm && allZero(sector + edcAt(check.form), 4);
    const bool parityZero = allZero(sector + parityStart, parityEnd - parityStart);
    const bool trackAgrees = expected.mode == 0 || expected.mode == (check.form == SectorForm::mode1 ? 1 : 2);
    if ((check.problems & sectorDamage) == 0 && codesForm &&
        ((edcZero && parityZero && trackAgrees) ||
         !codesCheckAs(sector, check.form == SectorForm::mode1 ? SectorForm::form1 : SectorForm::mode1))) {
        const bool edcRight = (check.problems & problemEdc) == 0;
        const bool parityRight = (check.problems & (problemEccP | problemEccQ)) == 0;
        if ((edcZero && (parityZero || parityRight)) || (parityZero && edcRight)) {
            std::memcpy(candidate, sector, cdSectorSize);
            writeSectorCodes(candidate, check.form);
            if (checkSector(candidate, expected).problems == 0) {
                std::memcpy(sector, candidate, cdSectorSize);
                result.how = SectorRepair::How::filled;
                return result;
            }
        }
    }
    // Corrected by the parity of either form the track allows: the checks
    // after it, EDC first, tell a right correction from a wrong one.
    for (const SectorForm form : {SectorForm::mode1, SectorForm::form1}) {
        if (form == SectorForm::mode1 && (!expected.hasSyncAndHeader || expected.mode == 2)) continue;
        if (form == SectorForm::form1 && expected.mode == 1) continue;
        std::memcpy(candidate, sector, cdSectorSize);
        if (correctAs(candidate, form, expected)) {
            std::memcpy(sector, candidate, cdSectorSize);
            result.how = SectorRepair::How::corrected;
            return result;
        }
    }
    result.reason = reasonFor(sector, expected, check);
    return result;
}

}  // namespace tollivan
