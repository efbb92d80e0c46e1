// Writes tests/codec/own_vectors.inc: streams of the reference encoders
// (zlib, liblzma, libFLAC, libzstd) of the inputs of vector_inputs.h, for the
// own decoders' tests on the systems that have no such library (Windows,
// WebAssembly).   make_own_vectors > tests/codec/own_vectors.inc
#include <cstdio>

#include "tests/codec/reference_encoders.h"
#include "tests/codec/vector_inputs.h"

using namespace tollivan;
using namespace tollivan::test;

namespace {

void vector(const char* codec, unsigned kind, std::size_t size, const std::vector<unsigned>& parameters, const Bytes& stream) {
    std::printf("{\"%s\", %u, %zu, {", codec, kind, size);
    for (std::size_t i = 0; i < parameters.size(); ++i) std::printf("%s%u", i ? ", " : "", parameters[i]);
    std::printf("},\n \"");
    for (std::size_t i = 0; i < stream.size(); ++i) {
        std::printf("%02x", stream[i]);
        if (i % 60 == 59 && i + 1 < stream.size()) std::printf("\"\n \"");
    }
    std::printf("\"},\n");
}

}  // namespace

int main() {
    std::printf("// Written by make_own_vectors.cpp: {codec, input kind, size, parameters, stream}.\n");
    const std::size_t sizes[3] = {400, 4000, 4000};
    for (unsigned kind = 0; kind < 3; ++kind) {
        const Bytes input = vectorInput(kind, sizes[kind]);
        vector("inflate", kind, input.size(), {}, deflateRaw(input, 0));
        vector("inflate", kind, input.size(), {}, deflateRaw(input, 6, Z_FIXED));
        vector("inflate", kind, input.size(), {}, deflateRaw(input, 9));
        vector("lzma", kind, input.size(), {3, 0, 2, 1u << 16}, lzmaRaw(input, {3, 0, 2, 1u << 16}));
        vector("lzma", kind, input.size(), {0, 2, 1, 4096}, lzmaRaw(input, {0, 2, 1, 4096}, 1));
        vector("zstd", kind, input.size(), {}, zstdFrame(input, {3, true, true, 0, false}));
        vector("zstd", kind, input.size(), {}, zstdFrame(input, {19, false, false, 0, false}));
        vector("zstd", kind, input.size(), {}, zstdFrame(input, {-3, false, true, 0, false}));
    }
    // FLAC: {channels, bits, rate, block size}; the size counts samples a channel.
    struct Shape {
        FlacEncoding encoding;
        std::size_t count;
    };
    for (const Shape& shape : {Shape{{{2, 16, 44100, 588}, 8}, 1176}, Shape{{{2, 16, 44100, 1152}, 0}, 1000},
                               Shape{{{1, 16, 22050, 192}, 5}, 600}, Shape{{{2, 8, 8000, 256}, 3}, 500}}) {
        const FlacStream& s = shape.encoding.stream;
        vector("flac", 3, shape.count, {s.channels, s.bitsPerSample, s.sampleRate, s.blockSize},
               flacFrames(vectorSamples(shape.count, s.channels, s.bitsPerSample), shape.encoding));
    }
    return 0;
}
