/*
 * Turns byte changes of an image file into RAM write codes. changesBetween compares two files of
 * the same size and returns the runs of changed bytes. codesOfChanges walks each changed byte to
 * its track extent, sector and place in the sector, and skips EDC and ECC bytes. It maps user-data
 * bytes through the resident files' extents and loading to a RAM address, and collects every other
 * byte into unmapped runs with a reason. Mapped bytes are keyed by address and then paired into
 * halfword codes.
 */
#include "core/disc/patch_codes.h"

#include <algorithm>
#include <map>

#include "core/files/disc_files.h"
#include "core/psx/checked.h"
#include "core/psx/memory_map.h"

namespace tollivan {

std::vector<ByteChange> changesBetween(DiscFile& original, DiscFile& patched, const std::string& name) {
    if (original.size() != patched.size())
        throw DiscError(name + ": the two images' files differ in size; codes come only from bytes changed in place");
    // 1 MiB blocks of both files are read in step, so memory holds only two blocks at a time.
    constexpr std::size_t block = 1 << 20;
    std::vector<ByteChange> changes;
    std::string a(block, '\0'), b(block, '\0');
    for (std::uint64_t at = 0; at < original.size(); at += block) {
        // The last block may be shorter.
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(block, original.size() - at));
        readExactly(original, at, &a[0], count, name);
        readExactly(patched, at, &b[0], count, name);
        for (std::size_t i = 0; i < count; ++i) {
            if (a[i] == b[i]) continue;
            // A byte next to the previous run extends it, also across block boundaries: changes at
            // 10, 11 and 13 give a two-byte run at 10 and a one-byte run at 13.
            if (!changes.empty() && changes.back().position + changes.back().newBytes.size() == at + i) {
                changes.back().oldBytes += a[i];
                changes.back().newBytes += b[i];
            } else {
                changes.push_back({at + i, std::string(1, a[i]), std::string(1, b[i])});
            }
        }
    }
    return changes;
}

namespace {

// The RAM address of byte `byte` of sector `lba`'s user data, through the
// file that holds it, when a known file loads it.
struct Mapped {
    bool ok = false;
    std::uint32_t address = 0;
    std::string file;
    std::uint64_t offset = 0;
    std::string reason;
};

Mapped addressOf(const std::vector<ResidentFile>& files, std::int64_t lba, std::uint32_t byte) {
    Mapped mapped;
    // The default reason, kept when no file's extents hold the sector.
    mapped.reason = "a sector no file known to be loaded holds";
    for (const ResidentFile& file : files) {
        std::uint64_t before = 0;
        for (const IsoExtent& extent : file.entry.extents) {
            // An extent's sector count is its byte size rounded up: 4097 bytes is 3 sectors.
            const std::uint64_t sectors = (std::uint64_t{extent.size} + 2047) / 2048;
            if (lba >= extent.lba && static_cast<std::uint64_t>(lba - extent.lba) < sectors) {
                // before counts the sectors of earlier extents; the offset multiplies by the
                // file's sectorData, the bytes its offsets count per sector.
                const std::uint64_t offset =
                    (before + static_cast<std::uint64_t>(lba - extent.lba)) * file.entry.sectorData() + byte;
                const LoadedFile& loaded = file.loading.loaded;
                // Bytes before fileStart or, when loadedSize is known, beyond it are not in RAM.
                // The search ends at the first file whose extents hold the sector, even when that
                // byte is unloaded.
                if (offset < loaded.fileStart || (loaded.loadedSize && offset - loaded.fileStart >= *loaded.loadedSize)) {
                    mapped.reason = "offset " + hexWithPrefix(offset) + " of " + file.entry.path +
                                    " is not loaded into RAM (its header, or past its loaded part)";
                    return mapped;
                }
                mapped.ok = true;
                // The load address's physical part plus the distance from fileStart, with bit 31
                // set to give a 0x80XXXXXX address.
                mapped.address = ((loaded.loadAddress & physicalMask) + static_cast<std::uint32_t>(offset - loaded.fileStart)) |
                                 0x80000000u;
                mapped.file = file.entry.path;
                mapped.offset = offset;
                return mapped;
            }
            before += sectors;
        }
    }
    return mapped;
}

}  // namespace

PatchCodes codesOfChanges(DiscImage& image, IsoVolume& volume, const ResidentLookup& resident, std::size_t bin,
                          const std::vector<ByteChange>& changes) {
    (void)volume;
    PatchCodes result;
    // All resident files are looked up once, with no filter, for every change.
    const std::vector<ResidentFile> files = resident(std::nullopt);
    struct Byte {
        char oldByte, newByte;
        std::string file;
        std::uint64_t offset;
    };
    std::map<std::uint32_t, Byte> bytes;
    // Caches the last sector read, so the bytes of one sector read it only once; -1 matches no
    // LBA.
    std::int64_t cachedLba = -1;
    SectorRead sector;
    for (const ByteChange& change : changes) {
        for (std::size_t i = 0; i < change.newBytes.size(); ++i) {
            const std::uint64_t position = change.position + i;
            // Adjacent unmapped bytes with the same reason merge into one run.
            auto unmapped = [&](const std::string& reason) {
                if (!result.unmapped.empty() && result.unmapped.back().reason == reason &&
                    result.unmapped.back().position + result.unmapped.back().size == position) {
                    ++result.unmapped.back().size;
                } else {
                    result.unmapped.push_back({position, 1, reason});
                }
            };
            const ImageExtent* extent = image.extentAt(bin, position);
            if (extent == nullptr) {
                unmapped("in no sector of a track");
                continue;
            }
            const std::uint32_t size = storedSectorSize(extent->type);
            // The LBA and the byte in the sector come from the position within the extent; adding
            // storedSectorStart puts inSector on the same scale as sector.dataStart.
            const std::int64_t lba = extent->firstLba + static_cast<std::int64_t>((position - extent->byteStart) / size);
            const std::uint32_t inSector =
                static_cast<std::uint32_t>((position - extent->byteStart) % size) + storedSectorStart(extent->type);
            if (lba != cachedLba) {
                image.readSector(lba, sector);
                cachedLba = lba;
            }
            // The EDC and ECC follow from the data: a patch carries them, and no code makes them.
            if (sector.dataSize != 0 && inSector >= sector.dataStart + sector.dataSize) continue;
            if (sector.dataSize == 0 || inSector < sector.dataStart) {
                unmapped("not user data: a sector's sync, header or subheader, or an audio sector");
                continue;
            }
            const Mapped mapped = addressOf(files, lba, inSector - sector.dataStart);
            if (!mapped.ok) {
                unmapped(mapped.reason);
                continue;
            }
            // A later change at the same address replaces an earlier one.
            bytes[mapped.address] = Byte{change.oldBytes[i], change.newBytes[i], mapped.file, mapped.offset};
        }
    }
    for (auto it = bytes.begin(); it != bytes.end(); ++it) {
        const std::uint32_t address = it->first;
        PatchCode code;
        code.address = address;
        code.file = it->second.file;
        code.offset = it->second.offset;
        code.oldBytes = std::string(1, it->second.oldByte);
        code.newBytes = std::string(1, it->second.newByte);
        const auto next = std::next(it);
        // Pairs start only at an even address: changes at 0x80010001 to 0x80010003 give a byte
        // code at 0x80010001 and a halfword code at 0x80010002.
        if ((address & 1) == 0 && next != bytes.end() && next->first == address + 1) {
            code.oldBytes += next->second.oldByte;
            code.newBytes += next->second.newByte;
            // Skips the byte just consumed; the loop's increment then moves past it.
            it = next;
        }
        result.codes.push_back(std::move(code));
    }
    return result;
}

}  // namespace tollivan
