// An ECM encoder for the tests, written from Neill Corlett's description of
// the format (v1.0): "ECM" 00, records of a type (0 literal bytes, 1 Mode 1
// sectors, 2 Mode 2 Form 1 and 3 Form 2 sectors from the subheader on) and a
// count less one in 5 + 7 + 7 + 7 + 6 bits, an end mark (type 0, count
// FFFFFFFF) and the EDC of the whole image.
#ifndef TOLLIVAN_TESTS_ECM_ENCODER_H
#define TOLLIVAN_TESTS_ECM_ENCODER_H

#include <cstdint>
#include <cstring>
#include <string>

#include "core/disc/sector_codes.h"

namespace tollivan::testing {

inline void ecmTypeCount(std::string& out, unsigned type, std::uint32_t countLessOne) {
    std::uint32_t rest = countLessOne >> 5;
    std::uint8_t byte = static_cast<std::uint8_t>((countLessOne & 0x1F) << 2 | type);
    while (true) {
        if (rest != 0) byte |= 0x80;
        out += static_cast<char>(byte);
        if (rest == 0) break;
        byte = static_cast<std::uint8_t>(rest & 0x7F);
        rest >>= 7;
    }
}

inline std::string ecmEnd(const std::string& image) {
    std::string out;
    ecmTypeCount(out, 0, 0xFFFFFFFFu);
    const std::uint32_t edc = cdEdc(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>(edc >> (8 * i));
    return out;
}

// Whether the sector is rebuilt byte for byte from what the type keeps.
inline int ecmTypeOf(const std::string& image, std::size_t at) {
    if (image.size() - at < cdSectorSize) return 0;
    std::uint8_t sector[cdSectorSize], rebuilt[cdSectorSize] = {};
    std::memcpy(sector, image.data() + at, cdSectorSize);
    std::memset(rebuilt + 1, 0xFF, 10);
    if (std::memcmp(sector, rebuilt, 12) != 0) return 0;
    if (sector[15] == 1) {
        std::memcpy(rebuilt + 12, sector + 12, 4);
        std::memcpy(rebuilt + 16, sector + 16, 2048);
        writeSectorCodes(rebuilt, SectorForm::mode1);
        return std::memcmp(sector, rebuilt, cdSectorSize) == 0 ? 1 : 0;
    }
    if (sector[15] != 2 || std::memcmp(sector + 16, sector + 20, 4) != 0) return 0;
    const bool form2 = (sector[18] & 0x20) != 0;
    std::memcpy(rebuilt + 12, sector + 12, 4);
    std::memcpy(rebuilt + 16, sector + 16, form2 ? 8 + 2324 : 8 + 2048);
    rebuilt[0x92C] = 1;
    writeSectorCodes(rebuilt, form2 ? SectorForm::form2 : SectorForm::form1);
    return std::memcmp(sector, rebuilt, cdSectorSize) == 0 ? (form2 ? 3 : 2) : 0;
}

// A 2352-byte image encoded: plain sectors as types 1 to 3 (a Mode 2
// sector's first 16 bytes literal), the others literal.
inline std::string ecmEncode(const std::string& image) {
    std::string out("ECM\0", 4);
    std::string literal;
    auto flush = [&] {
        for (std::size_t at = 0; at < literal.size(); at += 0x10000) {
            const std::string part = literal.substr(at, 0x10000);
            ecmTypeCount(out, 0, static_cast<std::uint32_t>(part.size() - 1));
            out += part;
        }
        literal.clear();
    };
    std::size_t at = 0;
    while (at < image.size()) {
        const int type = ecmTypeOf(image, at);
        if (type == 0) {
            const std::size_t take = std::min<std::size_t>(cdSectorSize, image.size() - at);
            literal += image.substr(at, take);
            at += take;
            continue;
        }
        if (type == 1) {
            // A run of Mode 1 sectors, one record.
            std::size_t count = 0;
            while (at + count * cdSectorSize < image.size() && ecmTypeOf(image, at + count * cdSectorSize) == 1) ++count;
            flush();
            ecmTypeCount(out, 1, static_cast<std::uint32_t>(count - 1));
            for (std::size_t k = 0; k < count; ++k, at += cdSectorSize)
                out += image.substr(at + 12, 3) + image.substr(at + 16, 2048);
            continue;
        }
        literal += image.substr(at, 16);
        flush();
        ecmTypeCount(out, static_cast<unsigned>(type), 0);
        out += image.substr(at + 16, 4) + image.substr(at + 24, type == 2 ? 2048 : 2324);
        at += cdSectorSize;
    }
    flush();
    return out + ecmEnd(image);
}

}  // namespace tollivan::testing

#endif
