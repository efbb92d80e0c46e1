#include "core/psx/exe_header.h"

#include <algorithm>

#include "core/numbers/error.h"
#include "core/files/regular_file.h"
#include "core/psx/memory_map.h"

namespace tollivan {

namespace {

constexpr char identifier[] = "PS-X EXE";
constexpr std::size_t identifierSize = sizeof identifier - 1;
constexpr std::size_t regionOffset = 0x4C;

// The three texts Sony's own programs carry (psx-spx, Playstation EXE, 04Ch).
constexpr const char* japanMarker = "Sony Computer Entertainment Inc. for Japan area";
constexpr const char* northAmericaMarker = "Sony Computer Entertainment Inc. for North America area";
constexpr const char* europeMarker = "Sony Computer Entertainment Inc. for Europe area";

constexpr std::uint64_t pictureCell = 0x8000;  // 32 KiB: 64 characters for 2 MiB

std::uint32_t wordAt(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t byte = offset + i < bytes.size() ? static_cast<unsigned char>(bytes[offset + i]) : 0;
        value |= byte << (8 * i);
    }
    return value;
}

// A range of main RAM, as offsets in the 2 MiB; 64-bit so that an end past
// 4 GiB does not wrap.
struct RamRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // one past the last byte

    bool empty() const { return start >= end; }
    bool insideRam() const { return end <= retailRamSize; }
    bool meets(const RamRange& other) const {
        return std::max(start, other.start) < std::min(end, other.end);
    }
};

// The RAM range of `size` bytes from `address`, when `address` reaches the
// 2 MiB RAM itself (in any segment, not through a mirror).
std::optional<RamRange> ramRange(std::uint32_t address, std::uint64_t size) {
    const AddressPlace place = locateAddress(address);
    if (place.region != Region::ram || place.mirror != 0u) return std::nullopt;
    return RamRange{*place.ram, *place.ram + size};
}

std::string placeName(std::uint32_t address) {
    const AddressPlace place = locateAddress(address);
    if (place.region == Region::ram) return "a mirror of the RAM";
    return regionName(place.region);
}

std::string addressRange(std::uint32_t start, std::uint32_t size) {
    if (size == 0) return "empty at " + hexWithPrefix(start);
    // The last byte as it is, also past 4 GiB, rather than wrapped below the start.
    return hexWithPrefix(start) + "-" + hexWithPrefix(std::uint64_t{start} + size - 1);
}

void warn(std::vector<ExeFinding>& findings, std::string rule, std::string explanation) {
    findings.push_back({false, std::move(rule), std::move(explanation)});
}

void checkLoadedPart(const ExeHeader& header, std::uint64_t fileSize, std::vector<ExeFinding>& findings) {
    if (header.t_size % exeHeaderSize != 0)
        warn(findings, "t_size", "loaded size " + hexWithPrefix(header.t_size) + " is not a multiple of 0x800");

    const std::uint64_t described = std::uint64_t{exeHeaderSize} + header.t_size;
    const std::uint64_t sectorsOfIt = (described + exeHeaderSize - 1) / exeHeaderSize * exeHeaderSize;
    if (fileSize < described)
        warn(findings, "truncated",
             "the file has " + hexWithPrefix(fileSize) + " bytes, " + hexWithPrefix(described - fileSize) +
                 " fewer than the 0x800 header and the " + hexWithPrefix(header.t_size) + " bytes loaded");
    else if (fileSize > sectorsOfIt)
        warn(findings, "padded",
             hexWithPrefix(fileSize - sectorsOfIt) + " bytes after the loaded part and its last sector are never loaded");

    const std::optional<RamRange> loaded = ramRange(header.t_addr, header.t_size);
    if (!loaded)
        findings.push_back({true, "ram",
                            "load address " + hexWithPrefix(header.t_addr) + " is not in the 2 MiB RAM (" +
                                placeName(header.t_addr) + ")"});
    else if (!loaded->insideRam())
        findings.push_back({true, "ram",
                            "the loaded part " + addressRange(header.t_addr, header.t_size) + " reaches " +
                                hexWithPrefix(loaded->end - retailRamSize) + " bytes past the 2 MiB RAM"});
    if (loaded && loaded->start < biosAreaEnd)
        warn(findings, "bios-area",
             "load address " + hexWithPrefix(header.t_addr) + " is in the first 64 KiB of RAM, which the BIOS uses");

    // The entry and the loaded part are compared as bytes of the RAM, mirrors
    // folded: in a mirror the entry can still be the loaded part's first byte.
    const std::optional<std::uint32_t> entry = mainRamOffset(header.pc0);
    const std::optional<std::uint32_t> load = mainRamOffset(header.t_addr);
    if (!entry || !load || *entry < *load || *entry - *load >= header.t_size)
        warn(findings, "entry",
             "entry point " + hexWithPrefix(header.pc0) + " is outside the loaded part " +
                 addressRange(header.t_addr, header.t_size));
}

void checkBss(const ExeHeader& header, std::vector<ExeFinding>& findings) {
    if (header.b_size == 0) return;  // no BSS
    if (header.b_addr % 4 != 0 || header.b_size % 4 != 0)
        warn(findings, "bss-alignment",
             "BSS " + hexWithPrefix(header.b_addr) + " size " + hexWithPrefix(header.b_size) +
                 " is not aligned to 4; the BIOS clears it a word at a time");
    const std::optional<RamRange> bss = ramRange(header.b_addr, header.b_size);
    if (!bss || !bss->insideRam()) {
        warn(findings, "bss-ram", "BSS " + addressRange(header.b_addr, header.b_size) + " is not inside the 2 MiB RAM");
        return;
    }
    const std::optional<RamRange> loaded = ramRange(header.t_addr, header.t_size);
    if (loaded && bss->meets(*loaded))
        warn(findings, "bss-overlap",
             "BSS " + addressRange(header.b_addr, header.b_size) + " overlaps the loaded part " +
                 addressRange(header.t_addr, header.t_size) + ", which the BIOS then clears");
}

// The first byte the stack uses lies just below its initial pointer.
std::optional<std::uint32_t> stackPointer(const ExeHeader& header) {
    if (header.s_addr == 0) return std::nullopt;  // the caller's stack is kept
    return header.s_addr + header.s_size;
}

void checkStack(const ExeHeader& header, std::vector<ExeFinding>& findings) {
    const std::optional<std::uint32_t> pointer = stackPointer(header);
    if (!pointer) return;
    const std::uint32_t firstUsed = *pointer - 1;
    if (!ramRange(firstUsed, 1))
        warn(findings, "stack",
             "initial stack pointer " + hexWithPrefix(*pointer) + " (" + hexWithPrefix(header.s_addr) + " + " +
                 hexWithPrefix(header.s_size) + ") is outside the 2 MiB RAM (" + placeName(firstUsed) + ")");
}

void checkRegion(const ExeHeader& header, std::vector<ExeFinding>& findings) {
    switch (regionMarkerOf(header.region)) {
        case RegionMarker::japan:
        case RegionMarker::northAmerica:
        case RegionMarker::europe: return;
        case RegionMarker::none: warn(findings, "region", "no region text at 0x4c"); return;
        case RegionMarker::other:
            warn(findings, "region", "region text at 0x4c is not one of Sony's three (Japan, North America, Europe)");
            return;
    }
}

}  // namespace

ExeHeader readExeHeader(std::string_view bytes) {
    ExeHeader header;
    header.identified = bytes.substr(0, identifierSize) == identifier;
    header.identifierClosed = header.identified && bytes.size() > identifierSize && bytes[identifierSize] == '\0';
    header.pc0 = wordAt(bytes, 0x10);
    header.gp0 = wordAt(bytes, 0x14);
    header.t_addr = wordAt(bytes, 0x18);
    header.t_size = wordAt(bytes, 0x1C);
    header.d_addr = wordAt(bytes, 0x20);
    header.d_size = wordAt(bytes, 0x24);
    header.b_addr = wordAt(bytes, 0x28);
    header.b_size = wordAt(bytes, 0x2C);
    header.s_addr = wordAt(bytes, 0x30);
    header.s_size = wordAt(bytes, 0x34);
    if (bytes.size() > regionOffset) {
        const std::string_view rest = bytes.substr(regionOffset, exeHeaderSize - regionOffset);
        header.region = std::string(rest.substr(0, rest.find('\0')));
    }
    return header;
}

RegionMarker regionMarkerOf(std::string_view text) {
    if (text.empty()) return RegionMarker::none;
    if (text == japanMarker) return RegionMarker::japan;
    if (text == northAmericaMarker) return RegionMarker::northAmerica;
    if (text == europeMarker) return RegionMarker::europe;
    return RegionMarker::other;
}

const char* regionMarkerName(RegionMarker marker) {
    switch (marker) {
        case RegionMarker::japan: return "JP";
        case RegionMarker::northAmerica: return "NA";
        case RegionMarker::europe: return "EU";
        case RegionMarker::other: return "other";
        case RegionMarker::none: return "none";
    }
    return "none";
}

const char* const missingIdentifierWarning =
    "no \"PS-X EXE\" at offset 0; the BIOS loads it, and retail programs without it exist";

std::vector<ExeFinding> checkExeHeader(const ExeHeader& header, std::uint64_t fileSize) {
    std::vector<ExeFinding> findings;
    if (!header.identified) warn(findings, "magic", missingIdentifierWarning);
    checkLoadedPart(header, fileSize, findings);
    checkBss(header, findings);
    checkStack(header, findings);
    checkRegion(header, findings);
    return findings;
}

RamPicture drawRamPicture(const ExeHeader& header) {
    struct Mark {
        char symbol;
        int precedence;  // where marks share a character without overlapping
        std::string name;
        std::optional<RamRange> range;
        std::string shown;
    };
    const std::optional<std::uint32_t> pointer = stackPointer(header);
    // In address order, as the legend lists them.
    const Mark marks[] = {
        {'K', 0, "BIOS area", RamRange{0, biosAreaEnd}, "0x0-0xffff"},
        {'X', 2, "loaded part", ramRange(header.t_addr, header.t_size), addressRange(header.t_addr, header.t_size)},
        {'b', 1, "BSS", header.b_size == 0 ? std::nullopt : ramRange(header.b_addr, header.b_size),
         header.b_size == 0 ? "none" : addressRange(header.b_addr, header.b_size)},
        {'S', 3, "stack", pointer ? ramRange(*pointer - 1, 1) : std::nullopt,
         pointer ? "top " + hexWithPrefix(*pointer) : "none (the caller's)"},
    };

    RamPicture picture;
    for (std::uint64_t cellStart = 0; cellStart < retailRamSize; cellStart += pictureCell) {
        const RamRange cell{cellStart, cellStart + pictureCell};
        const Mark* shown = nullptr;
        bool overlap = false;
        for (const Mark& mark : marks) {
            if (!mark.range || mark.range->empty() || !mark.range->meets(cell)) continue;
            for (const Mark& other : marks) {
                if (&other == &mark || !other.range || other.range->empty()) continue;
                const RamRange common{std::max(mark.range->start, other.range->start),
                                      std::min(mark.range->end, other.range->end)};
                if (!common.empty() && common.meets(cell)) overlap = true;
            }
            if (shown == nullptr || mark.precedence > shown->precedence) shown = &mark;
        }
        picture.line += overlap ? '!' : shown != nullptr ? shown->symbol : '.';
    }
    for (const Mark& mark : marks) {
        std::string entry = std::string(1, mark.symbol) + ": " + mark.name + " " + mark.shown;
        if (mark.range && !mark.range->empty() && !mark.range->insideRam()) entry += " (runs past the RAM)";
        else if (!mark.range && mark.shown.rfind("none", 0) != 0) entry += " (not in the RAM)";
        picture.legend.push_back(entry);
    }
    picture.legend.push_back("!: overlap  .: free  (32 KiB a character, RAM offset 0x0 at the left)");
    return picture;
}

void checkExeIndexSize(std::int64_t length, error& record) {
    if (length > maxExeFileSize) raise(record, &error::exeFile, exe_file_code::tooLarge);
    if (length < minExeFileSize) raise(record, &error::exeFile, exe_file_code::tooSmall);
}

std::uint32_t exeIndexOf(const ExeHeader& header, error& record) {
    constexpr std::uint32_t segmentMask = 0x00FFFFFF;
    if (!header.identifierClosed) raise(record, &error::exeFile, exe_file_code::notPsxExe);
    const std::uint32_t ramOffset = header.t_addr & segmentMask;
    if (ramOffset < exeHeaderSize) raise(record, &error::calculation, calculation_code::badExeHeader);
    return ramOffset - exeHeaderSize;
}

Checked<ExeReport> inspectExeFile(const std::string& path) {
    const FileStart file = readFileStart(path, exeHeaderSize);
    if (!file.ok()) return Refused{file.failure};
    return inspectExeBytes(file.bytes, file.size);
}

ExeReport inspectExeBytes(std::string_view start, std::uint64_t fileSize) {
    ExeReport report;
    report.fileSize = fileSize;
    report.header = readExeHeader(start.substr(0, exeHeaderSize));
    report.findings = checkExeHeader(report.header, report.fileSize);

    // The dialog's own checks and messages.
    error record;
    try {
        checkExeIndexSize(static_cast<std::int64_t>(std::min<std::uint64_t>(fileSize, INT64_MAX)), record);
        report.index = exeIndexOf(report.header, record);
    } catch (const error& refused) {
        report.findings.insert(report.findings.begin() + (report.header.identified ? 0 : 1),
                               ExeFinding{false, "index", reportedMessage(refused)});
    }
    return report;
}

}  // namespace tollivan
