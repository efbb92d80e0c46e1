/*
 * Finds which disc bytes a PlayStation RAM dump holds, and where. Each file of the ISO volume is a
 * source, and so is each stretch of data sectors that no file or volume structure names; a place
 * of RAM that holds a source's bytes becomes a run. RamWindows indexes the RAM's word-aligned
 * 64-byte windows by hash. One pass over every source looks up a window every 512 bytes and
 * tallies hits by source and load address (RAM offset minus file offset). compare then checks the
 * best-supported loads byte by byte, residentMap drops runs that others explain better and marks
 * overlapping ones ambiguous, and sourcesOf answers for one address from that map.
 */
#include "core/disc/resident.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "core/disc/locate.h"
#include "core/psx/exe_header.h"
#include "core/psx/memory_map.h"

namespace tollivan {

namespace {

constexpr std::size_t window = 64;      // bytes hashed and compared at a time
constexpr std::size_t probeStep = 512;  // between the windows of a sector looked up
constexpr std::size_t ramStep = 4;      // between the RAM's windows: a load address is word-aligned
constexpr std::size_t block = 64;       // bytes of a run judged at a time
constexpr std::size_t bridged = 4;      // blocks that disagree inside a run before it ends
constexpr std::size_t commonWindow = 16;       // a window the RAM holds more often than this is not looked up
constexpr std::size_t mostCandidates = 4096;   // file and load pairs compared, the most hits first
constexpr std::int64_t sectorsPerRead = 56;    // as image verify: 128 KiB, still in the cache when hashed

// Reads 8 bytes in host byte order through memcpy, so `p` needs no alignment; the RAM index and
// the disc probes both hash through it, so only consistency between them matters.
std::uint64_t word64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The hash of a window: eight independent products, then mixed.
std::uint64_t windowHash(const std::uint8_t* p) {
    static constexpr std::uint64_t k[8] = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                                           0xD6E8FEB86659FD93u, 0xFF51AFD7ED558CCDu, 0xC4CEB9FE1A85EC53u,
                                           0xBF58476D1CE4E5B9u, 0x94D049BB133111EBu};
    std::uint64_t h = 0;
    // Each of the eight words is xored with one constant and multiplied by another, so equal words
    // at different places of the window add different terms; the shift, multiply and shift after
    // that mix the sum so that both its low bits (the bucket) and its top 24 bits (the filter bit)
    // depend on every word.
    for (int i = 0; i < 8; ++i) h += (word64(p + 8 * i) ^ k[7 - i]) * k[i];
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9u;
    return h ^ (h >> 29);
}

// Zeros, a fill, any pattern of 8 bytes or fewer: found everywhere, telling nothing.
bool periodic(const std::uint8_t* p) { return std::memcmp(p, p + 8, window - 8) == 0; }

// Maps a window's hash to the RAM offsets that hold it. entries_ keeps the windows grouped by the
// low 18 bits of their hash, starts_[b] and starts_[b + 1] bound group b, and filter_ is a
// 2^24-bit table of top hash bits that rejects most lookups before any bucket is read. It keeps a
// reference to `ram`, which must outlive it.
class RamWindows {
public:
    explicit RamWindows(const std::vector<std::uint8_t>& ram)
        : ram_(ram), filter_(std::size_t{1} << 18), starts_((std::size_t{1} << bucketBits) + 1) {
        // A RAM shorter than one window leaves entries_ empty and every filter bit clear, so find
        // never reports a place.
        if (ram.size() < window) return;
        // The windows by bucket (a counting sort on the hash's top bits), by
        // hash inside each; a hash the RAM holds too often is left out.
        std::vector<Entry> all;
        all.reserve(ram.size() / ramStep);
        // Windows start every 4 bytes, so a 2 MiB RAM gives (2097152 - 64) / 4 + 1 = 524273
        // windows before periodic ones are left out.
        for (std::size_t at = 0; at + window <= ram.size(); at += ramStep)
            if (!periodic(&ram[at])) all.push_back(Entry{windowHash(&ram[at]), static_cast<std::uint32_t>(at)});
        std::vector<std::uint32_t> first((std::size_t{1} << bucketBits) + 1);
        // Counting sort: first[b + 1] counts bucket b, and the running sum that follows turns
        // first[b] into the index where bucket b begins in `sorted`.
        for (const Entry& e : all) ++first[bucket(e.hash) + 1];
        for (std::size_t b = 1; b < first.size(); ++b) first[b] += first[b - 1];
        std::vector<Entry> sorted(all.size());
        {
            // next is each bucket's write position, advanced as entries land, so a bucket first
            // holds its entries in RAM order.
            std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
            for (const Entry& e : all) sorted[next[bucket(e.hash)]++] = e;
        }
        entries_.reserve(sorted.size());
        for (std::size_t b = 0; b + 1 < first.size(); ++b) {
            starts_[b] = static_cast<std::uint32_t>(entries_.size());
            const auto begin = sorted.begin() + first[b], end = sorted.begin() + first[b + 1];
            // Sorting by hash, then offset, puts equal hashes side by side, lowest RAM offset
            // first, which is the order find reports them in.
            std::sort(begin, end, [](const Entry& x, const Entry& y) { return x.hash < y.hash || (x.hash == y.hash && x.at < y.at); });
            for (auto i = begin; i != end;) {
                auto j = i;
                while (j != end && j->hash == i->hash) ++j;
                // A hash held at more than 16 places is left out entirely, not cut to 16: a
                // 64-byte table repeated 20 times adds no entry at all.
                if (j - i <= static_cast<std::ptrdiff_t>(commonWindow)) entries_.insert(entries_.end(), i, j);
                i = j;
            }
        }
        // The sentinel closes the last bucket, so find can read starts_[b + 1] for every bucket.
        starts_.back() = static_cast<std::uint32_t>(entries_.size());
        // Only kept entries set filter bits, so a hash dropped as too common also fails the filter
        // unless a kept hash shares its top 24 bits.
        for (const Entry& e : entries_) filter_[bit(e.hash) >> 6] |= std::uint64_t{1} << (bit(e.hash) & 63);
    }

    // Each place of the RAM that holds the 64 bytes at `p`.
    template <typename Found>
    void find(const std::uint8_t* p, Found found) const {
        const std::uint64_t h = windowHash(p);
        // A clear bit proves no kept window has this hash; a set bit can come from another hash,
        // so the bucket scan still compares the full hash and then the bytes.
        if ((filter_[bit(h) >> 6] >> (bit(h) & 63) & 1) == 0) return;
        const std::size_t b = bucket(h);
        // Equal hashes alone could be a collision; the memcmp makes each reported offset hold
        // exactly these 64 bytes.
        for (std::uint32_t i = starts_[b]; i < starts_[b + 1]; ++i)
            if (entries_[i].hash == h && std::memcmp(&ram_[entries_[i].at], p, window) == 0 && !periodic(p))
                found(entries_[i].at);
    }

private:
    struct Entry {
        std::uint64_t hash;
        std::uint32_t at;
    };
    static constexpr int bucketBits = 18;
    // The top 24 bits pick the filter bit, apart from the low 18 bits that pick the bucket.
    static std::uint64_t bit(std::uint64_t h) { return h >> 40; }  // 2^24 bits
    static std::size_t bucket(std::uint64_t h) { return static_cast<std::size_t>(h & ((1u << bucketBits) - 1)); }

    const std::vector<std::uint8_t>& ram_;
    std::vector<std::uint64_t> filter_;
    std::vector<std::uint32_t> starts_;
    std::vector<Entry> entries_;
};

// Where a stored sector's user data is, as its track type and its own mode
// and subheader say (psx-spx "CDROM Sector Encoding"); size 0 for none.
struct DataPlace {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// Offsets are within the stored sector: a raw sector has 12 sync and 4 header bytes, so a mode 2
// subheader starts at 16, its submode at 18 and its data at 24; a plain mode 2 sector starts with
// the subheader, submode at 2, data at 8. Submode bit 0x20 selects form 2 and its larger data
// size.
DataPlace dataOf(const std::uint8_t* stored, TrackType type) {
    auto mode2 = [](std::uint8_t submode, std::uint32_t start) {
        return DataPlace{start, (submode & 0x20) != 0 ? static_cast<std::uint32_t>(form2DataSize) : 2048u};
    };
    switch (type) {
    case TrackType::mode1Raw:
        return {16, 2048};
    case TrackType::userData:
        return {0, 2048};
    case TrackType::mode2Plain:
        return mode2(stored[2], 8);
    case TrackType::mode2Raw:
        return mode2(stored[18], 24);
    case TrackType::anyRaw:
        // The mode byte is the last header byte at 15; any mode other than 1 or 2 gives size 0, no
        // data.
        if (stored[15] == 1) return {16, 2048};
        if (stored[15] == 2) return mode2(stored[18], 24);
        return {};
    case TrackType::audio:
        break;
    }
    return {};
}

// Calls each(file offset, data, size) for the sectors of `source` from file
// sector `first` up to `end`, reading a block of sectors at a time; sectors
// that no file of the image stores, or that hold no data, are skipped.
template <typename Each>
void eachSector(DiscImage& image, const ResidentSource& source, std::uint64_t first, std::uint64_t end,
                std::vector<std::uint8_t>& buffer, Each each) {
    const IsoEntry& entry = source.entry;
    // unit is the file's bytes per sector, so file sector k starts at file offset k * unit; total
    // caps what the last sectors pass.
    const std::uint32_t unit = entry.sectorData();
    const std::uint64_t total = entry.dataSize();
    std::uint64_t before = 0;  // file sectors of the extents before this one
    for (const IsoExtent& extent : entry.extents) {
        // An extent covers its size rounded up to whole 2048-byte sectors (5000 bytes take 3), and
        // file sector numbers run on from one extent to the next.
        const std::uint64_t sectors = (std::uint64_t{extent.size} + 2047) / 2048;
        // k and stop clip the requested [first, end) to this extent's file sectors; when they do
        // not meet, the loop does nothing.
        std::uint64_t k = std::max(first, before);
        const std::uint64_t stop = std::min(end, before + sectors);
        while (k < stop) {
            const std::int64_t lba = extent.lba + static_cast<std::int64_t>(k - before);
            const ImageExtent* stored = image.extentOf(lba);
            // A sector that no image file stores, or one on an audio track, is skipped on its own.
            if (stored == nullptr || stored->type == TrackType::audio) {
                ++k;
                continue;
            }
            // A read takes at most 56 sectors and never passes the request's end or the stored
            // extent's end, so one readExactly gets contiguous stored sectors of one size.
            const std::int64_t count = std::min<std::int64_t>(
                {sectorsPerRead, static_cast<std::int64_t>(stop - k), stored->firstLba + stored->count - lba});
            const std::uint32_t size = storedSectorSize(stored->type);
            buffer.resize(static_cast<std::size_t>(count) * size);
            readExactly(image.file(stored->file), image.sectorPosition(*stored, lba), buffer.data(), buffer.size(),
                        image.files()[stored->file].name);
            for (std::int64_t i = 0; i < count; ++i, ++k) {
                const std::uint8_t* sector = buffer.data() + static_cast<std::size_t>(i) * size;
                const DataPlace data = dataOf(sector, stored->type);
                const std::uint64_t offset = k * unit;
                // Sectors holding no data, or lying past the file's size in the rounded-up tail of
                // an extent, pass nothing.
                if (data.size == 0 || offset >= total) continue;
                // Capped by the sector's data, the unit and what is left of the file: a 5000-byte
                // form 1 file's third sector, at offset 4096, passes min(2048, 2048, 904) = 904
                // bytes.
                const std::uint32_t usable =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>({data.size, unit, total - offset}));
                each(offset, sector + data.start, usable);
            }
        }
        before += sectors;
    }
}

// Each form 1 or form 2 entry of the tree becomes a source. Each range of non-audio sectors that
// no volume structure, directory or file holds becomes a made-up form 1 entry; these ranges are
// also appended to `unreferenced`.
std::vector<ResidentSource> sourcesOfDisc(DiscImage& image, IsoVolume& volume,
                                          std::vector<UnreferencedRange>& unreferenced) {
    std::vector<ResidentSource> sources;
    std::vector<std::pair<std::int64_t, std::int64_t>> used;  // sectors held: first, end
    used.emplace_back(0, 16);                                // the system area (ECMA-119 6.2.1)
    // The volume descriptors (from 16 to the terminator, type 255) and the
    // path tables the primary one names (ECMA-119 8.4.14 to 8.4.17).
    SectorRead sector;
    // Descriptors are scanned from sector 16 up to 64 at most. Every sector looked at is counted
    // as held, including the one that stops the scan. A missing sector, short data, type 255 or a
    // missing "CD001" ends the scan.
    for (std::int64_t lba = 16; lba < 64; ++lba) {
        used.emplace_back(lba, lba + 1);
        if (image.extentOf(lba) == nullptr) break;
        image.readSector(lba, sector);
        const std::uint8_t* d = sector.bytes + sector.dataStart;
        if (sector.dataSize < 2048 || d[0] == 255 || std::memcmp(d + 1, "CD001", 5) != 0) break;
        // Only the primary descriptor (type 1) names path tables here; other descriptors are just
        // counted as held.
        if (d[0] != 1) continue;
        // The path table size comes from its little-endian copy at 132; 3000 bytes, for example,
        // gives 2 sectors for each table.
        const std::uint32_t tableSize = std::uint32_t{d[132]} | std::uint32_t{d[133]} << 8 |
                                        std::uint32_t{d[134]} << 16 | std::uint32_t{d[135]} << 24;
        const std::int64_t tableSectors = (std::int64_t{tableSize} + 2047) / 2048;
        // L tables (140, 144) are stored little-endian and M tables (148, 152) big-endian; a
        // location of 0 means no such table.
        for (int at : {140, 144}) {
            const std::uint32_t l = std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 |
                                    std::uint32_t{d[at + 2]} << 16 | std::uint32_t{d[at + 3]} << 24;
            if (l != 0) used.emplace_back(l, l + tableSectors);
        }
        for (int at : {148, 152}) {
            const std::uint32_t m = std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 |
                                    std::uint32_t{d[at + 2]} << 8 | std::uint32_t{d[at + 3]};
            if (m != 0) used.emplace_back(m, m + tableSectors);
        }
    }
    for (const IsoExtent& extent : volume.root().extents)
        used.emplace_back(extent.lba, extent.lba + (std::int64_t{extent.size} + 2047) / 2048);
    for (const IsoEntry& entry : volume.tree()) {
        for (const IsoExtent& extent : entry.extents)
            used.emplace_back(extent.lba, extent.lba + (std::int64_t{extent.size} + 2047) / 2048);
        // Entries of other kinds only mark their sectors as held; they are not searched.
        if (entry.kind == EntryKind::form1 || entry.kind == EntryKind::form2) sources.push_back({entry, false});
    }
    std::sort(used.begin(), used.end());
    // The data sectors of the image outside all of them.
    for (const ImageExtent& extent : image.extents()) {
        if (extent.type == TrackType::audio) continue;
        std::int64_t lba = extent.firstLba;
        const std::int64_t end = extent.firstLba + extent.count;
        // lba is the first sector not yet known to be held, and max copes with overlapping ranges.
        // Example: extent 0 to 100 with ranges [0,16), [16,17), [20,30) moves lba to 16 and 17,
        // records the gap {17, 3}, moves to 30, and leaves {30, 70} for after the loop.
        for (const auto& [first, stop] : used) {
            if (stop <= lba) continue;
            if (first >= end) break;
            if (first > lba) unreferenced.push_back({lba, first - lba});
            lba = std::max(lba, stop);
        }
        if (lba < end) unreferenced.push_back({lba, end - lba});
    }
    for (const UnreferencedRange& range : unreferenced) {
        ResidentSource source;
        source.unreferenced = true;
        source.entry.kind = EntryKind::form1;
        // Each made-up extent holds at most 0x7FFFF sectors, whose byte size 0x7FFFF * 2048 =
        // 1073739776 fits the 32-bit size field.
        for (std::int64_t lba = range.lba; lba < range.lba + range.sectors; lba += 0x7FFFF) {
            const std::int64_t count = std::min<std::int64_t>(0x7FFFF, range.lba + range.sectors - lba);
            source.entry.extents.push_back({static_cast<std::uint32_t>(lba), static_cast<std::uint32_t>(count * 2048)});
        }
        source.entry.size = static_cast<std::uint64_t>(range.sectors) * 2048;
        sources.push_back(source);
    }
    // Stable, so sources with the same first sector keep the order they were added in; candidates
    // and runs refer to sources by their index in this order.
    std::stable_sort(sources.begin(), sources.end(),
                     [](const ResidentSource& a, const ResidentSource& b) { return a.entry.lba() < b.entry.lba(); });
    return sources;
}

// A source placed at one load: the RAM offset where its byte 0 would be, which can be negative or
// past the RAM when only part of it fits.
struct Candidate {
    std::size_t source = 0;
    std::int64_t load = 0;
    std::vector<std::uint32_t> hits;  // RAM offsets of windows that matched
};

// The runs of one source at one load address.
void compare(DiscImage& image, const std::vector<std::uint8_t>& ram, const ResidentSource& source,
             const Candidate& candidate, std::vector<std::uint8_t>& buffer, std::vector<ResidentRun>& runs) {
    const std::int64_t size = static_cast<std::int64_t>(ram.size());
    const std::int64_t fileSize = static_cast<std::int64_t>(source.entry.dataSize());
    // [a, b) is the part of RAM the file covers at this load, clipped to the RAM; an empty span
    // gives no runs.
    const std::int64_t a = std::max<std::int64_t>(candidate.load, 0);
    const std::int64_t b = std::min<std::int64_t>(candidate.load + fileSize, size);
    if (b <= a) return;
    // The file's bytes at their RAM places; a byte not read is never equal.
    std::vector<std::uint8_t> file(static_cast<std::size_t>(b - a));
    // Each byte starts as the inverse of its RAM byte, which always differs from it, so bytes that
    // no sector supplies count as disagreeing.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(~ram[static_cast<std::size_t>(a) + i]);
    const std::uint32_t unit = source.entry.sectorData();
    const std::uint64_t firstOffset = static_cast<std::uint64_t>(a - candidate.load);
    const std::uint64_t endOffset = static_cast<std::uint64_t>(b - candidate.load);
    // Only the sectors covering [firstOffset, endOffset) are read, and each one copies just its
    // part inside that span.
    eachSector(image, source, firstOffset / unit, (endOffset + unit - 1) / unit, buffer,
               [&](std::uint64_t offset, const std::uint8_t* data, std::uint32_t count) {
                   const std::uint64_t from = std::max(offset, firstOffset);
                   const std::uint64_t to = std::min(offset + count, endOffset);
                   if (from < to)
                       std::memcpy(&file[static_cast<std::size_t>(from - firstOffset)], data + (from - offset),
                                   static_cast<std::size_t>(to - from));
               });
    const std::uint8_t* r = &ram[static_cast<std::size_t>(a)];
    const std::size_t length = file.size();
    const std::size_t blocks = (length + block - 1) / block;
    std::vector<bool> agrees(blocks);
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::size_t from = k * block, to = std::min(length, from + block);
        std::size_t same = 0;
        for (std::size_t i = from; i < to; ++i) same += r[i] == file[i];
        // A block agrees when at least three quarters of its bytes match: 48 of 64, or 8 of a
        // final 10-byte block (8 * 4 = 32 >= 30).
        agrees[k] = same * 4 >= (to - from) * 3;
    }
    std::vector<std::uint32_t> hits = candidate.hits;
    std::sort(hits.begin(), hits.end());
    std::size_t k = 0;
    while (k < blocks) {
        if (!agrees[k]) {
            ++k;
            continue;
        }
        std::size_t last = k, next = k + 1, gap = 0;
        // A run grows from agreeing block k across at most four disagreeing blocks in a row, and
        // last is always an agreeing block. Example: agree, two disagree, agree, then five
        // disagree gives a run of blocks k to k + 3.
        while (next < blocks && gap <= bridged) {
            if (agrees[next]) {
                last = next;
                gap = 0;
            } else {
                ++gap;
            }
            ++next;
        }
        // The run is then trimmed to start and end on matching bytes and grown outward byte by
        // byte while bytes match, which can reach past its blocks on either side.
        std::size_t start = k * block, end = std::min(length, (last + 1) * block);
        k = last + 1;
        while (start < end && r[start] != file[start]) ++start;
        while (end > start && r[end - 1] != file[end - 1]) --end;
        while (start > 0 && r[start - 1] == file[start - 1]) --start;
        while (end < length && r[end] == file[end]) ++end;
        const std::uint32_t ramStart = static_cast<std::uint32_t>(a + static_cast<std::int64_t>(start));
        const std::uint32_t ramEnd = static_cast<std::uint32_t>(a + static_cast<std::int64_t>(end));
        const auto hit = std::lower_bound(hits.begin(), hits.end(), ramStart);
        if (hit == hits.end() || *hit >= ramEnd) continue;  // bytes that agree by chance (zeros), no window matched
        ResidentRun run;
        run.source = candidate.source;
        run.start = ramStart;
        run.end = ramEnd;
        run.load = candidate.load;
        // differ lists the run's mismatched RAM offsets in ascending order, the order sourcesOf's
        // lower_bound relies on.
        for (std::size_t i = start; i < end; ++i)
            if (r[i] != file[i]) run.differ.push_back(static_cast<std::uint32_t>(a + static_cast<std::int64_t>(i)));
        runs.push_back(std::move(run));
    }
}

// Offset 0x10000 gives 0x80010000.
std::uint32_t kseg0(std::int64_t ramOffset) {
    return static_cast<std::uint32_t>(0x80000000u + static_cast<std::uint32_t>(ramOffset));
}

}  // namespace

ResidentMap residentMap(DiscImage& image, IsoVolume& volume, const std::vector<std::uint8_t>& ram) {
    ResidentMap map;
    map.ramSize = ram.size();
    map.sources = sourcesOfDisc(image, volume, map.unreferenced);
    const RamWindows windows(ram);
    // One pass over the disc: the windows of every source that the RAM holds.
    std::map<std::pair<std::size_t, std::int64_t>, std::vector<std::uint32_t>> hits;
    std::vector<std::uint8_t> buffer;
    for (std::size_t s = 0; s < map.sources.size(); ++s) {
        const ResidentSource& source = map.sources[s];
        eachSector(image, source, 0, source.entry.sectors(), buffer,
                   [&](std::uint64_t offset, const std::uint8_t* data, std::uint32_t size) {
                       // A probe is found only where its RAM place starts one of the indexed
                       // 4-byte-aligned windows.
                       for (std::uint32_t at = 0; at + window <= size; at += probeStep)
                           windows.find(data + at, [&](std::uint32_t ramAt) {
                               hits[{s, std::int64_t{ramAt} - static_cast<std::int64_t>(offset + at)}].push_back(ramAt);
                           });
                   });
    }
    std::vector<Candidate> candidates;
    for (auto& [key, list] : hits) candidates.push_back(Candidate{key.first, key.second, std::move(list)});
    // Stable on hit count, most first, so equal counts keep the map's source-then-load order; the
    // cut to 4096 keeps the best-supported placements.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.hits.size() > y.hits.size(); });
    if (candidates.size() > mostCandidates) candidates.resize(mostCandidates);
    std::vector<ResidentRun> runs;
    for (const Candidate& candidate : candidates) compare(image, ram, map.sources[candidate.source], candidate, buffer, runs);
    // Start ascending, longer first at equal starts; the overlap loops below stop at the first run
    // starting at or past the current run's end.
    std::sort(runs.begin(), runs.end(), [](const ResidentRun& x, const ResidentRun& y) {
        return x.start != y.start ? x.start < y.start : x.end != y.end ? x.end > y.end : x.source < y.source;
    });
    // A run that agrees by chance with bytes another run explains better is
    // dropped: one inside a run more than twice as long (a repeated table, a
    // routine that two overlays share), or one half covered by a run with
    // less than half as many differing bytes a byte (a file of repeating
    // content, matched again shifted). Runs that still cover the same bytes
    // are ambiguous: two copies of a file, a file and an archive holding it.
    std::vector<bool> dropped(runs.size());
    // Example: a 1000-byte run with 50 differing bytes (0.05 a byte), at least half covered by a
    // 2000-byte run with 10 (0.005), is worse, since 0.05 > 2 * 0.005 + 0.01 = 0.02; with the 0.01
    // added, runs with almost no differing bytes are not dropped on density.
    auto worse = [&](const ResidentRun& r, const ResidentRun& by) {
        const double lr = r.end - r.start, lb = by.end - by.start;
        const double overlap = std::min(r.end, by.end) - std::max(r.start, by.start);
        if (by.start <= r.start && r.end <= by.end && lb > 2 * lr) return true;
        return overlap * 2 >= lr && static_cast<double>(r.differ.size()) / lr >
                                        2 * static_cast<double>(by.differ.size()) / lb + 0.01;
    };
    // Each overlapping pair is tested both ways, and a run already marked dropped still counts as
    // the better one against later runs.
    for (std::size_t i = 0; i < runs.size(); ++i)
        for (std::size_t j = i + 1; j < runs.size() && runs[j].start < runs[i].end; ++j) {
            if (worse(runs[j], runs[i])) dropped[j] = true;
            if (worse(runs[i], runs[j])) dropped[i] = true;
        }
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (!dropped[i]) map.runs.push_back(std::move(runs[i]));
    // Kept runs that still overlap are both marked ambiguous.
    for (std::size_t i = 0; i < map.runs.size(); ++i)
        for (std::size_t j = i + 1; j < map.runs.size() && map.runs[j].start < map.runs[i].end; ++j)
            map.runs[i].ambiguous = map.runs[j].ambiguous = true;
    return map;
}

RamAnchor bootAnchor(IsoVolume& volume) {
    const IsoEntry boot = volume.bootFile();
    const ExeHeader header = readExeHeader(volume.readFile(boot, 0, exeHeaderSize));
    const LoadedFile loaded = loadedExe(header);
    RamAnchor anchor;
    anchor.address = loaded.loadAddress;
    // The boot executable's load address and at most its first 64 KiB of loaded bytes (64 KiB when
    // the header gives no size), passed to readRamDump as its anchor.
    anchor.bytes = volume.readFile(boot, loaded.fileStart, std::min<std::uint32_t>(loaded.loadedSize.value_or(0x10000), 0x10000));
    return anchor;
}

RamDump loadRamDump(DiscFiles& files, const std::string& path, IsoVolume& volume, const Decoders& decoders) {
    std::string reason;
    std::unique_ptr<DiscFile> file = files.open(path, false, reason);
    if (!file) throw DiscError("cannot open " + path + ": " + reason);
    // Files over largestDumpFile are refused before anything is read; the rest is read whole and
    // closed before decoding.
    if (file->size() > largestDumpFile)
        throw DiscError(path + ": " + std::to_string(file->size()) +
                        " bytes, more than any RAM dump or save state (64 MiB)");
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    readExactly(*file, 0, &bytes[0], bytes.size(), path);
    file.reset();
    RamAnchor anchor;
    try {
        anchor = bootAnchor(volume);
    } catch (const DiscError&) {
        // No boot executable: raw dumps still read.
    }
    // Without a readable boot executable, the anchor stays default-constructed.
    try {
        return readRamDump(bytes, decoders, anchor);
    } catch (const DiscError& e) {
        throw DiscError(path + ": " + e.what());
    }
}

std::vector<AddressSource> sourcesOf(const ResidentMap& map, std::uint32_t address) {
    std::vector<AddressSource> found;
    // An address outside the dump's RAM gives no offset and no sources.
    const std::optional<std::uint32_t> at = dumpOffsetOf(address, map.ramSize);
    if (!at) return found;
    for (const ResidentRun& run : map.runs) {
        // Runs are sorted by start, so no later run can cover the offset.
        if (run.start > *at) break;
        if (*at >= run.end) continue;
        AddressSource source;
        source.entry = map.sources[run.source].entry;
        source.unreferenced = map.sources[run.source].unreferenced;
        source.offset = run.offsetAt(*at);
        source.load = kseg0(run.load);
        // When the byte at the address agrees, match is the length of the agreeing stretch around
        // it, bounded by the nearest differing bytes or the run's ends. Example: run [0x1000,
        // 0x2000) differing at 0x1100 and 0x1800, address at 0x1400, gives 0x1800 - 0x1101 =
        // 0x6FF; a differing byte leaves match at its default.
        const auto next = std::lower_bound(run.differ.begin(), run.differ.end(), *at);
        if (next == run.differ.end() || *next != *at) {
            const std::uint32_t to = next == run.differ.end() ? run.end : *next;
            const std::uint32_t from = next == run.differ.begin() ? run.start : *(next - 1) + 1;
            source.match = to - from;
        }
        found.push_back(source);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const AddressSource& x, const AddressSource& y) { return x.match > y.match; });
    // Every answer is marked ambiguous when more than one source covers the address.
    for (AddressSource& source : found) source.ambiguous = found.size() > 1;
    return found;
}

std::string unplacedAddress(std::uint32_t address, const ResidentMap& map) {
    if (!dumpOffsetOf(address, map.ramSize))
        return "address " + hexWithPrefix(address) + " is not in the dump's RAM (" + std::to_string(map.ramSize >> 20) +
               " MiB)";
    return "address " + hexWithPrefix(address) + ": its bytes in the dump match no file of the disc";
}

std::vector<AddressSource> sourcesInDump(DiscImage& image, IsoVolume& volume, DiscFiles& files,
                                         const std::string& dumpPath, const Decoders& decoders,
                                         std::uint32_t address) {
    // Builds the whole map for the dump, then answers one address; an address that no run covers
    // becomes a DiscError.
    const RamDump dump = loadRamDump(files, dumpPath, volume, decoders);
    const ResidentMap map = residentMap(image, volume, dump.ram);
    std::vector<AddressSource> found = sourcesOf(map, address);
    if (found.empty()) throw DiscError(unplacedAddress(address, map));
    return found;
}

}  // namespace tollivan
