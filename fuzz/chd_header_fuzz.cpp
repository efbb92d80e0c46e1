// A CHD file whole as the input: its header (versions 3 to 5, sizes near
// their limits), map, metadata and hunks, opened as a disc image and its
// first sectors read, then verified. Refusals are DiscErrors; nothing may
// crash, loop or read outside the file, and what opens must be consistent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/front_end_decoders.h"
#include "core/disc/disc_image.h"
#include "core/disc/image_check.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tollivan::fuzz::MemoryFiles files(std::string(reinterpret_cast<const char*>(data), size));
    tollivan::ImageOptions options;
    options.decoders = &tollivan::frontEndDecoders();
    try {
        tollivan::DiscImage image = tollivan::DiscImage::open("fuzz.chd", files, options);
        FUZZ_CHECK(image.container() != nullptr);
        FUZZ_CHECK(!image.extents().empty());
        std::int64_t read = 0;
        for (const tollivan::ImageExtent& extent : image.extents()) {
            FUZZ_CHECK(extent.count > 0);
            FUZZ_CHECK(extent.file < image.files().size());
            for (std::int64_t lba = extent.firstLba; lba < extent.firstLba + extent.count && read < 64; ++lba, ++read) {
                tollivan::SectorRead sector;
                try {
                    image.readSector(lba, sector);
                } catch (const tollivan::DiscError&) {
                }
            }
        }
        std::uint64_t sectors = 0;
        for (const tollivan::ImageExtent& extent : image.extents()) sectors += static_cast<std::uint64_t>(extent.count);
        if (sectors <= 4096) tollivan::verifyImage(image, [](const tollivan::BadSector&) {});
    } catch (const tollivan::DiscError&) {
    }
    return 0;
}
