/*
 * Plans adding a file or an empty directory to an ISO 9660 volume, gathering every changed sector
 * in an InsertPlan. targetOf checks the name and finds the parent. Inserter hands out free
 * sectors, builds the data sectors, and rebuilds the parent's records in sorted order. When the
 * parent outgrows its sectors it may move, and then its own record, its children's ".." records
 * and the path tables are patched. finish comes last: the volume space size depends on every
 * sector handed out before it.
 */
#include "core/disc/dir_insert.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "core/disc/iso_edit.h"
#include "core/disc/sector_codes.h"

namespace tollivan {

using namespace iso_edit;

namespace {

// A record's identifier without its version, as sorted and compared.
std::string idOf(const std::string& record) {
    // Byte 32 holds the identifier's length and the identifier starts at byte 33; these strings
    // order the records.
    const auto* r = reinterpret_cast<const std::uint8_t*>(record.data());
    return record.substr(33, r[32]);
}

// The records of a directory's sectors, each whole, "." and ".." first.
std::vector<std::string> recordsOf(DiscImage& image, const IsoEntry& directory) {
    // A zero length byte ends a sector's records, because the rest is padding, so reading goes on
    // with the next sector.
    std::vector<std::string> records;
    SectorRead sector;
    for (std::uint64_t k = 0; k < directory.sectors(); ++k) {
        const std::int64_t lba = std::int64_t{directory.lba()} + static_cast<std::int64_t>(k);
        image.readSector(lba, sector);
        if (sector.dataSize < block) throw DiscError("directory sector " + std::to_string(lba) + " holds no data");
        const std::uint8_t* d = sector.bytes + sector.dataStart;
        for (std::uint32_t at = 0; at < block && d[at] != 0; at += d[at]) {
            // A record must end inside its sector and be at least 34 bytes, which is 33 fixed
            // bytes and a one-byte name, and its name must fit its length: length 34 with name
            // length 1 passes.
            if (at + d[at] > block || d[at] < 34 || 33u + d[at + 32] > d[at])
                throw DiscError("directory record at byte " + std::to_string(at) + " of sector " + std::to_string(lba) +
                                " is damaged");
            records.emplace_back(reinterpret_cast<const char*>(d + at), d[at]);
        }
    }
    // addRecord inserts after index 2 and rewrites records[0] and records[1], so both must be
    // there.
    if (records.size() < 2) throw DiscError("directory " + directory.path + " has no \".\" and \"..\" records");
    return records;
}

// The records laid out in sectors: none crosses a sector's end (ECMA-119 9.1).
std::vector<std::string> layOut(const std::vector<std::string>& records) {
    // Records are packed greedily: with 2000 bytes used, a 60-byte record starts a new sector.
    // Every sector is padded with zeros; an empty list still gives one sector.
    std::vector<std::string> sectors(1);
    for (const std::string& record : records) {
        if (sectors.back().size() + record.size() > block) sectors.emplace_back();
        sectors.back() += record;
    }
    for (std::string& sector : sectors) sector.resize(block, '\0');
    return sectors;
}

// A record like `model` ("." of the parent: its date and CD-XA fields) for `name`.
std::string newRecord(const std::string& model, const std::string& name, std::uint32_t lba, std::uint32_t size,
                      bool directory, std::optional<std::uint16_t> attributes) {
    const auto* m = reinterpret_cast<const std::uint8_t*>(model.data());
    const std::size_t modelUse = 34;  // "." has a one-byte name: its system use starts at 34
    // The model carries CD-XA system use when "XA" sits at bytes 6-7 of the 14 bytes from 34.
    const bool xa = model.size() >= modelUse + 14 && model.compare(modelUse + 6, 2, "XA") == 0;
    std::string record(33, '\0');
    auto* r = reinterpret_cast<std::uint8_t*>(&record[0]);
    // Extent and data length are stored in both byte orders; a flags byte of 2 marks a directory.
    putBoth32(r + 2, lba);
    putBoth32(r + 10, size);
    std::memcpy(r + 18, m + 18, 7);  // recording date and time (9.1.5)
    r[25] = directory ? 2 : 0;
    putBoth16(r + 28, 1);  // volume sequence number
    r[32] = static_cast<std::uint8_t>(name.size());
    record += name;
    // A pad byte keeps the record length even: "A.TXT;1" gives 33 + 7 = 40 with no pad, while a
    // six-character name gets one.
    if (name.size() % 2 == 0) record += '\0';
    if (xa) {
        std::string use = model.substr(modelUse, 14);
        // The attributes go big-endian into use[4..5]; with none, which is how directories are
        // made, the model's are kept.
        if (attributes) {
            use[4] = static_cast<char>(*attributes >> 8);
            use[5] = static_cast<char>(*attributes);
        }
        use[8] = 0;  // file number
        record += use;
    }
    // The length byte is set last, after the name, the pad and the system use are appended.
    record[0] = static_cast<char>(record.size());
    return record;
}

// ECMA-119 7.5.1, 7.6.1: level 1 and 2 names of d-characters.
void checkName(const std::string& name) {
    // Only the bare name is checked; callers append ";1" to a file's name afterwards.
    if (name.empty() || name.size() > 30) throw DiscError("a name on the disc has 1 to 30 characters: " + name);
    if (std::count(name.begin(), name.end(), '.') > 1) throw DiscError("a name on the disc has one dot at most: " + name);
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            throw DiscError("a name on the disc holds A-Z, 0-9, _ and a dot only: " + name);
}

struct Target {
    IsoEntry parent;
    std::string name;
};

// Backslashes become slashes and leading slashes are dropped, so "\DATA\x.bin" gives parent "DATA"
// and name "X.BIN", uppercased before the check.
Target targetOf(IsoVolume& volume, const std::string& path) {
    std::string clean = path;
    std::replace(clean.begin(), clean.end(), '\\', '/');
    while (!clean.empty() && clean.front() == '/') clean.erase(0, 1);
    const std::size_t slash = clean.rfind('/');
    Target target;
    target.name = upper(slash == std::string::npos ? clean : clean.substr(slash + 1));
    const std::string parentPath = slash == std::string::npos ? std::string() : clean.substr(0, slash);
    checkName(target.name);
    const std::optional<IsoEntry> parent = parentPath.empty() ? std::optional<IsoEntry>(volume.root()) : volume.find(parentPath);
    if (!parent || parent->kind != EntryKind::dir) throw DiscError("no directory " + parentPath + " on the disc");
    // The parent must lie in one extent because its records are rewritten as one run of sectors.
    if (parent->extents.size() != 1) throw DiscError("directory " + parentPath + " is recorded in several extents");
    target.parent = *parent;
    if (volume.find((parentPath.empty() ? "" : parentPath + "/") + target.name))
        throw DiscError((parentPath.empty() ? "" : parentPath + "/") + target.name + " is on the disc already");
    return target;
}

// The path tables (ECMA-119 9.4) of the directories as they will be.
struct PathDir {
    std::string path;  // "" for the root
    std::string id;    // as recorded
    std::uint32_t lba = 0;
};

// Numbers are assigned level by level: the root is 1, and its children A and B are 2 and 3. A
// child of B names parent 3, so every parent is numbered before its children.
std::string pathTable(std::vector<PathDir> dirs, bool bigEndian) {
    // By level, then by the parent's number, then by name.
    auto depth = [](const std::string& p) { return p.empty() ? 0 : 1 + static_cast<int>(std::count(p.begin(), p.end(), '/')); };
    auto parentOf = [](const std::string& p) { const std::size_t s = p.rfind('/'); return s == std::string::npos ? std::string() : p.substr(0, s); };
    std::map<std::string, std::size_t> number;
    std::vector<PathDir> ordered;
    // Depth rises by one from parent to child, so the first empty level ends the walk.
    for (int level = 0;; ++level) {
        std::vector<PathDir> here;
        for (const PathDir& d : dirs)
            if (depth(d.path) == level) here.push_back(d);
        if (here.empty()) break;
        std::sort(here.begin(), here.end(), [&](const PathDir& a, const PathDir& b) {
            const std::size_t pa = level == 0 ? 1 : number.at(parentOf(a.path)), pb = level == 0 ? 1 : number.at(parentOf(b.path));
            return pa != pb ? pa < pb : a.id < b.id;
        });
        for (const PathDir& d : here) {
            ordered.push_back(d);
            number[d.path] = ordered.size();
        }
    }
    std::string table;
    for (const PathDir& d : ordered) {
        // Each entry holds the id length at byte 0, the extent at bytes 2-5 and the parent number
        // at bytes 6-7, in the table's byte order. The root's id is one zero byte and its parent
        // is itself; an odd id gets a pad byte.
        const std::string id = d.path.empty() ? std::string(1, '\0') : d.id;
        const std::uint16_t parent = static_cast<std::uint16_t>(d.path.empty() ? 1 : number.at(parentOf(d.path)));
        std::string entry(8, '\0');
        entry[0] = static_cast<char>(id.size());
        for (int i = 0; i < 4; ++i)
            entry[2 + i] = static_cast<char>(d.lba >> (8 * (bigEndian ? 3 - i : i)));
        entry[6] = static_cast<char>(bigEndian ? parent >> 8 : parent);
        entry[7] = static_cast<char>(bigEndian ? parent : parent >> 8);
        entry += id;
        if (id.size() % 2 != 0) entry += '\0';
        table += entry;
    }
    return table;
}

// A sector's user data replaced by `bytes` (2048 of them), in place.
void putData(SectorRead& sector, const std::string& bytes) {
    // bytes must hold at least 2048 bytes; exactly that many are copied.
    std::memcpy(sector.bytes + sector.dataStart, bytes.data(), block);
}

class Inserter {
public:
    Inserter(DiscImage& image, IsoVolume& volume, bool moveLaterTracks)
        : image_(image), volume_(volume), edits_(image), descriptors_(readDescriptors(image)),
          moveLaterTracks_(moveLaterTracks) {
        // Sector 16 starts the volume descriptors, and its track is the one that every new sector
        // goes into.
        const ImageExtent* track = image.extentOf(16);
        if (track == nullptr) throw DiscError("sector 16 is not in the image");
        track_ = *track;
        // used_ starts as every sector the volume already uses; grown_ is the track as it stands
        // after sectors were placed at its end.
        used_ = usedSectors(volume, descriptors_, -1);
        grown_ = track_;
    }

    // Free sectors for `need`, after those given out before.
    Allocation take(std::int64_t need, std::int64_t ownLba = 0, std::int64_t ownCount = 0) {
        // ownLba and ownCount let a growing directory reuse its own sectors. Each range handed out
        // joins used_, kept sorted by start, so a later take does not overlap it. grown_ stretches
        // to cover a track-end placement: firstLba 0, count 1000 and 3 sectors at 1000 give 1003.
        const Allocation a = allocate(image_, descriptors_, used_, grown_, need, ownLba, ownCount, moveLaterTracks_);
        if (a.placement == Placement::trackEnd) grown_.count = std::max(grown_.count, a.lba + need - grown_.firstLba);
        used_.push_back(Interval{a.lba, a.lba + need});
        std::sort(used_.begin(), used_.end(), [](const Interval& x, const Interval& y) { return x.first < y.first; });
        spaceEnd_ = std::max<std::int64_t>(spaceEnd_, a.lba + need);
        return a;
    }

    // Writes `count` new sectors of `data` from `lba` (Form 1 data, or Form 2 2324 a sector).
    void writeData(std::int64_t lba, const std::string& data, std::uint64_t count, bool form2, const std::string& what,
                   const std::vector<SectorShape>* shapes = nullptr) {
        const std::size_t unit = form2 ? form2DataSize : block;
        for (std::uint64_t k = 0; k < count; ++k) {
            SectorShape shape;
            // A new directory sector copies the old sector at the same index, or the last one. End
            // bits are cleared on all and restored from the old last sector on the new last one,
            // so when one sector grows to two only the second carries them.
            if (shapes != nullptr && !shapes->empty()) {
                shape = (*shapes)[std::min<std::size_t>(k, shapes->size() - 1)];
                shape.subheader[2] = static_cast<std::uint8_t>(shape.subheader[2] & ~endBits);
                if (k + 1 == count) shape.subheader[2] |= shapes->back().subheader[2] & endBits;
            } else {
                // Without shapes the mode follows the track type, and the submode byte is chosen
                // by form, with end bits on the last sector.
                shape.mode = track_.type == TrackType::mode1Raw ? 1 : 2;
                shape.subheader[2] = static_cast<std::uint8_t>((form2 ? 0x20 : 0x08) | (k + 1 == count ? endBits : 0));
            }
            const std::int64_t at = lba + static_cast<std::int64_t>(k);
            // The data is cut into units, the last of them partial: 5000 bytes in 2048-byte units
            // gives 2048, 2048 and 904. A sector past the data gets no bytes.
            const std::size_t start = static_cast<std::size_t>(k * unit);
            buildSector(edits_.at(at, track_, what), at, track_.type, shape, data.data() + std::min(start, data.size()),
                        start < data.size() ? std::min(unit, data.size() - start) : 0);
        }
    }

    // The shapes of a directory's sectors, to make its new ones alike.
    std::vector<SectorShape> shapesOf(const IsoEntry& directory) {
        std::vector<SectorShape> shapes;
        SectorRead sector;
        // A 2048-byte image has no subheaders, so the result is empty and writeData uses its
        // defaults; otherwise bytes 16-19 of each raw sector are the subheader.
        for (std::uint64_t k = 0; k < directory.sectors() && track_.type != TrackType::userData; ++k) {
            image_.readSector(std::int64_t{directory.lba()} + static_cast<std::int64_t>(k), sector);
            SectorShape shape;
            shape.mode = sector.form == SectorForm::mode1 ? 1 : 2;
            std::memcpy(shape.subheader, sector.bytes + 16, 4);
            shapes.push_back(shape);
        }
        return shapes;
    }

    // `record` added to `parent`: written where it was, grown in place or
    // moved. The parent's extent and size as they will be.
    std::pair<std::uint32_t, std::uint32_t> addRecord(InsertPlan& plan, const IsoEntry& parent, const std::string& record,
                                                      std::vector<PathDir>& dirs) {
        std::vector<std::string> records = recordsOf(image_, parent);
        // The new record goes before the first record after "." and ".." whose identifier sorts
        // after it.
        auto at = std::find_if(records.begin() + 2, records.end(),
                               [&](const std::string& r) { return idOf(r) > idOf(record); });
        records.insert(at, record);
        std::vector<std::string> sectors = layOut(records);
        const std::int64_t had = static_cast<std::int64_t>(parent.sectors());
        const std::int64_t need = static_cast<std::int64_t>(sectors.size());
        std::int64_t lba = parent.lba();
        // A directory that still fits is rewritten in place, and nothing that names it changes.
        if (need > had) {
            const Allocation a = take(need, parent.lba(), had);
            lba = a.lba;
            plan.appended += a.appended;
            plan.parentMoved = lba != parent.lba();
            const std::uint32_t size = static_cast<std::uint32_t>(need * block);
            // "." (and the root's "..") name the directory itself.
            auto* dot = reinterpret_cast<std::uint8_t*>(&records[0][0]);
            putBoth32(dot + 2, static_cast<std::uint32_t>(lba));
            putBoth32(dot + 10, size);
            if (parent.path.empty()) {
                auto* up = reinterpret_cast<std::uint8_t*>(&records[1][0]);
                putBoth32(up + 2, static_cast<std::uint32_t>(lba));
                putBoth32(up + 10, size);
            }
            // The sectors are laid out again, since they are copies taken before "." was patched.
            sectors = layOut(records);
            // Names are patched, and dirs is updated for the path tables, before the data is
            // written; the old sectors are freed only after the directory moved.
            updateNames(plan, parent, static_cast<std::uint32_t>(lba), size, records);
            for (PathDir& d : dirs)
                if (d.path == parent.path) d.lba = static_cast<std::uint32_t>(lba);
        }
        const std::vector<SectorShape> shapes = shapesOf(parent);
        std::string bytes;
        for (const std::string& s : sectors) bytes += s;
        writeData(lba, bytes, sectors.size(), false, "directory", &shapes);
        if (lba != parent.lba()) freeSectors(parent.lba(), had);
        // The size is never reduced: had 2 and need 1 gives 4096.
        return {static_cast<std::uint32_t>(lba), static_cast<std::uint32_t>(std::max(need, had) * block)};
    }

    void freeSectors(std::int64_t lba, std::int64_t count) {
        std::int64_t afterLast = descriptors_.end;
        for (const Interval& u : used_) afterLast = std::max(afterLast, u.end);
        // Freed sectors are filled with the unused shape for the sector after the last one in use.
        const SectorShape fill = unusedShape(image_, track_, afterLast);
        for (std::int64_t k = 0; k < count; ++k)
            buildSector(edits_.existing(lba + k, "freed"), lba + k, track_.type, fill, nullptr, 0);
    }

    // Everything that names a directory that grew or moved.
    void updateNames(InsertPlan& plan, const IsoEntry& directory, std::uint32_t lba, std::uint32_t size,
                     const std::vector<std::string>& records) {
        // Each differing extent or length is noted as a ChangedField before both byte orders are
        // overwritten.
        auto set = [&](std::int64_t sectorLba, std::uint32_t byte, const char* what) {
            SectorRead& s = edits_.existing(sectorLba, what);
            std::uint8_t* r = s.bytes + s.dataStart + byte;
            if (le32(r + 2) != lba) plan.fields.push_back(ChangedField{sectorLba, byte + 2, "extent", le32(r + 2), lba});
            if (le32(r + 10) != size) plan.fields.push_back(ChangedField{sectorLba, byte + 10, "data_length", le32(r + 10), size});
            putBoth32(r + 2, lba);
            putBoth32(r + 10, size);
        };
        // The root's record lies at byte 156 of each descriptor whose type byte is 1; any other
        // directory's record lies in its parent.
        if (directory.path.empty()) {
            for (const std::int64_t d : descriptors_.lbas) {
                SectorRead& s = edits_.existing(d, "descriptor");
                if (s.bytes[s.dataStart] == 1) set(d, 156, "descriptor");
            }
        } else {
            const RecordSpot spot = recordOf(image_, volume_, directory);
            set(spot.lba, spot.byte, "directory");
        }
        // Each subdirectory's "..": its second record.
        for (std::size_t i = 2; i < records.size(); ++i) {
            const auto* r = reinterpret_cast<const std::uint8_t*>(records[i].data());
            if ((r[25] & 0x02) == 0 || le32(r + 2) == lba || le32(r + 2) == newDirectory_) continue;
            SectorRead& s = edits_.existing(le32(r + 2), "directory");
            set(le32(r + 2), s.bytes[s.dataStart], "directory");
        }
    }

    // The path tables from `dirs`, when they have any; they must fit their sectors.
    void writePathTables(InsertPlan& plan, const std::vector<PathDir>& dirs) {
        SectorRead& pvd = edits_.existing(descriptors_.lbas.empty() ? 16 : descriptors_.lbas.front(), "descriptor");
        std::uint8_t* d = pvd.bytes + pvd.dataStart;
        const std::uint32_t oldSize = le32(d + 132);
        // A recorded size of 0 means there are no path tables to rewrite.
        if (oldSize == 0) return;
        const std::string little = pathTable(dirs, false), big = pathTable(dirs, true);
        // The tables may use whole sectors of their old size: 100 bytes give room for 2048.
        const std::uint64_t room = (std::uint64_t{oldSize} + block - 1) / block * block;
        if (little.size() > room)
            throw DiscError("the path tables would need " + std::to_string(little.size()) + " bytes and have room for " +
                            std::to_string(room) + "; nothing written");
        if (little.size() != oldSize) {
            plan.fields.push_back(ChangedField{descriptors_.lbas.front(), 132, "path_table_size", oldSize, little.size()});
            putBoth32(d + 132, static_cast<std::uint32_t>(little.size()));
        }
        // The four locations are two little-endian tables and two big-endian tables; a location of
        // 0 is skipped. Each table's sectors are rewritten whole, padded with zeros to the room.
        const std::uint32_t places[] = {le32(d + 140), le32(d + 144), be32(d + 148), be32(d + 152)};
        for (int i = 0; i < 4; ++i) {
            if (places[i] == 0) continue;
            const std::string& table = i < 2 ? little : big;
            for (std::uint64_t k = 0; k * block < room; ++k) {
                std::string part = k * block < table.size() ? table.substr(k * block, block) : std::string();
                part.resize(block, '\0');
                putData(edits_.existing(places[i] + static_cast<std::int64_t>(k), "path_table"), part);
            }
        }
    }

    std::vector<PathDir> directories() {
        // The root comes first, with an empty path, and every directory's id is the last part of
        // its path.
        std::vector<PathDir> dirs{{"", "", volume_.root().lba()}};
        for (const IsoEntry& e : volume_.tree())
            if (e.kind == EntryKind::dir) {
                const std::size_t slash = e.path.rfind('/');
                dirs.push_back(PathDir{e.path, slash == std::string::npos ? e.path : e.path.substr(slash + 1), e.lba()});
            }
        return dirs;
    }

    void finish(InsertPlan& plan) {
        // The volume space size is raised in every descriptor only when sectors were handed out
        // past it.
        if (spaceEnd_ > descriptors_.spaceSize)
            for (const std::int64_t lba : descriptors_.lbas) {
                SectorRead& s = edits_.existing(lba, "descriptor");
                std::uint8_t* bytes = s.bytes + s.dataStart;
                plan.fields.push_back(ChangedField{lba, 80, "volume_space_size", le32(bytes + 80), static_cast<std::uint64_t>(spaceEnd_)});
                putBoth32(bytes + 80, static_cast<std::uint32_t>(spaceEnd_));
            }
        edits_.finish(plan.sectors_, plan.writes);
    }

    DiscImage& image_;
    IsoVolume& volume_;
    SectorEdits edits_;
    Descriptors descriptors_;
    bool moveLaterTracks_ = false;
    ImageExtent track_, grown_;
    std::vector<Interval> used_;
    std::int64_t spaceEnd_ = 0;
    std::int64_t newDirectory_ = -1;  // made here: its "." and ".." are written whole
};

}  // namespace

InsertPlan planInsert(DiscImage& image, IsoVolume& volume, const std::string& path, const std::string& data,
                      bool form2, bool moveLaterTracks) {
    const Target target = targetOf(volume, path);
    Inserter inserter(image, volume, moveLaterTracks);
    if (form2 && inserter.track_.type == TrackType::userData)
        throw DiscError("a 2048-byte image holds no Form 2 sectors");
    if (form2 && inserter.track_.type == TrackType::mode1Raw) throw DiscError("a Mode 1 track holds no Form 2 sectors");
    const std::size_t unit = form2 ? form2DataSize : block;
    if (form2 && data.size() % unit != 0)
        throw DiscError("a Form 2 file's data comes 2324 bytes a sector; " + std::to_string(data.size()) +
                        " bytes are not whole sectors");
    InsertPlan plan;
    plan.sectors = (data.size() + unit - 1) / unit;
    // A Form 2 file's length counts 2048 per sector: 4648 bytes make 2 sectors and a length of
    // 4096.
    const std::uint64_t length = form2 ? plan.sectors * block : data.size();
    if (length > 0xFFFFFFFFu) throw DiscError("a file of one extent holds less than 4 GiB");
    // An empty file takes no sectors, and its record keeps plan.lba as it stands.
    if (plan.sectors != 0) {
        const Allocation a = inserter.take(static_cast<std::int64_t>(plan.sectors));
        plan.lba = static_cast<std::uint32_t>(a.lba);
        plan.placement = a.placement;
        plan.appended += a.appended;
        inserter.writeData(a.lba, data, plan.sectors, form2, "data");
    }
    // The parent's "." is the model for the date and the CD-XA fields of the new record.
    const std::vector<std::string> parentRecords = recordsOf(image, target.parent);
    const std::string record = newRecord(parentRecords[0], target.name + ";1", plan.lba, static_cast<std::uint32_t>(length),
                                         false, static_cast<std::uint16_t>(form2 ? 0x1555 : 0x0d55));
    std::vector<PathDir> dirs = inserter.directories();
    const std::uint32_t parentLba = inserter.addRecord(plan, target.parent, record, dirs).first;
    // Adding a file changes no directory's extent unless the parent moved, so only then are the
    // path tables rewritten.
    if (parentLba != target.parent.lba()) inserter.writePathTables(plan, dirs);
    inserter.finish(plan);
    return plan;
}

InsertPlan planMkdir(DiscImage& image, IsoVolume& volume, const std::string& path, bool moveLaterTracks) {
    const Target target = targetOf(volume, path);
    if (target.name.find('.') != std::string::npos) throw DiscError("a directory's name has no dot: " + target.name);
    Inserter inserter(image, volume, moveLaterTracks);
    InsertPlan plan;
    plan.sectors = 1;
    // The new directory's sector is taken before the parent grows, so the parent's new sectors
    // cannot overlap it.
    const Allocation a = inserter.take(1);
    plan.lba = static_cast<std::uint32_t>(a.lba);
    plan.placement = a.placement;
    plan.appended += a.appended;
    const std::vector<std::string> parentRecords = recordsOf(image, target.parent);
    std::vector<PathDir> dirs = inserter.directories();
    const std::string parentPath = target.parent.path;
    const std::string newPath = (parentPath.empty() ? "" : parentPath + "/") + target.name;
    // The new directory joins dirs before addRecord, so the path tables include it.
    dirs.push_back(PathDir{newPath, target.name, plan.lba});
    // This keeps updateNames from patching a ".." in a sector that is not built yet.
    inserter.newDirectory_ = plan.lba;
    const auto [parentLba, parentSize] =
        inserter.addRecord(plan, target.parent, newRecord(parentRecords[0], target.name, plan.lba, block, true, std::nullopt), dirs);
    // Its own "." and "..", with the parent where it now is.
    std::string self = newRecord(parentRecords[0], std::string(1, '\0'), plan.lba, block, true, std::nullopt);
    // ".." takes the parent's extent and size as addRecord returned them, after any move; "." and
    // ".." have the one-byte ids 00h and 01h.
    std::string up = newRecord(parentRecords[0], std::string(1, '\1'), parentLba, parentSize, true, std::nullopt);
    const std::vector<SectorShape> shapes = inserter.shapesOf(target.parent);
    inserter.writeData(plan.lba, self + up, 1, false, "directory", &shapes);
    // A new directory always changes the path tables, so they are rewritten even when the parent
    // stayed in place.
    inserter.writePathTables(plan, dirs);
    inserter.finish(plan);
    return plan;
}

}  // namespace tollivan
