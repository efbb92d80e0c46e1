#include "core/disc/locate.h"

#include "core/psx/checked.h"
#include "core/psx/memory_map.h"

namespace tollivan {

std::optional<FileLoading> loadingOf(IsoVolume& volume, const IsoEntry& entry,
                                     std::optional<std::uint32_t> loadAddress) {
    if (loadAddress) return FileLoading{loadedData(*loadAddress), std::nullopt};
    const ExeHeader header = readExeHeader(volume.readFile(entry, 0, exeHeaderSize));
    if (!header.identified) return std::nullopt;
    return FileLoading{loadedExe(header), header};
}

std::uint64_t offsetOfAddress(std::uint32_t address, const IsoEntry& entry, const FileLoading& loading) {
    if (loading.header && loading.header->b_size != 0) {
        const std::optional<std::uint32_t> ram = mainRamOffset(address);
        const std::optional<std::uint32_t> bss = mainRamOffset(loading.header->b_addr);
        if (ram && bss && *ram >= *bss && *ram - *bss < loading.header->b_size)
            throw DiscError("address " + hexWithPrefix(address) + " is in the BSS (" +
                            hexWithPrefix(loading.header->b_addr) + ", " + hexWithPrefix(loading.header->b_size) +
                            " bytes), zeroed at load and not on the disc");
    }
    const Checked<std::uint32_t> offset = fileOffsetOf(address, loading.loaded);
    if (!offset) throw DiscError(offset.reason());
    if (*offset >= entry.dataSize())
        throw DiscError("address " + hexWithPrefix(address) + " is file offset " + hexWithPrefix(*offset) +
                        ", past the end of " + entry.path + " (" + hexWithPrefix(entry.dataSize()) + " bytes)");
    return *offset;
}

ImagePlace placeOf(DiscImage& image, const IsoEntry& entry, std::uint64_t offset) {
    const std::optional<FilePlace> place = placeInFile(entry, offset);
    if (!place) throw DiscError("offset " + hexWithPrefix(offset) + " is past the end of " + entry.path);
    const ImageExtent* extent = image.extentOf(place->lba);
    if (extent == nullptr)
        throw DiscError("sector " + std::to_string(place->lba) + " of " + entry.path + " is not in the image");
    SectorRead sector;
    image.readSector(place->lba, sector);
    ImagePlace found;
    found.lba = place->lba;
    found.byte = place->byte;
    found.raw =
        image.sectorPosition(*extent, place->lba) + (sector.dataStart - storedSectorStart(extent->type)) + place->byte;
    found.bin = image.files()[extent->file].name;
    return found;
}

}  // namespace tollivan
