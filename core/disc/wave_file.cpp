#include "core/disc/wave_file.h"

#include <algorithm>
#include <cstring>

namespace tollivan {

namespace {

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr int mostChunks = 4096;  // LIST, fact, cue... before data; more is not a WAVE file

}  // namespace

WaveData readWaveData(DiscFile& file, const std::string& name) {
    const std::uint64_t size = file.size();
    unsigned char head[12];
    if (size < 12 || !file.readAt(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        throw DiscError(name + ": not a RIFF WAVE file (\"RIFF\" ... \"WAVE\" at its start)");
    WaveData wave;
    bool formatSeen = false;
    std::uint64_t at = 12;
    for (int chunk = 0; chunk < mostChunks && at + 8 <= size; ++chunk) {
        unsigned char header[8];
        readExactly(file, at, header, 8, name);
        const std::uint64_t length = le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0 && length >= 16 && at + 8 + 16 <= size) {
            unsigned char format[16];
            readExactly(file, at + 8, format, 16, name);
            wave.cdAudio = le16(format) == 1 && le16(format + 2) == 2 && le32(format + 4) == 44100 &&
                           le16(format + 14) == 16;
            formatSeen = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            wave.start = at + 8;
            wave.length = std::min(length, size - wave.start);
            if (!formatSeen) wave.cdAudio = false;
            return wave;
        }
        at += 8 + length + (length & 1);
    }
    throw DiscError(name + ": a WAVE file without a \"data\" chunk");
}

}  // namespace tollivan
