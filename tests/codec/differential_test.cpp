// The project's own decoders against the system's libraries, on streams the
// libraries' encoders make here: both give the same bytes and take the same
// input, and on damaged streams both refuse or both agree.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "codecs/own/own_decoders.h"
#include "codecs/system/system_decoders.h"
#include "tests/codec/reference_encoders.h"

namespace tollivan::test {
namespace {

// Checks the project's own inflate, LZMA, FLAC and Zstandard decoders against the system library
// decoders, on streams made by reference encoders under several settings. inputs() builds six
// fixed byte sequences from a seeded generator, and samples() makes PCM audio. Each test first
// requires the own decoder to give back the exact input and report the stream's length as
// consumed, then requires both decoders to agree through expectSame. It also compares them on
// output limits below or above the true size, and through damaged() on corrupted copies of some
// streams. The two decoder objects are stateless constants shared by every test.
const OwnDecoders own;
const SystemDecoders system;

// One named test input; the name starts each failure message.
struct Input {
    std::string name;
    Bytes bytes;
};

// Random bytes, runs, text-like words, and sectors of a disc: a sync pattern,
// a header that counts, data that repeats with changes.
std::vector<Input> inputs() {
    // A fixed seed, so every run builds the same inputs and the same failures repeat.
    std::mt19937 random(26);
    std::vector<Input> all;
    // The empty input has no damaged copies and is skipped by the LZMA test.
    all.push_back({"empty", {}});
    all.push_back({"one byte", {0x42}});
    Bytes noise(70000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    all.push_back({"random", noise});
    Bytes runs;
    while (runs.size() < 150000) runs.insert(runs.end(), 1 + random() % 300, static_cast<std::uint8_t>(random() % 4));
    all.push_back({"runs", runs});
    static const char* words[] = {"lba ", "sector ", "track ", "index ", "00:02:00 ", "MODE2/2352 ", "\n", "FILE "};
    Bytes text;
    // Whole words are appended until the size reaches 90000, so the length depends on the last
    // word.
    while (text.size() < 90000) {
        const char* w = words[random() % 8];
        text.insert(text.end(), w, w + std::char_traits<char>::length(w));
    }
    all.push_back({"text", text});
    Bytes sectors;
    // Forty sectors of 12 + 4 + 2336 = 2352 bytes each, 94080 bytes in all.
    for (unsigned lba = 0; lba < 40; ++lba) {
        static const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        sectors.insert(sectors.end(), sync, sync + 12);
        // The header bytes are lba / 75 and lba % 75, then 2 and 0; for example, lba 39 gives 0,
        // 39, 2, 0.
        sectors.insert(sectors.end(), {static_cast<std::uint8_t>(lba / 75), static_cast<std::uint8_t>(lba % 75), 2, 0});
        for (unsigned i = 0; i < 2336; ++i)
            sectors.push_back(static_cast<std::uint8_t>(i % 2048 < 512 ? (i * 7 + lba) & 0xFF : random() % 3 == 0 ? random() : 0));
    }
    all.push_back({"sectors", sectors});
    return all;
}

void expectSame(const Decoded& mine, const Decoded& theirs, const std::string& what) {
    // Both must succeed or both must fail; the error texts are only printed, never compared. A
    // fatal assertion here returns from expectSame alone, so the caller goes on to its next check.
    ASSERT_EQ(static_cast<bool>(mine), static_cast<bool>(theirs))
        << what << ": own says \"" << mine.error << "\", system \"" << theirs.error << '"';
    // Bytes and consumed counts are only compared when both decoders succeed.
    if (mine && theirs) {
        EXPECT_TRUE(mine.bytes == theirs.bytes) << what << ": different bytes";
        EXPECT_EQ(mine.consumed, theirs.consumed) << what;
    }
}

// Bit flips, overwritten bytes and cuts of a good stream.
void damaged(const Bytes& good, unsigned seed, const std::function<void(const Bytes&, const std::string&)>& check) {
    // An empty stream has nothing to damage, so check is never called.
    if (good.empty()) return;
    std::mt19937 random(seed);
    // Twelve rounds with three variants each, so 36 calls for every stream; the seed makes the
    // damage the same on every run.
    for (int i = 0; i < 12; ++i) {
        Bytes bad = good;
        const std::size_t at = random() % bad.size();
        bad[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        check(bad, "bit flip at " + std::to_string(at));
        bad = good;
        // The random value may equal the byte it replaces, leaving the stream intact; both
        // decoders must still agree.
        bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
        check(bad, "byte overwritten");
        // The cut length is random() % size, which is 0 to size - 1, so every cut is shorter than
        // the stream and may be empty.
        check(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(random() % good.size())), "cut");
    }
}

TEST(Differential, Inflate) {
    // Bytes placed after the raw deflate stream; a decoder that stops at the end of the final
    // block still reports consumed as the stream's own length.
    const Bytes trailer = {0xDE, 0xAD, 0xBE, 0xEF};
    for (const Input& input : inputs()) {
        struct Setting {
            int level;
            int strategy;
            int windowBits;
        };
        // Levels 0 to 9, windows of 2^9 and 2^12 as well as 2^15, and zlib's strategies; level 0
        // stores the input without compression.
        for (const Setting s : {Setting{0, Z_DEFAULT_STRATEGY, 15}, Setting{1, Z_DEFAULT_STRATEGY, 15},
                                Setting{6, Z_DEFAULT_STRATEGY, 15}, Setting{9, Z_DEFAULT_STRATEGY, 15},
                                Setting{9, Z_DEFAULT_STRATEGY, 9}, Setting{6, Z_FIXED, 15},
                                Setting{6, Z_HUFFMAN_ONLY, 15}, Setting{6, Z_RLE, 15}, Setting{3, Z_FILTERED, 12}}) {
            const std::string what = input.name + " level " + std::to_string(s.level) + " strategy " +
                                     std::to_string(s.strategy) + " window " + std::to_string(s.windowBits);
            Bytes stream = deflateRaw(input.bytes, s.level, s.strategy, s.windowBits);
            const std::size_t length = stream.size();
            stream.insert(stream.end(), trailer.begin(), trailer.end());
            // The 1 MiB output limit is above every input's size, the largest being runs at under
            // 150300 bytes.
            const Decoded mine = own.inflate(span(stream), 1u << 20);
            ASSERT_TRUE(mine) << what << ": " << mine.error;
            EXPECT_TRUE(mine.bytes == input.bytes) << what;
            EXPECT_EQ(mine.consumed, length) << what;
            expectSame(mine, system.inflate(span(stream), 1u << 20), what);
            if (!input.bytes.empty()) {
                // A limit one byte short of the output; which way each decoder handles it is not
                // fixed here, only that both handle it the same way.
                expectSame(own.inflate(span(stream), input.bytes.size() - 1),
                           system.inflate(span(stream), input.bytes.size() - 1), what + " over the limit");
            }
            if (s.level == 6 || s.level == 0) {
                // Only the level 0 and level 6 streams are damaged, without the trailer, and the
                // level also seeds the damage.
                damaged(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length)), s.level,
                        [&](const Bytes& bad, const std::string& how) {
                            expectSame(own.inflate(span(bad), 1u << 20), system.inflate(span(bad), 1u << 20),
                                       what + " " + how);
                        });
            }
        }
    }
}

TEST(Differential, Lzma) {
    for (const Input& input : inputs()) {
        if (input.bytes.empty()) continue;
        // Each setting gives lc, lp, pb and the dictionary size, ranging from 4096 bytes to 1 MiB.
        for (const LzmaProperties p : {LzmaProperties{3, 0, 2, 1u << 16}, LzmaProperties{0, 2, 0, 1u << 20},
                                       LzmaProperties{4, 0, 4, 4096}, LzmaProperties{1, 3, 1, 100000},
                                       LzmaProperties{0, 0, 0, 1u << 12}}) {
            const std::string what = input.name + " lc " + std::to_string(p.literalContextBits) + " lp " +
                                     std::to_string(p.literalPositionBits) + " pb " + std::to_string(p.positionBits);
            const Bytes stream = lzmaRaw(input.bytes, p, p.literalContextBits == 3 ? 9 : 1);
            // The third argument is the number of bytes to decode, here the exact size of the
            // input.
            const Decoded mine = own.lzma(span(stream), p, input.bytes.size());
            ASSERT_TRUE(mine) << what << ": " << mine.error;
            EXPECT_TRUE(mine.bytes == input.bytes) << what;
            expectSame(mine, system.lzma(span(stream), p, input.bytes.size()), what);
            // Fewer bytes than the stream holds; more than it holds.
            expectSame(own.lzma(span(stream), p, input.bytes.size() / 3),
                       system.lzma(span(stream), p, input.bytes.size() / 3), what + " a third");
            expectSame(own.lzma(span(stream), p, input.bytes.size() + 1),
                       system.lzma(span(stream), p, input.bytes.size() + 1), what + " one more");
            // Only the lc 3 setting's streams are damaged.
            if (p.literalContextBits == 3) {
                damaged(stream, 3, [&](const Bytes& bad, const std::string& how) {
                    expectSame(own.lzma(span(bad), p, input.bytes.size()), system.lzma(span(bad), p, input.bytes.size()),
                               what + " " + how);
                });
            }
        }
    }
}

std::vector<std::int16_t> samples(const std::string& kind, std::size_t count, unsigned channels, unsigned bits) {
    // Seeded by the length of the kind's name, so "music" and "noise" draw the same sequence, and
    // so do "silence" and "shifted".
    std::mt19937 random(static_cast<unsigned>(kind.size()));
    std::normal_distribution<double> noise(0.0, kind == "noise" ? 20000.0 : 200.0);
    // The largest positive sample: 32767 for 16 bits, 2047 for 12 and 127 for 8.
    const double top = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            double v = 0;
            // A sine wave at 0.6 of full scale whose frequency rises a little with each channel,
            // plus noise scaled from a 16-bit deviation down to the sample width.
            if (kind == "music") v = 0.6 * top * std::sin(static_cast<double>(i) * (0.013 + 0.002 * c)) + noise(random) * top / 32767;
            if (kind == "noise") v = noise(random) * top / 32767;
            // A square wave of period 100 samples at half scale, with 7 added on every channel but
            // the first, so the channels differ.
            if (kind == "square") v = ((i / 50) % 2 ? 0.5 : -0.5) * top + (c ? 7 : 0);
            if (kind == "silence") v = 0;
            // Rounded to multiples of 16, so the low four bits are always zero.
            if (kind == "shifted") v = std::round(0.3 * top * std::sin(static_cast<double>(i) * 0.02) / 16) * 16;
            // Samples are interleaved, one per channel for each index, and clamped to the signed
            // range of the bit width, for example -128 to 127 at 8 bits.
            out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -top - 1, top))));
        }
    }
    return out;
}

TEST(Differential, Flac) {
    struct Setting {
        FlacEncoding encoding;
        std::size_t count;
    };
    // Each entry gives the channels, bits per sample, sample rate, block size and encoder level,
    // then the count of samples per channel; 588 * 9 is 5292, nine blocks of 588.
    const Setting settings[] = {
        {{{2, 16, 44100, 588}, 8}, 588 * 9},  // CD audio as a CHD hunk holds it
        {{{2, 16, 44100, 4096}, 5}, 10000},   {{{2, 16, 44100, 1152}, 0}, 5000}, {{{1, 16, 22050, 192}, 3}, 2000},
        {{{2, 16, 44100, 2304}, 2}, 7000},    {{{1, 8, 8000, 576}, 6}, 3000},    {{{4, 12, 48000, 256}, 7}, 1500},
    };
    for (const Setting& s : settings) {
        for (const char* kind : {"music", "noise", "square", "silence", "shifted"}) {
            const FlacStream& stream = s.encoding.stream;
            const std::string what = std::string(kind) + " block " + std::to_string(stream.blockSize) + " level " +
                                     std::to_string(s.encoding.level) + " channels " + std::to_string(stream.channels);
            const auto pcm = samples(kind, s.count, stream.channels, stream.bitsPerSample);
            const Bytes frames = flacFrames(pcm, s.encoding);
            // count is passed as the number of samples to decode; with count / 2, both decoders
            // must agree on a partial read.
            const Decoded mine = own.flac(span(frames), stream, s.count);
            ASSERT_TRUE(mine) << what << ": " << mine.error;
            // The expected bytes are the PCM samples written low byte first.
            EXPECT_TRUE(mine.bytes == littleEndian(pcm)) << what;
            EXPECT_EQ(mine.consumed, frames.size()) << what;
            expectSame(mine, system.flac(span(frames), stream, s.count), what);
            expectSame(own.flac(span(frames), stream, s.count / 2), system.flac(span(frames), stream, s.count / 2),
                       what + " half");
            // Only the music frames are damaged, with seed 5.
            if (std::string(kind) == "music") {
                damaged(frames, 5, [&](const Bytes& bad, const std::string& how) {
                    expectSame(own.flac(span(bad), stream, s.count), system.flac(span(bad), stream, s.count), what + " " + how);
                });
            }
        }
    }
}

TEST(Differential, Zstd) {
    // Levels from -5 to 22, with or without a checksum, the content size in the header, and long
    // matches; only one setting sets the fourth field, to 17.
    const ZstdEncoding settings[] = {
        {1, false, true, 0, false}, {3, true, true, 0, false},  {9, false, false, 0, false},
        {19, true, true, 0, false}, {-5, false, true, 0, false}, {12, true, true, 17, true},
        {22, false, true, 0, false},
    };
    const auto all = inputs();
    for (const Input& input : all) {
        for (const ZstdEncoding& e : settings) {
            const std::string what = input.name + " level " + std::to_string(e.level) + (e.checksum ? " checksum" : "") +
                                     (e.contentSize ? "" : " streamed") + (e.longMatches ? " long" : "");
            const Bytes stream = zstdFrame(input.bytes, e);
            const Decoded mine = own.zstd(span(stream), 1u << 20);
            ASSERT_TRUE(mine) << what << ": " << mine.error;
            EXPECT_TRUE(mine.bytes == input.bytes) << what;
            EXPECT_EQ(mine.consumed, stream.size()) << what;
            expectSame(mine, system.zstd(span(stream), 1u << 20), what);
            // Skipped for the empty and one-byte inputs, where a limit of size - 1 would be zero
            // or negative.
            if (input.bytes.size() > 1)
                expectSame(own.zstd(span(stream), input.bytes.size() - 1), system.zstd(span(stream), input.bytes.size() - 1),
                           what + " over the limit");
            // Only the level 3 and level 19 streams are damaged.
            if (e.level == 3 || e.level == 19) {
                damaged(stream, 7, [&](const Bytes& bad, const std::string& how) {
                    const Decoded a = own.zstd(span(bad), 1u << 20);
                    const Decoded b = system.zstd(span(bad), 1u << 20);
                    expectSame(a, b, what + " " + how);
                });
            }
        }
    }
    // Frames one after another, with skippable frames among them.
    Bytes joined = zstdSkippable({1, 2, 3}, 0);
    Bytes expected;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Frame i uses level i + 1, a checksum on even i, and the content size unless i is a
        // multiple of 3; its skippable frame holds i * 5 bytes of 0xEE.
        const Bytes frame = zstdFrame(all[i].bytes, {static_cast<int>(i) + 1, i % 2 == 0, i % 3 != 0, 0, false});
        joined.insert(joined.end(), frame.begin(), frame.end());
        expected.insert(expected.end(), all[i].bytes.begin(), all[i].bytes.end());
        const Bytes skip = zstdSkippable(Bytes(i * 5, 0xEE), static_cast<unsigned>(i));
        joined.insert(joined.end(), skip.begin(), skip.end());
    }
    // The output must be every input's bytes in order, with the skippable frames adding nothing.
    const Decoded mine = own.zstd(span(joined), 1u << 20);
    ASSERT_TRUE(mine) << mine.error;
    EXPECT_TRUE(mine.bytes == expected);
    expectSame(mine, system.zstd(span(joined), 1u << 20), "frames one after another");
    // A stream that is only one empty skippable frame, with an output limit of 10.
    expectSame(own.zstd(span(zstdSkippable({}, 15)), 10), system.zstd(span(zstdSkippable({}, 15)), 10), "skippable only");
    Bytes garbage = joined;
    // A single zero byte after the last frame, too short to be a frame; only agreement is
    // required.
    garbage.push_back(0);
    expectSame(own.zstd(span(garbage), 1u << 20), system.zstd(span(garbage), 1u << 20), "a byte after the frames");
}

}  // namespace
}  // namespace tollivan::test
