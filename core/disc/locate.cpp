/*
 * Maps a RAM address back to a byte of a disc image in steps. loadingOf decides how a file is
 * loaded, and offsetOfAddress turns an address into a file offset under that loading. placeOf then
 * finds the sector and the raw .bin position of that offset, using fileBytesAt to check that the
 * byte is really stored there. Each step throws DiscError with a reason instead of returning a
 * wrong place.
 */
#include "core/disc/locate.h"

#include <algorithm>

#include "core/psx/checked.h"
#include "core/psx/memory_map.h"

namespace tollivan {

namespace {

bool isBootFile(IsoVolume& volume, const IsoEntry& entry) {
    // Files are compared by their LBA, and a DiscError from bootFile is taken as "not the boot
    // file", so loadingOf then returns nothing.
    try {
        return volume.bootFile().lba() == entry.lba();
    } catch (const DiscError&) {
        return false;
    }
}

const char* formName(SectorForm form) {
    switch (form) {
    case SectorForm::mode1:
        return "a Mode 1 sector";
    case SectorForm::form1:
        return "a Form 1 sector";
    case SectorForm::form2:
        return "a Form 2 sector";
    case SectorForm::other:
        break;
    }
    return "an audio sector or one of an unknown mode";
}

}  // namespace

std::optional<FileLoading> loadingOf(IsoVolume& volume, const IsoEntry& entry,
                                     std::optional<std::uint32_t> loadAddress) {
    // A given address overrides any header: none is read, so offsetOfAddress later makes no BSS
    // check.
    if (loadAddress) return FileLoading{loadedData(*loadAddress), std::nullopt, {}};
    const ExeHeader header = readExeHeader(volume.readFile(entry, 0, exeHeaderSize));
    // The header is parsed even when the identifier is missing; only the boot file is then loaded
    // by it, with the warning.
    if (header.identified) return FileLoading{loadedExe(header), header, {}};
    if (!isBootFile(volume, entry)) return std::nullopt;
    return FileLoading{loadedExe(header), header, missingIdentifierWarning};
}

std::uint32_t fileBytesAt(const IsoEntry& entry, const SectorRead& sector, TrackType type, std::int64_t lba,
                          std::uint32_t byte) {
    const std::string where = "sector " + std::to_string(lba) + " of " + entry.path;
    // Checked before dataSize, so a Form 2 file in a 2048-byte image gets this specific reason.
    if (entry.kind == EntryKind::form2 && type == TrackType::userData)
        throw DiscError(entry.path + " is a Form 2 file, and a 2048-byte image keeps no Form 2 data (2048 of each "
                        "sector's 2324 bytes, without its subheader)");
    if (sector.dataSize == 0) throw DiscError(where + " holds no user data: " + formName(sector.form));
    // held is the smaller of what the sector stores and what the file counts per sector; byte 100
    // with held 2048 returns 1948 bytes.
    const std::uint32_t held = std::min(sector.dataSize, entry.sectorData());
    if (byte >= held)
        throw DiscError("byte " + hexWithPrefix(byte) + " of " + where + " is past its user data: " +
                        formName(sector.form) + " holds " + std::to_string(sector.dataSize) +
                        " bytes (offsets in a Form 2 file count 2324 a sector)");
    return held - byte;
}

std::uint64_t offsetOfAddress(std::uint32_t address, const IsoEntry& entry, const FileLoading& loading) {
    // The BSS check needs a header with a nonzero b_size; both addresses are compared as main RAM
    // offsets, and the >= test keeps the unsigned subtraction from wrapping.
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
    // Even a successful fileOffsetOf result is checked against the file's own data size.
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
    // The sector is read to learn its form and where its user data starts.
    image.readSector(place->lba, sector);
    // The result is discarded; the call only throws when the byte is not stored in the sector.
    fileBytesAt(entry, sector, extent->type, place->lba, place->byte);
    ImagePlace found;
    found.lba = place->lba;
    found.byte = place->byte;
    // The raw position is the sector's place in its .bin, plus the user data's start measured from
    // where stored sectors of this track type begin, plus the byte.
    found.raw =
        image.sectorPosition(*extent, place->lba) + (sector.dataStart - storedSectorStart(extent->type)) + place->byte;
    found.bin = image.files()[extent->file].name;
    return found;
}

}  // namespace tollivan
