// Writes the seeds of the decoders' fuzz targets into CORPUS/codec_<name>/:
// streams the reference encoders make of small generated inputs, with the
// bytes each target reads first (see codec_*_fuzz.cpp).
//     tollivan_codec_seeds fuzz/corpus
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/codec/reference_encoders.h"

namespace fs = std::filesystem;
using tollivan::test::Bytes;

namespace {

fs::path root;

void write(const std::string& target, const std::string& name, const Bytes& prefix, const Bytes& stream) {
    const fs::path folder = root / ("codec_" + target);
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    root = argv[1];
    std::mt19937 random(8878);
    Bytes noise(1500);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    Bytes runs;
    while (runs.size() < 3000) runs.insert(runs.end(), 1 + random() % 60, static_cast<std::uint8_t>(random() % 3));
    Bytes text;
    while (text.size() < 2500) {
        static const char* words[] = {"TRACK 01 MODE2/2352\n", "INDEX 01 00:00:00\n", "sector ", "lba "};
        const std::string w = words[random() % 4];
        text.insert(text.end(), w.begin(), w.end());
    }
    const std::pair<const char*, const Bytes*> inputs[] = {{"noise", &noise}, {"runs", &runs}, {"text", &text}};

    for (const auto& [name, input] : inputs) {
        const std::string n = name;
        write("inflate", n + "_stored", {16}, tollivan::test::deflateRaw(*input, 0));
        write("inflate", n + "_fixed", {16}, tollivan::test::deflateRaw(*input, 6, Z_FIXED));
        write("inflate", n + "_dynamic", {16}, tollivan::test::deflateRaw(*input, 9));
        const auto wanted = static_cast<std::uint8_t>(input->size()), wantedHigh = static_cast<std::uint8_t>(input->size() >> 8);
        write("lzma", n + "_lc3_pb2", {(2 * 5 + 0) * 9 + 3, wanted, wantedHigh, 16},
              tollivan::test::lzmaRaw(*input, {3, 0, 2, 1u << 16}));
        write("lzma", n + "_lc0_lp2_pb0", {(0 * 5 + 2) * 9 + 0, wanted, wantedHigh, 12},
              tollivan::test::lzmaRaw(*input, {0, 2, 0, 1u << 12}, 1));
        write("zstd", n + "_level3", {16}, tollivan::test::zstdFrame(*input, {3, false, true, 0, false}));
        write("zstd", n + "_level19_checksum", {16}, tollivan::test::zstdFrame(*input, {19, true, true, 0, false}));
        write("zstd", n + "_streamed", {16}, tollivan::test::zstdFrame(*input, {1, false, false, 0, false}));
    }
    Bytes frames = tollivan::test::zstdSkippable({7, 7}, 3);
    for (const Bytes* input : {&runs, &text}) {
        const Bytes frame = tollivan::test::zstdFrame(*input, {5, true, true, 0, false});
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    write("zstd", "skippable_and_two_frames", {16}, frames);

    // Sound: a tone with noise, silence, a square wave, as CD audio (stereo,
    // 16 bits, blocks of 588 samples) and in other shapes.
    struct Shape {
        const char* name;
        tollivan::test::FlacEncoding encoding;
    };
    const Shape shapes[] = {{"cd", {{2, 16, 44100, 588}, 8}}, {"mono", {{1, 16, 22050, 192}, 0}},
                            {"eight_bit", {{2, 8, 8000, 256}, 5}}};
    for (const Shape& shape : shapes) {
        const unsigned channels = shape.encoding.stream.channels;
        const double top = shape.encoding.stream.bitsPerSample == 8 ? 127 : 32767;
        for (const char* kind : {"tone", "silence", "square"}) {
            std::vector<std::int16_t> pcm;
            const unsigned count = 700;
            for (unsigned i = 0; i < count; ++i) {
                for (unsigned c = 0; c < channels; ++c) {
                    double v = 0;
                    if (std::string(kind) == "tone") v = 0.5 * top * std::sin(i * 0.05 + c) + static_cast<double>(random() % 64) * top / 32767;
                    if (std::string(kind) == "square") v = (i / 40 % 2 ? 0.4 : -0.4) * top;
                    pcm.push_back(static_cast<std::int16_t>(std::lround(v)));
                }
            }
            const unsigned block = shape.encoding.stream.blockSize;
            const Bytes prefix = {static_cast<std::uint8_t>((channels - 1) | (shape.encoding.stream.bitsPerSample == 8 ? 8 : 0)),
                                  static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(block >> 8),
                                  static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
            write("flac", std::string(shape.name) + "_" + kind, prefix, tollivan::test::flacFrames(pcm, shape.encoding));
        }
    }
    return 0;
}
