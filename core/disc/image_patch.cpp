#include "core/disc/image_patch.h"

#include <algorithm>

#include "core/disc/locate.h"
#include "core/numbers/number_forms.h"

namespace tollivan {

namespace {

SectorExpectation expectationOf(TrackType type, std::int64_t lba) {
    return {lba, type == TrackType::mode1Raw ? 1 : type == TrackType::anyRaw ? 0 : 2, type != TrackType::mode2Plain};
}

}  // namespace

PatchPlan planPatch(DiscImage& image, const IsoEntry& entry, std::uint64_t offset, const std::string& bytes,
                    const std::optional<std::string>& expect, bool force) {
    if (entry.kind == EntryKind::dir) throw DiscError(entry.path + " is a directory");
    if (entry.kind == EntryKind::cdda) throw DiscError(entry.path + " is CD-DA audio, not data");
    if (bytes.empty()) throw DiscError("no bytes to write");
    if (offset > entry.dataSize() || bytes.size() > entry.dataSize() - offset)
        throw DiscError("the patch runs past the end of " + entry.path + " (" + std::to_string(entry.dataSize()) +
                        " bytes)");
    if (expect && expect->size() != bytes.size())
        throw DiscError("--expect has " + std::to_string(expect->size()) + " bytes, --bytes " +
                        std::to_string(bytes.size()));
    PatchPlan plan;
    std::string now;
    std::size_t done = 0;
    SectorRead sector;
    while (done < bytes.size()) {
        const std::optional<FilePlace> place = placeInFile(entry, offset + done);
        if (!place) throw DiscError("the patch runs past the end of " + entry.path);
        const ImageExtent* extent = image.extentOf(place->lba);
        if (extent == nullptr) throw DiscError("sector " + std::to_string(place->lba) + " is outside the image");
        image.readSector(place->lba, sector);
        const std::uint32_t held = fileBytesAt(entry, sector, extent->type, place->lba, place->byte);
        if (bytes.size() - done > held && place->byte + held < entry.sectorData())
            throw DiscError("the patch runs past the user data of sector " + std::to_string(place->lba) + " of " +
                            entry.path + ": " + (sector.form == SectorForm::mode1 ? "a Mode 1" : "a Form 1") +
                            " sector holds " + std::to_string(sector.dataSize) +
                            " bytes (offsets in a Form 2 file count 2324 a sector)");
        const bool coded = extent->type != TrackType::userData;
        if (coded) {
            const SectorCheck check = checkSector(sector.bytes, expectationOf(extent->type, place->lba));
            if (check.problems != 0 && !force)
                throw DiscError("sector " + std::to_string(place->lba) + " is already bad (" +
                                sectorProblemNames(check.problems) + "); --force patches it anyway");
        }
        const std::uint32_t start = storedSectorStart(extent->type);
        const std::uint32_t size = storedSectorSize(extent->type);
        RangeWrite write;
        write.path = image.files()[extent->file].path;
        write.position = image.sectorPosition(*extent, place->lba);
        write.expected.assign(reinterpret_cast<const char*>(sector.bytes + start), size);

        const std::size_t take = std::min<std::size_t>(bytes.size() - done, held);
        std::uint8_t* data = sector.bytes + sector.dataStart + place->byte;
        PatchedSector patched;
        patched.lba = place->lba;
        patched.file = extent->file;
        patched.firstChanged = write.position + (sector.dataStart - start) + place->byte;
        patched.oldBytes.assign(reinterpret_cast<const char*>(data), take);
        patched.newBytes = bytes.substr(done, take);
        now += patched.oldBytes;
        std::copy(patched.newBytes.begin(), patched.newBytes.end(), data);
        if (coded) writeSectorCodes(sector.bytes, sector.form);
        write.bytes.assign(reinterpret_cast<const char*>(sector.bytes + start), size);
        plan.sectors.push_back(std::move(patched));
        plan.writes.push_back(std::move(write));
        done += take;
    }
    if (expect && now != *expect)
        throw DiscError("the bytes there are " + hexBytesText(now) + ", not the expected " + hexBytesText(*expect) +
                        "; nothing written");
    return plan;
}

}  // namespace tollivan
