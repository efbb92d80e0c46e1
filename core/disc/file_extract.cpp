/*
 * Gives a disc file's bytes for extraction: its data through the volume, its Form 2 stream sector
 * by sector from the image, or its whole raw sectors. It also judges whether a name taken from the
 * disc can name a file inside an output folder.
 */
#include "core/disc/file_extract.h"

#include <cctype>

#include "core/disc/sector_codes.h"

namespace tollivan {

std::string extractedBytes(DiscImage& image, IsoVolume& volume, const IsoEntry& entry, bool raw) {
    if (entry.kind == EntryKind::dir) throw DiscError(entry.path + " is a directory");
    if (entry.kind == EntryKind::cdda) throw DiscError(entry.path + " is CD-DA audio, not data");
    std::string out;
    SectorRead sector;
    if (!raw && entry.kind == EntryKind::form2) {
        // 2324 bytes a sector; a Form 1 sector of the stream (a movie's) holds
        // 2048 of them, the rest written as zeros: replace takes them back so.
        for (std::uint64_t k = 0; k < entry.sectors(); ++k) {
            // placeInFile maps byte k × 2324 of the stream to its sector. A place that is missing,
            // or lies outside every extent, is reported through missingSector, with sector 0 when
            // no place was found.
            const std::optional<FilePlace> place = placeInFile(entry, k * form2DataSize);
            if (!place || image.extentOf(place->lba) == nullptr)
                throw DiscError(image.missingSector(place ? place->lba : 0));
            image.readSector(place->lba, sector);
            if (sector.dataSize == 0)
                throw DiscError("sector " + std::to_string(place->lba) + " of " + entry.path + " holds no data");
            std::string data(reinterpret_cast<const char*>(sector.bytes + sector.dataStart), sector.dataSize);
            // A Form 1 sector's 2048 bytes are padded to 2324, so every sector takes the same room
            // and sector k always starts at k × 2324 in the output.
            data.resize(form2DataSize, '\0');
            out += data;
        }
        return out;
    }
    if (!raw) return volume.readFile(entry, 0, static_cast<std::size_t>(entry.dataSize()));
    for (const IsoExtent& extent : entry.extents) {
        // Each extent's size is rounded up to whole 2048-byte sectors; 5000 bytes give 3 sectors.
        const std::int64_t count = (std::int64_t{extent.size} + 2047) / 2048;
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t lba = std::int64_t{extent.lba} + k;
            const ImageExtent* stored = image.extentOf(lba);
            if (stored == nullptr) throw DiscError(image.missingSector(lba));
            if (stored->type == TrackType::userData)
                throw DiscError("a 2048-byte image holds user data only: no whole sectors for --raw");
            image.readSector(lba, sector);
            // readSector puts a 2336-byte sector at 10h and leaves the first 16 bytes zero; here
            // they are filled for Mode 2.
            if (stored->type == TrackType::mode2Plain) {
                writeSyncAndHeader(sector.bytes, lba, 2);
            }
            out.append(reinterpret_cast<const char*>(sector.bytes), cdSectorSize);
        }
    }
    return out;
}

std::string unsafeNameReason(const std::string& name) {
    if (name.empty()) return "an empty name";
    if (name == "." || name == "..") return "a name that leads out of its folder";
    for (unsigned char c : name) {
        if (c == '/' || c == '\\') return "a name holding a path separator";
        if (c == ':') return "a name holding a drive or stream colon";
        // Control bytes include NUL and tab; bytes of 80h and above pass.
        if (c < 0x20 || c == 0x7F) return "a name holding a control byte";
    }
    if (name.back() == '.' || name.back() == ' ') return "a name ending in a dot or a blank, which Windows drops";
    // Windows opens its devices by these names, with any extension.
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                          "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                          "LPT6", "LPT7", "LPT8", "LPT9"};
    for (const char* device : devices)
        if (stem == device) return "a name Windows keeps for a device";
    return {};
}

}  // namespace tollivan
