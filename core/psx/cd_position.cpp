#include "core/psx/cd_position.h"

#include <cstdio>

namespace tollivan {

std::string hexWithPrefix(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

namespace {

std::string lbaRangeReason(std::int64_t lba, const char* what) {
    return std::string(what) + " " + std::to_string(lba) + " is outside a disc: LBAs run from " +
           std::to_string(firstLba) + " (00:00:00) to " + std::to_string(lastLba) + " (99:59:74)";
}

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// One field of "MM:SS:FF": decimal digits, at most 9 so that it fits an int.
bool readDecimalField(std::string_view text, int& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A sector's parts as a 2352-byte sector holds them (psx-spx "CDROM Sector
// Encoding": Mode1 010h data 800h, 810h EDC, 814h 8 zero bytes, 81Ch ECC 114h;
// Mode2/Form1 010h subheader and its copy, 018h data 800h, 818h EDC, 81Ch ECC;
// Mode2/Form2 018h data 914h, 92Ch EDC).
struct PartRange {
    SectorPart part;
    std::uint32_t start;
    std::uint32_t size;
};

constexpr PartRange mode1Parts[] = {
    {SectorPart::sync, 0, 12},       {SectorPart::header, 12, 4}, {SectorPart::data, 16, 2048},
    {SectorPart::edc, 2064, 4},      {SectorPart::zero, 2068, 8}, {SectorPart::ecc, 2076, 276},
};
constexpr PartRange mode2Form1Parts[] = {
    {SectorPart::sync, 0, 12},  {SectorPart::header, 12, 4}, {SectorPart::subheader, 16, 8},
    {SectorPart::data, 24, 2048}, {SectorPart::edc, 2072, 4}, {SectorPart::ecc, 2076, 276},
};
constexpr PartRange mode2Form2Parts[] = {
    {SectorPart::sync, 0, 12},      {SectorPart::header, 12, 4}, {SectorPart::subheader, 16, 8},
    {SectorPart::data, 24, 2324}, {SectorPart::edc, 2348, 4},
};

template <std::size_t N>
const PartRange& partAt(const PartRange (&parts)[N], std::uint32_t position) {
    for (const PartRange& range : parts)
        if (position < range.start + range.size) return range;
    return parts[N - 1];
}

const PartRange& partOfRawSector(SectorMode mode, std::uint32_t position) {
    switch (mode) {
        case SectorMode::mode1: return partAt(mode1Parts, position);
        case SectorMode::mode2Form1: return partAt(mode2Form1Parts, position);
        case SectorMode::mode2Form2: break;
    }
    return partAt(mode2Form2Parts, position);
}

}  // namespace

Checked<std::int64_t> checkLba(std::int64_t lba, const char* what) {
    if (lba < firstLba || lba > lastLba) return Refused{lbaRangeReason(lba, what)};
    return lba;
}

Checked<Msf> msfFromLba(std::int64_t lba) {
    const Checked<std::int64_t> checked = checkLba(lba, "LBA");
    if (!checked) return Refused{checked.reason()};
    const std::int64_t frames = lba + pregapFrames;
    Msf msf;
    msf.minute = static_cast<int>(frames / (secondsPerMinute * framesPerSecond));
    msf.second = static_cast<int>(frames / framesPerSecond % secondsPerMinute);
    msf.frame = static_cast<int>(frames % framesPerSecond);
    return msf;
}

Checked<std::int64_t> lbaFromMsf(const Msf& msf) {
    if (msf.minute < 0 || msf.second < 0 || msf.frame < 0) return Refused{"negative minute, second or frame"};
    if (msf.minute > lastMinute) return Refused{"minutes " + std::to_string(msf.minute) + " above 99"};
    if (msf.second >= secondsPerMinute) return Refused{"seconds " + std::to_string(msf.second) + " above 59"};
    if (msf.frame >= framesPerSecond) return Refused{"frames " + std::to_string(msf.frame) + " above 74"};
    return (std::int64_t{msf.minute} * secondsPerMinute + msf.second) * framesPerSecond + msf.frame - pregapFrames;
}

Checked<Msf> msfFromBcd(const std::array<std::uint8_t, 3>& bytes) {
    int fields[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = bytes[i] >> 4;
        const int low = bytes[i] & 0x0F;
        if (high > 9 || low > 9) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x", bytes[i]);
            return Refused{"byte " + std::string(byte) + " is not packed BCD (a digit above 9)"};
        }
        fields[i] = high * 10 + low;
    }
    const Msf msf{fields[0], fields[1], fields[2]};
    const Checked<std::int64_t> lba = lbaFromMsf(msf);
    if (!lba) return Refused{lba.reason()};
    return msf;
}

std::array<std::uint8_t, 3> bcdBytes(const Msf& msf) {
    const auto bcd = [](int value) { return static_cast<std::uint8_t>((value / 10) << 4 | value % 10); };
    return {bcd(msf.minute), bcd(msf.second), bcd(msf.frame)};
}

Checked<Msf> readMsf(std::string_view text) {
    static const char* const form = "not MM:SS:FF (decimal) or MM SS FF (three BCD bytes)";
    const std::size_t first = text.find_first_of(": ");
    if (first == std::string_view::npos) return Refused{form};
    const char separator = text[first];
    const std::size_t second = text.find(separator, first + 1);
    if (second == std::string_view::npos || text.find(separator, second + 1) != std::string_view::npos)
        return Refused{form};
    const std::string_view parts[3] = {text.substr(0, first), text.substr(first + 1, second - first - 1),
                                       text.substr(second + 1)};
    if (separator == ' ') {
        std::array<std::uint8_t, 3> bytes{};
        for (std::size_t i = 0; i < 3; ++i) {
            if (parts[i].size() != 2) return Refused{form};
            const int high = hexDigit(parts[i][0]);
            const int low = hexDigit(parts[i][1]);
            if (high < 0 || low < 0) return Refused{form};
            bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
        }
        return msfFromBcd(bytes);
    }
    Msf msf;
    if (!readDecimalField(parts[0], msf.minute) || !readDecimalField(parts[1], msf.second) ||
        !readDecimalField(parts[2], msf.frame))
        return Refused{form};
    const Checked<std::int64_t> lba = lbaFromMsf(msf);
    if (!lba) return Refused{lba.reason()};
    return msf;
}

std::string msfText(const Msf& msf) {
    return twoDigits(msf.minute) + ":" + twoDigits(msf.second) + ":" + twoDigits(msf.frame);
}

std::string bcdText(const Msf& msf) {
    const std::array<std::uint8_t, 3> bytes = bcdBytes(msf);
    char text[16];
    std::snprintf(text, sizeof text, "%02x %02x %02x", bytes[0], bytes[1], bytes[2]);
    return text;
}

const char* sectorModeName(SectorMode mode) {
    switch (mode) {
        case SectorMode::mode1: return "m1";
        case SectorMode::mode2Form1: return "m2f1";
        case SectorMode::mode2Form2: return "m2f2";
    }
    return "m2f1";
}

std::optional<SectorMode> sectorModeNamed(std::string_view name) {
    for (SectorMode mode : {SectorMode::mode1, SectorMode::mode2Form1, SectorMode::mode2Form2})
        if (name == sectorModeName(mode)) return mode;
    return std::nullopt;
}

const char* sectorPartName(SectorPart part) {
    switch (part) {
        case SectorPart::sync: return "sync";
        case SectorPart::header: return "header";
        case SectorPart::subheader: return "subheader";
        case SectorPart::data: return "data";
        case SectorPart::edc: return "edc";
        case SectorPart::zero: return "zero";
        case SectorPart::ecc: return "ecc";
    }
    return "data";
}

Checked<SectorLayout> SectorLayout::of(SectorMode mode, std::uint32_t sectorSize) {
    if (sectorSize != rawSectorSize && sectorSize != mode2SectorSize && sectorSize != userSectorSize)
        return Refused{"sector size " + std::to_string(sectorSize) + " is not 2352, 2336 or 2048"};
    if (sectorSize == mode2SectorSize && mode == SectorMode::mode1)
        return Refused{"2336-byte sectors hold Mode 2 only (they start at the subheader, which Mode 1 has not)"};
    if (sectorSize == userSectorSize && mode == SectorMode::mode2Form2)
        return Refused{"2048-byte sectors cannot hold Mode 2 Form 2 (2324 data bytes a sector)"};
    return SectorLayout(mode, sectorSize);
}

std::uint32_t SectorLayout::userDataSize() const { return mode_ == SectorMode::mode2Form2 ? 2324 : 2048; }

std::uint32_t SectorLayout::userDataStart() const {
    if (sectorSize_ == userSectorSize) return 0;
    const std::uint32_t rawStart = mode_ == SectorMode::mode1 ? 16 : 24;
    return rawStart - (rawSectorSize - sectorSize_);
}

SectorByte SectorLayout::locate(std::uint64_t offset) const {
    SectorByte found;
    found.lba = static_cast<std::int64_t>(offset / sectorSize_);
    found.byte = static_cast<std::uint32_t>(offset % sectorSize_);
    if (sectorSize_ == userSectorSize) {
        found.part = SectorPart::data;
        found.dataOffset = found.byte;
        return found;
    }
    // A 2336-byte sector is a 2352-byte one without its first 16 bytes.
    const std::uint32_t rawPosition = found.byte + (rawSectorSize - sectorSize_);
    const PartRange& range = partOfRawSector(mode_, rawPosition);
    found.part = range.part;
    if (range.part == SectorPart::data) found.dataOffset = rawPosition - range.start;
    return found;
}

Checked<std::uint64_t> SectorLayout::imagePosition(std::int64_t lba, std::uint64_t dataOffset,
                                                   std::int64_t firstImageLba) const {
    const Checked<std::int64_t> start = checkLba(lba, "LBA");
    if (!start) return Refused{start.reason()};
    const Checked<std::int64_t> first = checkLba(firstImageLba, "first LBA of the image");
    if (!first) return Refused{first.reason()};
    const std::uint64_t sectorsOn = dataOffset / userDataSize();
    if (sectorsOn > static_cast<std::uint64_t>(lastLba - lba))
        return Refused{"data offset " + hexWithPrefix(dataOffset) + " from LBA " + std::to_string(lba) +
                       " runs past the last sector of a disc, LBA " + std::to_string(lastLba)};
    const std::int64_t sector = lba + static_cast<std::int64_t>(sectorsOn);
    if (sector < firstImageLba)
        return Refused{"LBA " + std::to_string(sector) + " lies before the image's first sector, LBA " +
                       std::to_string(firstImageLba)};
    return static_cast<std::uint64_t>(sector - firstImageLba) * sectorSize_ + userDataStart() +
           dataOffset % userDataSize();
}

}  // namespace tollivan
