/*
 * Plans putting new data in place of one single-extent file on a disc image's ISO 9660 volume,
 * without writing anything. Every change goes through one SectorEdits, and the plan returns the
 * sectors and writes its finish gives, with each changed field listed. The steps run in order:
 * checks, the old sectors' shapes read from the image, a place for the new sectors, the data
 * sectors, the freed sectors, the primary directory record, the caller's reference words, matching
 * records in supplementary volumes, and the volume space size. The track is the extent holding
 * sector 16, where the volume descriptors begin.
 */
#include "core/disc/file_replace.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>

#include "core/disc/iso_edit.h"
#include "core/disc/lba_refs.h"
#include "core/disc/sector_codes.h"

namespace tollivan {


using namespace iso_edit;


// Gives the text form of a placement; a value outside the three gives an empty string.
const char* placementName(Placement placement) {
    switch (placement) {
    case Placement::inPlace:
        return "in_place";
    case Placement::gap:
        return "gap";
    case Placement::trackEnd:
        return "track_end";
    }
    return "";
}

ReplacePlan planReplace(DiscImage& image, IsoVolume& volume, const std::string& path, const std::string& data,
                        const ReplaceOptions& options) {
    const std::optional<IsoEntry> found = volume.find(path);
    if (!found) throw DiscError("no such file on the disc: " + path);
    const IsoEntry& entry = *found;
    if (entry.kind == EntryKind::dir) throw DiscError(path + " is a directory");
    if (entry.kind == EntryKind::cdda) throw DiscError(path + " is CD-DA audio, not data");
    // A file recorded in several extents is refused, because the plan moves or resizes one run of
    // sectors.
    if (entry.extents.size() != 1)
        throw DiscError(path + " is recorded in " + std::to_string(entry.extents.size()) +
                        " extents; only a file of one extent is replaced");
    if (options.expectSize && *options.expectSize != entry.size)
        throw DiscError(path + " has " + std::to_string(entry.size) + " bytes, not the expected " +
                        std::to_string(*options.expectSize) + "; nothing written");
    // Null when the file's first sector lies in no file of the image; then no old shape is read.
    const ImageExtent* oldStored = image.extentOf(entry.lba());
    const ImageExtent* trackPtr = image.extentOf(16);
    if (trackPtr == nullptr) throw DiscError("sector 16 is not in the image");
    const ImageExtent track = *trackPtr;
    const bool form2 = entry.kind == EntryKind::form2;
    if (form2 && track.type == TrackType::userData)
        throw DiscError(path + " is a Form 2 file and a 2048-byte image holds no Form 2 sectors");
    if (form2 && track.type == TrackType::mode1Raw)
        throw DiscError(path + " is a Form 2 file on a Mode 1 track");
    // unit is the data bytes a sector holds for this file, and new sectors round up: 5000 bytes of
    // Form 1 data take 3 sectors. Form 2 data must come in whole sectors (4648 bytes are 2), and
    // its recorded length counts block bytes a sector.
    const std::uint32_t unit = entry.sectorData();
    if (form2 && data.size() % unit != 0)
        throw DiscError(path + " is a Form 2 file: its new data comes 2324 bytes a sector (as extract writes it), and " +
                        std::to_string(data.size()) + " bytes are not whole sectors; nothing written");
    const std::uint64_t newSectors = (data.size() + unit - 1) / unit;
    const std::uint64_t oldSectors = entry.sectors();
    const std::uint64_t newLength = form2 ? newSectors * block : data.size();
    // The length goes into a 32-bit directory field.
    if (newLength > 0xFFFFFFFFu) throw DiscError("a file of one extent holds less than 4 GiB");

    ReplacePlan plan;
    plan.oldLba = plan.newLba = entry.lba();
    plan.oldSectors = oldSectors;
    plan.newSectors = newSectors;
    const Descriptors descriptors = readDescriptors(image);

    // The old sectors' subheaders and mode, read before anything moves.
    std::vector<SectorShape> oldShapes;
    const bool hasOldSectors = oldSectors != 0 && oldStored != nullptr;
    SectorRead sector;
    if (hasOldSectors && track.type != TrackType::userData) {
        for (std::uint64_t k = 0; k < oldSectors; ++k) {
            const std::int64_t lba = std::int64_t{entry.lba()} + static_cast<std::int64_t>(k);
            image.readSector(lba, sector);
            SectorShape shape;
            // Mode 1 when the sector reads as Mode 1 or the track is Mode 1. Otherwise it is Mode
            // 2 with the subheader from bytes 16-19, and a sector of unknown form gets the file's
            // submode (20h for Form 2, 08h for data) and a zero coding byte.
            shape.mode = sector.form == SectorForm::mode1 ? 1 : track.type == TrackType::mode1Raw ? 1 : 2;
            if (shape.mode == 2) std::memcpy(shape.subheader, sector.bytes + 16, 4);
            if (shape.mode == 2 && sector.form == SectorForm::other) {
                shape.subheader[2] = form2 ? 0x20 : 0x08;
                shape.subheader[3] = 0;
            }
            // Records whether the sector carried an EDC: only a Form 2 sector whose EDC field is
            // zero is marked as having none.
            shape.form2Edc = sector.form != SectorForm::form2 || le32(sector.bytes + 0x92C) != 0;
            oldShapes.push_back(shape);
        }
    }
    // Sector k of the new file: the old sector k's shape (past the old end,
    // the old last one's); end bits only on the new last, as the old last had them.
    auto shapeOf = [&](std::uint64_t k) {
        SectorShape shape;
        shape.mode = track.type == TrackType::mode1Raw ? 1 : 2;
        shape.subheader[2] = form2 ? 0x20 : 0x08;
        // With no old shapes (a 2048-byte track, or no old sectors read) the shape follows the
        // track's mode and the file's form.
        if (oldShapes.empty()) {
            if (k + 1 == newSectors) shape.subheader[2] |= endBits;
            return shape;
        }
        // E.g. old 3 sectors, new 5: sectors 2-4 take old sector 2's shape with its end bits
        // cleared, and sector 4 gets them back. With old 5 and new 3, sector 2 keeps its own shape
        // but takes old sector 4's end bits.
        shape = oldShapes[std::min<std::uint64_t>(k, oldShapes.size() - 1)];
        const bool wasLast = k + 1 >= oldShapes.size();
        const bool isLast = k + 1 == newSectors;
        if (wasLast || isLast) {
            shape.subheader[2] = static_cast<std::uint8_t>(shape.subheader[2] & ~endBits);
            if (isLast) shape.subheader[2] |= oldShapes.back().subheader[2] & endBits;
        }
        return shape;
    };

    // True for the old extent's sectors, which the plan overwrites or frees.
    const auto isOwn = [&](std::int64_t lba) {
        return lba >= entry.lba() && static_cast<std::uint64_t>(lba - entry.lba()) < oldSectors;
    };
    // Where the new sectors go.
    std::int64_t newLba = entry.lba();
    const std::int64_t trackEnd = track.firstLba + track.count;
    std::vector<Interval> used;
    bool usedKnown = false;
    // The used sectors are found at most once, and only when the file grows or sectors are freed.
    auto knowUsed = [&] {
        if (!usedKnown) used = usedSectors(volume, descriptors, entry.lba());
        usedKnown = true;
    };
    // A file that does not grow stays at its LBA. allocate gets the old place and length, and
    // whether later tracks may move, to choose the new place.
    if (newSectors > oldSectors) {
        knowUsed();
        const Allocation place = allocate(image, descriptors, used, track, static_cast<std::int64_t>(newSectors),
                                          entry.lba(), static_cast<std::int64_t>(oldSectors), options.moveLaterTracks);
        newLba = place.lba;
        plan.placement = place.placement;
        plan.appended = place.appended;
    }
    plan.newLba = static_cast<std::uint32_t>(newLba);

    SectorEdits edits(image);
    // The new data.
    for (std::uint64_t k = 0; k < newSectors; ++k) {
        const std::int64_t lba = newLba + static_cast<std::int64_t>(k);
        // Sectors before the track's end are edited where they are; those at or past it are
        // appended to the track.
        SectorRead& s = lba < trackEnd ? edits.existing(lba, "data") : edits.appended(lba, track, "data");
        const std::size_t start = static_cast<std::size_t>(k * unit);
        // The last sector gets what remains (904 of 5000 bytes in the example above); buildSector
        // is given the shorter count.
        buildSector(s, lba, track.type, shapeOf(k), data.data() + start, std::min<std::size_t>(unit, data.size() - start));
    }
    // The old sectors no longer used.
    std::vector<std::int64_t> freed;
    // Freed sectors are the old ones outside the new run: all of them when the file moved, and the
    // tail when it shrank in place (old 5 at 100, new 3: sectors 103 and 104).
    for (std::uint64_t k = 0; k < oldSectors; ++k) {
        const std::int64_t lba = std::int64_t{entry.lba()} + static_cast<std::int64_t>(k);
        if (lba < newLba || lba >= newLba + static_cast<std::int64_t>(newSectors)) freed.push_back(lba);
    }
    if (!freed.empty()) {
        knowUsed();
        // afterLast is the end of everything known to be in use, and together with the track it
        // decides the shape that freed sectors are filled with.
        std::int64_t afterLast = descriptors.end;
        for (const Interval& u : used) afterLast = std::max(afterLast, u.end);
        afterLast = std::max<std::int64_t>(afterLast, entry.lba() + static_cast<std::int64_t>(oldSectors));
        const SectorShape fill = unusedShape(image, track, afterLast);
        for (const std::int64_t lba : freed) buildSector(edits.existing(lba, "freed"), lba, track.type, fill, nullptr, 0);
    }
    // The directory record.
    const RecordSpot spot = recordOf(image, volume, entry);
    SectorRead& directory = edits.existing(spot.lba, "directory");
    std::uint8_t* record = directory.bytes + directory.dataStart + spot.byte;
    // The record's extent at +2 and length at +10 are both-endian; only changed fields are listed.
    if (le32(record + 2) != static_cast<std::uint32_t>(newLba)) {
        plan.fields.push_back(ChangedField{spot.lba, spot.byte + 2, "extent", le32(record + 2), static_cast<std::uint64_t>(newLba)});
        putBoth32(record + 2, static_cast<std::uint32_t>(newLba));
    }
    if (le32(record + 10) != newLength) {
        plan.fields.push_back(ChangedField{spot.lba, spot.byte + 10, "data_length", le32(record + 10), newLength});
        putBoth32(record + 10, static_cast<std::uint32_t>(newLength));
    }
    // The words of a table that name the file.
    const FilePlaceChange change{entry.lba(), static_cast<std::uint32_t>(newLba), entry.size, newLength, oldSectors, newSectors};
    for (const ReferencePlace& reference : options.references) {
        char address[16];
        std::snprintf(address, sizeof address, "%08x", static_cast<unsigned>(reference.address));
        // A word inside the file's own old sectors is refused, because those sectors are rewritten
        // or freed.
        if (isOwn(reference.lba) || (reference.nextLba && isOwn(*reference.nextLba)))
            throw DiscError(std::string("the word at ") + address + " lies in " + path + " itself; nothing written");
        auto wordAt = [&](std::int64_t lba, std::uint32_t byte, std::uint8_t* into) {
            SectorRead& s = edits.existing(lba, "reference");
            std::memcpy(into, s.bytes + s.dataStart + byte, 4);
        };
        auto putAt = [&](std::int64_t lba, std::uint32_t byte, const std::uint8_t* from, const std::uint8_t* old) {
            if (std::memcmp(from, old, 4) == 0) return;
            SectorRead& s = edits.existing(lba, "reference");
            std::memcpy(s.bytes + s.dataStart + byte, from, 4);
            plan.fields.push_back(ChangedField{lba, byte, "reference", le32(old), le32(from)});
        };
        std::uint8_t word[4], next[4], oldWord[4], oldNext[4];
        // Both words are read through edits, so a word in a sector already changed is read as
        // changed. The copies let putAt write and list only what rewriteReference altered.
        wordAt(reference.lba, reference.byte, word);
        if (reference.nextLba) wordAt(*reference.nextLba, reference.nextByte, next);
        std::memcpy(oldWord, word, 4);
        std::memcpy(oldNext, next, 4);
        std::string encoding;
        // rewriteReference fails when the word holds no form of the old LBA that it knows; then
        // planning stops.
        if (!rewriteReference(word, reference.nextLba ? next : nullptr, change, encoding)) {
            char text[16];
            std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(reference.address));
            throw DiscError(std::string("the word at ") + text + " holds " + std::to_string(le32(word)) +
                            ", none of the forms of " + path + "'s LBA " + std::to_string(entry.lba()) +
                            "; nothing written");
        }
        putAt(reference.lba, reference.byte, word, oldWord);
        if (reference.nextLba) putAt(*reference.nextLba, reference.nextByte, next, oldNext);
    }
    // The same file's records in a supplementary volume's tree (Joliet's),
    // found by their extent: they follow the primary one.
    SectorRead svd;
    for (const std::int64_t lba : descriptors.lbas) {
        image.readSector(lba, svd);
        const std::uint8_t* d = svd.bytes + svd.dataStart;
        // Only descriptors of type 2, supplementary ones, are walked; the primary record was
        // updated above.
        if (d[0] != 2) continue;
        // The root directory record sits at byte 156 of the descriptor, with its extent at +2 and
        // its size at +10. The queue is used as a stack.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> queue{{le32(d + 156 + 2), le32(d + 156 + 10)}};
        std::set<std::uint32_t> seen;
        while (!queue.empty()) {
            const auto [dirLba, dirSize] = queue.back();
            queue.pop_back();
            // Each directory is walked once. Past 100000 directories, each further one is skipped,
            // and so is a directory of more than 1024 sectors, which bounds the walk over a
            // damaged tree.
            if (!seen.insert(dirLba).second || seen.size() > 100000 || dirSize > 1024u * block) continue;
            for (std::uint32_t k = 0; k < (dirSize + block - 1) / block; ++k) {
                SectorRead& dir = edits.existing(std::int64_t{dirLba} + k, "directory");
                std::uint8_t* r = dir.bytes + dir.dataStart;
                // A record must be at least 34 bytes and fit in the sector; a length byte below 34
                // ends the sector's records.
                for (std::uint32_t at = 0; at + 34 <= block && r[at] >= 34 && at + r[at] <= block; at += r[at]) {
                    std::uint8_t* record = r + at;
                    if (record[32] == 1 && record[33] <= 1) continue;  // "." and ".."
                    // Flag bit 1 marks a directory, which is walked in turn; a file is matched by
                    // the old extent and the old size.
                    if ((record[25] & 0x02) != 0) {
                        queue.emplace_back(le32(record + 2), le32(record + 10));
                    } else if (le32(record + 2) == entry.lba() && le32(record + 10) == entry.size) {
                        const std::int64_t at64 = std::int64_t{dirLba} + k;
                        if (static_cast<std::int64_t>(newLba) != entry.lba())
                            plan.fields.push_back(ChangedField{at64, at + 2, "extent", entry.lba(), static_cast<std::uint64_t>(newLba)});
                        if (newLength != entry.size)
                            plan.fields.push_back(ChangedField{at64, at + 10, "data_length", entry.size, newLength});
                        // Both fields are written every time, but listed only when they change.
                        putBoth32(record + 2, static_cast<std::uint32_t>(newLba));
                        putBoth32(record + 10, static_cast<std::uint32_t>(newLength));
                    }
                }
            }
        }
    }
    // The volume space size, when the file now ends past it.
    const std::uint64_t end = static_cast<std::uint64_t>(newLba) + newSectors;
    // The volume space size at byte 80 of every descriptor is raised to the file's new end, and
    // never lowered.
    if (end > descriptors.spaceSize) {
        for (const std::int64_t lba : descriptors.lbas) {
            SectorRead& d = edits.existing(lba, "descriptor");
            std::uint8_t* bytes = d.bytes + d.dataStart;
            plan.fields.push_back(ChangedField{lba, 80, "volume_space_size", le32(bytes + 80), end});
            putBoth32(bytes + 80, static_cast<std::uint32_t>(end));
        }
    }
    edits.finish(plan.sectors, plan.writes);
    return plan;
}

}  // namespace tollivan
