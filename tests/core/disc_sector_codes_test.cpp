// EDC and ECC of CD sectors, checked against the documents' own values and
// against a syndrome computation written here from ECMA-130 Annex A (the
// field, the codeword positions and the check matrices), not from the encoder.
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/disc/sector_codes.h"
#include "core/disc/sector_correction.h"

namespace tollivan {
namespace {

// Multiplication in GF(2^8) modulo x^8+x^4+x^3+x^2+1, bit by bit.
std::uint8_t gfTimes(std::uint8_t a, std::uint8_t b) {
    unsigned product = 0, x = a;
    for (unsigned bits = b; bits != 0; bits >>= 1) {
        if (bits & 1) product ^= x;
        x <<= 1;
        if (x & 0x100) x ^= 0x11D;
    }
    return static_cast<std::uint8_t>(product);
}

std::uint8_t alphaPower(unsigned power) {
    std::uint8_t value = 1;
    while (power-- > 0) value = gfTimes(value, 2);
    return value;
}

// Both syndromes of a codeword: sum of v_i and sum of alpha^(n-1-i) v_i.
bool zeroSyndromes(const std::vector<std::uint8_t>& codeword) {
    std::uint8_t s0 = 0, s1 = 0;
    const unsigned n = static_cast<unsigned>(codeword.size());
    for (unsigned i = 0; i < n; ++i) {
        s0 ^= codeword[i];
        s1 ^= gfTimes(alphaPower(n - 1 - i), codeword[i]);
    }
    return s0 == 0 && s1 == 0;
}

// Word w of the ECC area, byte `half` of it.
std::uint8_t eccByte(const std::uint8_t* sector, unsigned word, unsigned half) { return sector[12 + 2 * word + half]; }

// Every P codeword (Np + 43*Mp) and every Q codeword ((44*Mq + 43*Nq) mod
// 1118, then 1118+Nq and 1144+Nq) of both byte planes; counts the bad ones.
int badCodewords(const std::uint8_t* sector) {
    int bad = 0;
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned np = 0; np < 43; ++np) {
            std::vector<std::uint8_t> p;
            for (unsigned mp = 0; mp < 26; ++mp) p.push_back(eccByte(sector, np + 43 * mp, half));
            bad += !zeroSyndromes(p);
        }
        for (unsigned nq = 0; nq < 26; ++nq) {
            std::vector<std::uint8_t> q;
            for (unsigned mq = 0; mq < 43; ++mq) q.push_back(eccByte(sector, (44 * mq + 43 * nq) % 1118, half));
            q.push_back(eccByte(sector, 1118 + nq, half));
            q.push_back(eccByte(sector, 1144 + nq, half));
            bad += !zeroSyndromes(q);
        }
    }
    return bad;
}

using Sector = std::array<std::uint8_t, cdSectorSize>;

// A sector at `lba` with sync, header and random user data; mode 2 gets a
// subheader with `submode`.
Sector makeSector(int mode, std::uint8_t submode, std::int64_t lba, unsigned seed) {
    Sector s{};
    std::mt19937 random(seed);
    for (auto& b : s) b = static_cast<std::uint8_t>(random());
    const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(s.data(), sync, 12);
    const std::int64_t frames = lba + 150;
    auto bcd = [](std::int64_t v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); };
    s[12] = bcd(frames / 4500);
    s[13] = bcd(frames / 75 % 60);
    s[14] = bcd(frames % 75);
    s[15] = static_cast<std::uint8_t>(mode);
    if (mode == 1) std::memset(s.data() + 0x814, 0, 8);
    if (mode == 2) {
        const std::uint8_t sub[4] = {1, 2, submode, 0};
        std::memcpy(s.data() + 16, sub, 4);
        std::memcpy(s.data() + 20, sub, 4);
    }
    return s;
}

TEST(DiscSectorCodes, EdcIsTheCrcOfTheDocuments) {
    const std::string check = "123456789";
    EXPECT_EQ(cdEdc(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x6EC2EDC4u);
    // Split anywhere, the same value.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(cdEdc(bytes + 3, 6, cdEdc(bytes, 3)), 0x6EC2EDC4u);

    // An empty Form 2 sector: subheader 00 00 20 00 twice, zero data; its EDC
    // is stored as 3F 13 B0 BE.
    Sector s{};
    s[15] = 2;
    s[18] = s[22] = 0x20;
    s[0x92C] = 1;  // not "no EDC"
    writeSectorCodes(s.data(), SectorForm::form2);
    EXPECT_EQ((std::vector<std::uint8_t>(s.begin() + 0x92C, s.end() - 0)), (std::vector<std::uint8_t>{0x3F, 0x13, 0xB0, 0xBE}));
}

TEST(DiscSectorCodes, ParityGivesZeroSyndromesInEveryCodeword) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        Sector mode1 = makeSector(1, 0, 100 + seed, seed);
        ASSERT_GT(badCodewords(mode1.data()), 0);  // random parity is wrong
        writeSectorCodes(mode1.data(), SectorForm::mode1);
        EXPECT_EQ(badCodewords(mode1.data()), 0);

        // Form 1: the parity is of the sector with a zero header, so it stays
        // right wherever the sector is.
        Sector form1 = makeSector(2, 0x08, 100 + seed, seed);
        writeSectorCodes(form1.data(), SectorForm::form1);
        Sector zeroHeader = form1;
        std::memset(zeroHeader.data() + 12, 0, 4);
        EXPECT_EQ(badCodewords(zeroHeader.data()), 0);
        EXPECT_GT(badCodewords(form1.data()), 0);
        EXPECT_EQ(checkSector(form1.data(), {100 + seed, 2, true}).problems, 0u);
    }
}

struct Damage {
    const char* name;
    int mode;
    std::uint8_t submode;
    std::size_t byte;  // flipped
    unsigned expected;
};

class DiscSectorDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(DiscSectorDamage, IsNamed) {
    const Damage& d = GetParam();
    Sector s = makeSector(d.mode, d.submode, 500, 7);
    const SectorForm form = d.mode == 1 ? SectorForm::mode1 : (d.submode & 0x20) ? SectorForm::form2 : SectorForm::form1;
    writeSectorCodes(s.data(), form);
    ASSERT_EQ(checkSector(s.data(), {500, d.mode, true}).problems, 0u);
    s[d.byte] ^= 0x40;
    const SectorCheck check = checkSector(s.data(), {500, d.mode, true});
    EXPECT_EQ(sectorProblemNames(check.problems), sectorProblemNames(d.expected));
    if ((d.expected & sectorDamage) == 0) {
        writeSectorCodes(s.data(), check.form);  // repairable: codes only
        EXPECT_EQ(checkSector(s.data(), {500, d.mode, true}).problems, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiscSectorDamage,
    ::testing::Values(Damage{"m1_data", 1, 0, 0x20, problemEdc | problemEccP | problemEccQ},
                      Damage{"m1_p", 1, 0, 0x830, problemEccP | problemEccQ},
                      Damage{"m1_q", 1, 0, 0x900, problemEccQ},
                      Damage{"m1_edc", 1, 0, 0x811, problemEdc | problemEccP | problemEccQ},
                      Damage{"f1_data", 2, 0x08, 0x400, problemEdc | problemEccP | problemEccQ},
                      Damage{"f1_header", 2, 0x08, 14, problemHeader},
                      Damage{"f1_sync", 2, 0x08, 3, problemSync},
                      Damage{"f1_subheader_copy", 2, 0x08, 21, problemSubheader | problemEdc | problemEccP | problemEccQ},
                      Damage{"f1_mode", 2, 0x08, 15, problemMode},
                      Damage{"f2_data", 2, 0x20, 0x900, problemEdc},
                      Damage{"f2_edc", 2, 0x20, 0x92C, problemEdc}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Repair of a damaged sector: put back exactly as it was when its P and Q
// parity can (ECMA-130, Annex A: one wrong byte in a codeword, P and Q in
// turn), filled in when its codes were never written, else left untouched.
struct RepairCase {
    const char* name;
    int mode;
    std::uint8_t submode;
    int trackMode;  // 0: a bare image, either mode
    std::vector<std::pair<std::size_t, std::uint8_t>> flips;  // byte, xor
    bool zeroCodes;
    SectorRepair::How how;
    const char* reason;  // part of it, when left damaged
};

class DiscSectorRepair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(DiscSectorRepair, PutsBackTheOriginalOrLeavesTheSector) {
    const RepairCase& c = GetParam();
    Sector original = makeSector(c.mode, c.submode, 300, 9);
    const SectorForm form = c.mode == 1 ? SectorForm::mode1 : (c.submode & 0x20) ? SectorForm::form2 : SectorForm::form1;
    writeSectorCodes(original.data(), form);
    Sector damaged = original;
    if (c.zeroCodes) {
        std::memset(damaged.data() + (c.mode == 1 ? 0x810 : 0x818), 0, 4);
        std::memset(damaged.data() + 0x81C, 0, 0x930 - 0x81C);
    }
    for (const auto& [byte, mask] : c.flips) damaged[byte] ^= mask;
    const SectorExpectation expected{300, c.trackMode, true};
    const SectorCheck check = checkSector(damaged.data(), expected);
    ASSERT_NE(check.problems, 0u);
    Sector sector = damaged;
    const SectorRepair repair = repairSector(sector.data(), expected, check);
    EXPECT_EQ(static_cast<int>(repair.how), static_cast<int>(c.how)) << repair.reason;
    if (c.how == SectorRepair::How::none) {
        EXPECT_TRUE(sector == damaged);
        EXPECT_NE(repair.reason.find(c.reason), std::string::npos) << repair.reason;
    } else {
        EXPECT_TRUE(sector == original);
    }
}

constexpr auto corrected = SectorRepair::How::corrected;
constexpr auto filled = SectorRepair::How::filled;
constexpr auto left = SectorRepair::How::none;

std::vector<std::pair<std::size_t, std::uint8_t>> run(std::size_t from, std::size_t count) {
    std::vector<std::pair<std::size_t, std::uint8_t>> flips;
    for (std::size_t i = 0; i < count; ++i) flips.push_back({from + i, static_cast<std::uint8_t>(0x11 + i)});
    return flips;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiscSectorRepair,
    ::testing::Values(
        RepairCase{"m1_data", 1, 0, 1, {{0x20, 0x01}}, false, corrected, ""},
        RepairCase{"m1_data_three_places", 1, 0, 1, {{0x20, 0xFF}, {0x500, 0x80}, {0x80F, 0x42}}, false, corrected, ""},
        RepairCase{"m1_header_minute", 1, 0, 1, {{13, 0x10}}, false, corrected, ""},
        RepairCase{"m1_mode_byte_bare", 1, 0, 0, {{15, 0x03}}, false, corrected, ""},
        RepairCase{"m1_edc", 1, 0, 1, {{0x811, 0x20}}, false, corrected, ""},
        RepairCase{"m1_p_and_q", 1, 0, 1, {{0x830, 0x04}, {0x900, 0x08}}, false, corrected, ""},
        RepairCase{"m1_zero_codes", 1, 0, 1, {}, true, filled, ""},
        RepairCase{"f1_data", 2, 0x08, 2, {{0x400, 0x40}}, false, corrected, ""},
        RepairCase{"f1_burst_of_24", 2, 0x08, 2, run(0x300, 24), false, corrected, ""},
        RepairCase{"f1_subheader_copy", 2, 0x08, 2, {{21, 0x01}}, false, corrected, ""},
        RepairCase{"f1_submode_says_form2", 2, 0x08, 0, {{18, 0x20}}, false, corrected, ""},
        RepairCase{"f1_zero_codes", 2, 0x08, 2, {}, true, filled, ""},
        RepairCase{"f1_too_much", 2, 0x08, 2, run(0x200, 600), false, left, "more damage than its ECC can correct"},
        RepairCase{"f1_zero_codes_and_subheader", 2, 0x08, 2, {{21, 0x01}}, true, left, "more damage"},
        RepairCase{"f1_header", 2, 0x08, 2, {{14, 0x01}}, false, left, "do not cover the header"},
        RepairCase{"f1_sync", 2, 0x08, 2, {{3, 0x01}}, false, left, "its sync is damaged"},
        RepairCase{"f1_mode_byte_in_mode2_track", 2, 0x08, 2, {{15, 0x03}}, false, left,
                   "mode byte is 0x01 in a Mode 2 track, but its codes check as Mode 2 Form 1"},
        RepairCase{"f1_mode_byte_bare", 2, 0x08, 0, {{15, 0x03}}, false, left,
                   "mode byte says Mode 1, but its codes check as Mode 2 Form 1"},
        RepairCase{"f2_data", 2, 0x20, 2, {{0x900, 0x01}}, false, left, "Form 2 sector has an EDC alone"}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

// A sector of zeros whose codes were never written: the codes of zeros as
// Form 1 are zeros too, so they tell nothing of the form. Filled as the Mode 1
// its mode byte says (as an image builder that leaves codes out makes every
// sector of a MODE1 track), in a MODE1 track or a bare image; left in a
// Mode 2 track, which says otherwise.
// ECMA-130 14.2: LBA 0 is 00:02:00; the first and last addresses an MSF can
// name, and one past them left zeros.
TEST(DiscSectorCodes, SyncAndHeaderNameTheSectorInBcd) {
    struct Case {
        std::int64_t lba;
        std::uint8_t mode;
        std::array<std::uint8_t, 4> header;
    };
    const Case cases[] = {{0, 2, {0x00, 0x02, 0x00, 2}},      {-150, 1, {0x00, 0x00, 0x00, 1}},
                          {16, 2, {0x00, 0x02, 0x16, 2}},     {4350, 1, {0x01, 0x00, 0x00, 1}},
                          {449849, 2, {0x99, 0x59, 0x74, 2}}, {449850, 2, {0x00, 0x00, 0x00, 2}},
                          {-151, 2, {0x00, 0x00, 0x00, 2}}};
    const std::uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (const Case& c : cases) {
        std::uint8_t sector[cdSectorSize];
        std::memset(sector, 0x5A, sizeof sector);
        writeSyncAndHeader(sector, c.lba, c.mode);
        EXPECT_EQ(std::memcmp(sector, sync, 12), 0) << c.lba;
        EXPECT_EQ((std::array<std::uint8_t, 4>{sector[12], sector[13], sector[14], sector[15]}), c.header) << c.lba;
        EXPECT_EQ(sector[16], 0x5A) << c.lba;  // nothing after the header
    }
}

TEST(DiscSectorCodes, BlankCodesOfZerosTakeTheFormTheHeaderSays) {
    Sector original = makeSector(1, 0, 300, 9);
    std::memset(original.data() + 16, 0, cdSectorSize - 16);
    Sector blank = original;
    writeSectorCodes(original.data(), SectorForm::mode1);
    for (const int trackMode : {1, 0, 2}) {
        const SectorExpectation expected{300, trackMode, true};
        Sector sector = blank;
        const SectorRepair repair = repairSector(sector.data(), expected, checkSector(sector.data(), expected));
        if (trackMode != 2) {
            EXPECT_EQ(static_cast<int>(repair.how), static_cast<int>(SectorRepair::How::filled)) << repair.reason;
            EXPECT_TRUE(sector == original) << "track mode " << trackMode;
        } else {
            EXPECT_EQ(static_cast<int>(repair.how), static_cast<int>(SectorRepair::How::none));
            EXPECT_TRUE(sector == blank);
        }
    }
}

TEST(DiscSectorCodes, Form2WithoutEdcIsNotBad) {
    Sector s = makeSector(2, 0x20, 30, 3);
    std::memset(s.data() + 0x92C, 0, 4);
    EXPECT_EQ(checkSector(s.data(), {30, 2, true}).problems, 0u);
    writeSectorCodes(s.data(), SectorForm::form2);
    EXPECT_EQ(s[0x92C] | s[0x92D] | s[0x92E] | s[0x92F], 0);  // "no EDC" stays so
}

}  // namespace
}  // namespace tollivan

namespace tollivan {
namespace {

// The CRC a bit at a time, as ECMA-130 14.3 defines it (reflected P(x)).
std::uint32_t edcBitwise(const std::uint8_t* bytes, std::size_t size, std::uint32_t edc) {
    for (std::size_t i = 0; i < size; ++i) {
        edc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) edc = (edc >> 1) ^ (0xD8018001u & (0u - (edc & 1)));
    }
    return edc;
}

// The fast paths (carry-less multiplication, slices of eight) against the
// bitwise CRC: every length to 200 and the sectors' own, any alignment and start.
TEST(DiscSectorCodes, EdcMatchesTheBitwiseCrc) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> bytes(70000 + 16);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 200; ++n) sizes.push_back(n);
    for (std::size_t n : {0x808u, 0x810u, 0x91Cu, 65536u, 70000u}) sizes.push_back(n);
    for (std::size_t n : sizes) {
        const std::size_t at = random() % 16;
        const std::uint32_t start = n % 3 == 0 ? 0u : static_cast<std::uint32_t>(random());
        const std::uint32_t expected = edcBitwise(bytes.data() + at, n, start);
        EXPECT_EQ(cdEdc(bytes.data() + at, n, start), expected) << n;
        EXPECT_EQ(cdEdcTable(bytes.data() + at, n, start), expected) << n;
    }
}

// P and Q syndromes, each separately, written as in badCodewords.
bool pCodewordsGood(const std::uint8_t* sector) {
    for (unsigned half = 0; half < 2; ++half)
        for (unsigned np = 0; np < 43; ++np) {
            std::vector<std::uint8_t> p;
            for (unsigned mp = 0; mp < 26; ++mp) p.push_back(eccByte(sector, np + 43 * mp, half));
            if (!zeroSyndromes(p)) return false;
        }
    return true;
}

bool qCodewordsGood(const std::uint8_t* sector) {
    for (unsigned half = 0; half < 2; ++half)
        for (unsigned nq = 0; nq < 26; ++nq) {
            std::vector<std::uint8_t> q;
            for (unsigned mq = 0; mq < 43; ++mq) q.push_back(eccByte(sector, (44 * mq + 43 * nq) % 1118, half));
            q.push_back(eccByte(sector, 1118 + nq, half));
            q.push_back(eccByte(sector, 1144 + nq, half));
            if (!zeroSyndromes(q)) return false;
        }
    return true;
}

// The vector check and the scalar one against the syndromes, on good sectors
// with one byte changed anywhere from 00Ch on (or none), Mode 1 and Form 1.
TEST(DiscSectorCodes, ParityChecksAgreeWithTheSyndromes) {
    std::mt19937 random(5);
    for (int round = 0; round < 1000; ++round) {
        const bool form1 = round % 2 == 1;
        Sector s = makeSector(form1 ? 2 : 1, 0x08, round, static_cast<unsigned>(round));
        writeSectorCodes(s.data(), form1 ? SectorForm::form1 : SectorForm::mode1);
        if (round % 10 != 0) s[12 + random() % (cdSectorSize - 12)] ^= static_cast<std::uint8_t>(1 + random() % 255);
        if (round % 7 == 0) s[12 + random() % (cdSectorSize - 12)] ^= static_cast<std::uint8_t>(1 + random() % 255);
        Sector asChecked = s;
        if (form1) std::memset(asChecked.data() + 12, 0, 4);
        const bool pGood = pCodewordsGood(asChecked.data()), qGood = qCodewordsGood(asChecked.data());
        const EccSyndromes fast = checkEccParity(asChecked.data()), scalar = checkEccParityScalar(asChecked.data());
        ASSERT_EQ(fast.pGood, pGood) << round;
        ASSERT_EQ(fast.qGood, qGood) << round;
        ASSERT_EQ(scalar.pGood, pGood) << round;
        ASSERT_EQ(scalar.qGood, qGood) << round;
        // checkSector takes the header as zeros itself.
        const unsigned problems = checkSector(s.data(), {round, form1 ? 2 : 1, true}).problems;
        if ((problems & sectorDamage) == 0) {
            ASSERT_EQ((problems & problemEccP) == 0, pGood) << round;
            ASSERT_EQ((problems & problemEccQ) == 0, qGood) << round;
        }
    }
}

}  // namespace
}  // namespace tollivan
