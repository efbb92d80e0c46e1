// layOutCue on arbitrary text, each FILE's size made from its name: a WAVE
// file's data after a 44-byte header, an MP3's length unknown. Every extent
// it gives must lie inside its file and hold at least one sector.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/disc/disc_image.h"
#include "fuzz/fuzz_check.h"

namespace {

std::uint64_t sizeOf(const std::string& name) {
    // Whole 2352-byte sectors most of the time, and sometimes not.
    std::uint64_t size = 0;
    for (unsigned char c : name) size = size * 31 + c;
    return (size % 4 == 0) ? size % 100000 : (size % 5000) * 2352;
}

tollivan::CueFileBytes bytesOf(const std::string& name, const std::string& type, void*) {
    tollivan::CueFileBytes bytes;
    if (type == "MP3") return bytes;
    bytes.start = type == "WAVE" ? 44 : 0;
    bytes.length = sizeOf(name);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const tollivan::CueSheet sheet = tollivan::layOutCue(text, &bytesOf, nullptr);
        for (const tollivan::ImageExtent& extent : sheet.extents) {
            FUZZ_CHECK(extent.count > 0);
            FUZZ_CHECK(extent.file < sheet.fileNames.size());
            const std::uint64_t end =
                extent.byteStart + static_cast<std::uint64_t>(extent.count) * tollivan::storedSectorSize(extent.type);
            const bool wave = sheet.fileTypes[extent.file] == "WAVE";
            FUZZ_CHECK(sheet.fileTypes[extent.file] != "MP3");
            FUZZ_CHECK(end <= sizeOf(sheet.fileNames[extent.file]) + (wave ? 44 : 0));
        }
        for (const tollivan::ImageGap& gap : sheet.gaps) FUZZ_CHECK(gap.count > 0);
    } catch (const tollivan::DiscError&) {
    }
    return 0;
}
