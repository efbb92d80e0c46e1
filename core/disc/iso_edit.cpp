#include "core/disc/iso_edit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "core/disc/sector_codes.h"

namespace tollivan::iso_edit {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[0]} << 24;
}
void putBoth32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
        p[7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Sync, header, subheader and `data` (zeros after it); codes come in finish().
void buildSector(SectorRead& sector, std::int64_t lba, TrackType type, const SectorShape& shape, const char* data,
                 std::size_t size) {
    std::memset(sector.bytes, 0, sizeof sector.bytes);
    if (type == TrackType::userData) {
        sector.form = SectorForm::form1;
        sector.dataStart = 24;
        sector.dataSize = block;
        if (size != 0) std::memcpy(sector.bytes + 24, data, std::min<std::size_t>(size, block));
        return;
    }
    writeSyncAndHeader(sector.bytes, lba, static_cast<std::uint8_t>(shape.mode));
    if (shape.mode == 1) {
        sector.form = SectorForm::mode1;
        sector.dataStart = 16;
        sector.dataSize = block;
    } else {
        std::memcpy(sector.bytes + 16, shape.subheader, 4);
        std::memcpy(sector.bytes + 20, shape.subheader, 4);
        const bool form2 = (shape.subheader[2] & 0x20) != 0;
        sector.form = form2 ? SectorForm::form2 : SectorForm::form1;
        sector.dataStart = 24;
        sector.dataSize = form2 ? static_cast<std::uint32_t>(form2DataSize) : block;
        if (form2 && shape.form2Edc) sector.bytes[0x92C] = 1;  // any value but 0: computed in finish()
    }
    if (size != 0) std::memcpy(sector.bytes + sector.dataStart, data, std::min<std::size_t>(size, sector.dataSize));
}

bool holdsOnlyZeros(const SectorRead& sector, TrackType type) {
    const std::uint8_t* from = sector.bytes + sector.dataStart;
    std::size_t size = sector.dataSize;
    if (size == 0) {  // no readable mode: a sector of zeros is free too
        from = sector.bytes + storedSectorStart(type);
        size = storedSectorSize(type);
    }
    return std::all_of(from, from + size, [](std::uint8_t b) { return b == 0; });
}

Descriptors readDescriptors(DiscImage& image) {
    Descriptors volume;
    SectorRead sector;
    for (std::int64_t lba = 16; lba < 32 && image.extentOf(lba) != nullptr; ++lba) {
        image.readSector(lba, sector);
        const std::uint8_t* d = sector.bytes + sector.dataStart;
        if (sector.dataSize == 0 || std::memcmp(d + 1, "CD001", 5) != 0) break;
        volume.end = lba + 1;
        if (d[0] == 255) break;
        if (d[0] != 1 && d[0] != 2) continue;
        volume.lbas.push_back(lba);
        if (d[0] == 1) volume.spaceSize = le32(d + 80);
        // ECMA-119 8.4.14-8.4.18: the path tables' size and where each lies.
        const std::int64_t sectors = (std::int64_t{le32(d + 132)} + block - 1) / block;
        for (std::uint32_t at : {le32(d + 140), le32(d + 144), be32(d + 148), be32(d + 152)})
            if (at != 0 && sectors != 0) volume.pathTables.push_back(Interval{at, at + sectors});
    }
    return volume;
}

// The sectors that the file system uses, `skip`'s own left out, merged.
std::vector<Interval> usedSectors(IsoVolume& volume, const Descriptors& descriptors, std::int64_t skipLba) {
    std::vector<Interval> used{{0, descriptors.end}};
    used.insert(used.end(), descriptors.pathTables.begin(), descriptors.pathTables.end());
    std::vector<IsoEntry> entries = volume.tree();
    entries.push_back(volume.root());
    for (const IsoEntry& entry : entries) {
        if (entry.kind == EntryKind::cdda) continue;  // an audio track's, outside the data
        if (entry.kind != EntryKind::dir && entry.lba() == skipLba) continue;
        for (const IsoExtent& extent : entry.extents)
            used.push_back(Interval{extent.lba, extent.lba + (std::int64_t{extent.size} + block - 1) / block});
    }
    // An empty file's extent names no sector.
    used.erase(std::remove_if(used.begin(), used.end(), [](const Interval& i) { return i.end <= i.first; }), used.end());
    std::sort(used.begin(), used.end(), [](const Interval& a, const Interval& b) { return a.first < b.first; });
    std::vector<Interval> merged;
    for (const Interval& interval : used) {
        if (!merged.empty() && interval.first <= merged.back().end)
            merged.back().end = std::max(merged.back().end, interval.end);
        else
            merged.push_back(interval);
    }
    return merged;
}


RecordSpot recordOf(DiscImage& image, IsoVolume& volume, const IsoEntry& entry) {
    const std::size_t slash = entry.path.rfind('/');
    const std::string parentPath = slash == std::string::npos ? std::string() : entry.path.substr(0, slash);
    const std::string name = upper(entry.path.substr(slash == std::string::npos ? 0 : slash + 1));
    std::optional<IsoEntry> parent = parentPath.empty() ? std::optional<IsoEntry>(volume.root()) : volume.find(parentPath);
    if (!parent) throw DiscError("no directory " + parentPath);
    SectorRead sector;
    for (const IsoExtent& extent : parent->extents) {
        const std::int64_t count = (std::int64_t{extent.size} + block - 1) / block;
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t lba = std::int64_t{extent.lba} + k;
            image.readSector(lba, sector);
            if (sector.dataSize < block) throw DiscError("directory sector " + std::to_string(lba) + " holds no data");
            const std::uint8_t* d = sector.bytes + sector.dataStart;
            for (std::uint32_t at = 0; at + 33 < block && d[at] != 0; at += d[at]) {
                if (at + d[at] > block || d[at] < 34 || 33u + d[at + 32] > d[at]) break;
                const std::string id(reinterpret_cast<const char*>(d + at + 33), d[at + 32]);
                if (le32(d + at + 2) == entry.lba() && upper(bareName(id)) == name &&
                    ((d[at + 25] & 0x02) != 0) == (entry.kind == EntryKind::dir))
                    return RecordSpot{lba, at};
            }
        }
    }
    throw DiscError("the directory record of " + entry.path + " was not found");
}

// How the mastering filled sectors that no file uses: the first sector after
// the last used one, when it holds only zeros; else the system area's last
// (ECMA-119 6.2.1), when it does; else zeros in a Form 1 sector.
SectorShape unusedShape(DiscImage& image, const ImageExtent& track, std::int64_t afterLast) {
    SectorShape shape;
    shape.mode = track.type == TrackType::mode1Raw ? 1 : 2;
    SectorRead sector;
    for (const std::int64_t lba : {afterLast, std::int64_t{15}}) {
        if (lba < track.firstLba || lba >= track.firstLba + track.count) continue;
        image.readSector(lba, sector);
        if (sector.form == SectorForm::other || !holdsOnlyZeros(sector, track.type)) continue;
        if (sector.form == SectorForm::mode1) {
            shape.mode = 1;
        } else {
            shape.mode = 2;
            std::memcpy(shape.subheader, sector.bytes + 16, 4);
            shape.form2Edc = sector.form != SectorForm::form2 || le32(sector.bytes + 0x92C) != 0;
        }
        return shape;
    }
    return shape;
}

void putBoth16(std::uint8_t* p, std::uint16_t value) {
    p[0] = p[3] = static_cast<std::uint8_t>(value);
    p[1] = p[2] = static_cast<std::uint8_t>(value >> 8);
}

SectorRead& SectorEdits::existing(std::int64_t lba, const std::string& what) {
    auto found = edits_.find(lba);
    if (found != edits_.end()) return found->second.sector;
    const ImageExtent* extent = image_.extentOf(lba);
    if (extent == nullptr) throw DiscError(image_.missingSector(lba));
    Edit& edit = edits_[lba];
    edit.extent = extent;
    edit.what = what;
    image_.readSector(lba, edit.sector);
    edit.expected.assign(reinterpret_cast<const char*>(edit.sector.bytes + storedSectorStart(extent->type)),
                         storedSectorSize(extent->type));
    return edit.sector;
}

SectorRead& SectorEdits::appended(std::int64_t lba, const ImageExtent& track, const std::string& what) {
    auto found = edits_.find(lba);
    if (found != edits_.end()) return found->second.sector;
    Edit& edit = edits_[lba];
    edit.extent = &track;
    edit.what = what;
    edit.expected.assign(storedSectorSize(track.type), '\0');
    return edit.sector;
}

SectorRead& SectorEdits::at(std::int64_t lba, const ImageExtent& track, const std::string& what) {
    return lba < track.firstLba + track.count ? existing(lba, what) : appended(lba, track, what);
}

void SectorEdits::finish(std::vector<WrittenSectors>& sectors, std::vector<RangeWrite>& writes) {
    for (auto& [lba, edit] : edits_) {
        const ImageExtent& extent = *edit.extent;
        if (extent.type != TrackType::userData) writeSectorCodes(edit.sector.bytes, edit.sector.form);
        RangeWrite write;
        write.path = image_.files()[extent.file].path;
        write.position = extent.byteStart + static_cast<std::uint64_t>(lba - extent.firstLba) *
                                                storedSectorSize(extent.type);
        write.bytes.assign(reinterpret_cast<const char*>(edit.sector.bytes + storedSectorStart(extent.type)),
                           storedSectorSize(extent.type));
        write.expected = edit.expected;
        if (write.bytes == write.expected) continue;  // read, and left as it was
        WrittenSectors* last = sectors.empty() ? nullptr : &sectors.back();
        if (last != nullptr && last->what == edit.what && last->first + last->count == lba &&
            last->file == extent.file)
            ++last->count;
        else
            sectors.push_back(WrittenSectors{lba, 1, edit.what, extent.file, write.position});
        writes.push_back(std::move(write));
    }
}

Allocation allocate(DiscImage& image, const Descriptors& descriptors, const std::vector<Interval>& used,
                    const ImageExtent& track, std::int64_t need, std::int64_t ownLba, std::int64_t ownCount,
                    bool moveLaterTracks) {
    const std::int64_t trackEnd = track.firstLba + track.count;
    const auto isOwn = [&](std::int64_t lba) { return lba >= ownLba && lba - ownLba < ownCount; };
    SectorRead sector;
    // Free runs of the data track, in order; own sectors count as free.
    std::vector<Interval> free;
    std::int64_t from = descriptors.end;
    for (const Interval& u : used) {
        if (u.first > from) free.push_back(Interval{from, std::min(u.first, trackEnd)});
        from = std::max(from, u.end);
    }
    if (from < trackEnd) free.push_back(Interval{from, trackEnd});
    std::optional<std::int64_t> chosen;
    std::int64_t trailingFrom = trackEnd;  // the zero sectors that end the track start here
    auto zeroRun = [&](std::int64_t start, std::int64_t end, std::int64_t want) -> std::optional<std::int64_t> {
        std::int64_t runStart = start;
        for (std::int64_t lba = start; lba < end; ++lba) {
            if (!isOwn(lba)) {
                image.readSector(lba, sector);
                if (!holdsOnlyZeros(sector, track.type)) {
                    runStart = lba + 1;
                    continue;
                }
            }
            if (lba + 1 - runStart >= want) return runStart;
        }
        if (end == trackEnd) trailingFrom = std::min(trailingFrom, runStart);
        return std::nullopt;
    };
    // First the run that starts at the file itself: its LBA stays.
    for (const Interval& run : free)
        if (ownCount > 0 && run.first <= ownLba && ownLba < run.end && run.end - ownLba >= need) {
            const std::int64_t start = ownLba;
            std::optional<std::int64_t> at = zeroRun(start, start + need, need);
            if (at && *at == start) chosen = start;
        }
    for (const Interval& run : free) {
        if (chosen) break;
        if (run.end - run.first >= need) chosen = zeroRun(run.first, run.end, need);
        else if (run.end == trackEnd) zeroRun(run.first, run.end, need + 1);
    }
    Allocation allocation;
    if (chosen) {
        allocation.lba = *chosen;
        allocation.placement = *chosen == ownLba ? Placement::inPlace : Placement::gap;
    } else {
        // After the last used sector: the data track grows, which only the
        // last track of its file can.
        allocation.lba = ownCount > 0 && trailingFrom <= ownLba && ownLba < trackEnd ? ownLba : trailingFrom;
        const std::uint64_t fileEnd = image.files()[track.file].size;
        const std::uint64_t trackBytes = track.byteStart + static_cast<std::uint64_t>(track.count) * storedSectorSize(track.type);
        for (const ImageExtent& other : image.extents())
            if (!moveLaterTracks && other.file == track.file && other.firstLba > track.firstLba)
                throw DataTrackCannotGrow("no run of " + std::to_string(need) + " free sectors in the data track, and it cannot grow: track " +
                                std::to_string(other.track) + " follows it in " + image.files()[track.file].name +
                                "; nothing written");
        if (trackBytes < fileEnd && !moveLaterTracks)
            throw DataTrackCannotGrow("no run of " + std::to_string(need) + " free sectors in the data track, and " +
                            image.files()[track.file].name + " holds bytes after it; nothing written");
        allocation.placement = Placement::trackEnd;
        allocation.appended = static_cast<std::uint64_t>(std::max<std::int64_t>(0, allocation.lba + need - trackEnd));
    }
    return allocation;

}

}  // namespace tollivan::iso_edit
