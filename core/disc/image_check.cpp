/*
 * Reads the stored sectors of an image's data tracks in blocks, checks each one against the codes
 * its track type calls for, and either reports the bad ones or repairs them. eachSector is the one
 * path both public functions take. It walks the extents in order, lays each stored sector out as a
 * whole cdSectorSize sector, counts it into a CheckSummary and hands it with its check to a
 * callback. verifyImage only reports problems and progress, with the container's pass around the
 * walk. repairImage runs repairSector on each bad sector and turns the changed bytes into
 * RangeWrites, handed out in bounded batches.
 */
#include "core/disc/image_check.h"

#include <algorithm>
#include <cstring>

namespace tollivan {

namespace {

// Whole sectors a read: about 128 KiB, so that what the system copied is
// still in the CPU's cache when checked (1 MiB took 18% longer).
constexpr std::int64_t sectorsPerRead = 56;

// A batch of repairs also ends at this many new bytes (a 2352-byte sector
// rewritten whole is 2352).
constexpr std::size_t batchBytes = std::size_t{1} << 20;

// Tells checkSector and repairSector what the sector at lba should be: 1 for mode1Raw, 2 for both
// Mode 2 types and 0 for any other type, with the flag false only for mode2Plain.
SectorExpectation expectationOf(TrackType type, std::int64_t lba) {
    switch (type) {
    case TrackType::mode1Raw:
        return {lba, 1, true};
    case TrackType::mode2Raw:
        return {lba, 2, true};
    case TrackType::mode2Plain:
        return {lba, 2, false};
    default:
        return {lba, 0, true};
    }
}

// Runs `each(lba, whole sector, check)` over the sectors of the data tracks
// (of `only`, when not empty), reading a block at a time.
void eachSector(DiscImage& image, const std::set<std::int64_t>& only, CheckSummary& summary,
                const std::function<void(const ImageExtent&, std::int64_t, std::uint8_t*, const SectorCheck&)>& each) {
    // block is reused across reads and resized to count times the stored size. sector holds a
    // rebuilt whole sector when the stored one starts past byte 0, or zeros for one that could not
    // be read.
    std::vector<std::uint8_t> block;
    std::uint8_t sector[cdSectorSize];
    for (const ImageExtent& extent : image.extents()) {
        // Audio and 2048-byte user-data extents are only counted into the summary, never read or
        // passed to each.
        if (extent.type == TrackType::audio) {
            summary.audio += static_cast<std::uint64_t>(extent.count);
            continue;
        }
        if (extent.type == TrackType::userData) {
            summary.plain += static_cast<std::uint64_t>(extent.count);
            continue;
        }
        const std::uint32_t size = storedSectorSize(extent.type);
        const std::uint32_t start = storedSectorStart(extent.type);
        // Blocks hold up to sectorsPerRead sectors, and the last block of an extent takes what is
        // left, so an extent of 130 sectors is read as 56, 56 and 18.
        for (std::int64_t first = 0; first < extent.count; first += sectorsPerRead) {
            const std::int64_t count = std::min(sectorsPerRead, extent.count - first);
            // With a set of wanted LBAs, a block is read only if a wanted LBA falls inside it. For
            // only = {100} in an extent starting at 0, block 0..55 is skipped (lower_bound gives
            // 100, not below 56) and block 56..111 is read.
            if (!only.empty()) {
                const auto next = only.lower_bound(extent.firstLba + first);
                if (next == only.end() || *next >= extent.firstLba + first + count) continue;
            }
            block.resize(static_cast<std::size_t>(count) * size);
            std::vector<bool> unreadable;
            try {
                readExactly(image.file(extent.file), extent.byteStart + static_cast<std::uint64_t>(first) * size,
                            block.data(), block.size(), image.files()[extent.file].name);
            } catch (const DiscError&) {
                // A container's damage spoils some of the block: the
                // sectors read one by one, those it cannot give reported.
                if (image.container() == nullptr) throw;
                // Filled only after a failed block read, with one flag per sector of the block. A
                // flag is set for each sector whose own read fails; the others keep the bytes they
                // read.
                unreadable.assign(static_cast<std::size_t>(count), false);
                for (std::int64_t k = 0; k < count; ++k) {
                    try {
                        readExactly(image.file(extent.file),
                                    extent.byteStart + static_cast<std::uint64_t>(first + k) * size,
                                    block.data() + static_cast<std::size_t>(k) * size, size,
                                    image.files()[extent.file].name);
                    } catch (const DiscError&) {
                        unreadable[static_cast<std::size_t>(k)] = true;
                    }
                }
            }
            for (std::int64_t k = 0; k < count; ++k) {
                const std::int64_t lba = extent.firstLba + first + k;
                // A block that was read may still hold LBAs outside only, and these are skipped
                // one by one.
                if (!only.empty() && only.count(lba) == 0) continue;
                // An unreadable sector counts as checked and bad. It reaches each as all zeros
                // with problemUnreadable, so callers see it in LBA order with the rest.
                if (!unreadable.empty() && unreadable[static_cast<std::size_t>(k)]) {
                    ++summary.checked;
                    ++summary.bad;
                    std::memset(sector, 0, sizeof sector);
                    each(extent, lba, sector, SectorCheck{SectorForm::other, problemUnreadable});
                    continue;
                }
                std::uint8_t* stored = block.data() + static_cast<std::size_t>(k) * size;
                // With start 0 the callback gets a pointer into block itself, so changes it makes
                // stay in this in-memory copy and never reach the file.
                std::uint8_t* whole = stored;
                // A type whose stored sectors begin past byte 0 is laid back at byte start of a
                // whole buffer, with the bytes before it zeroed, so checkSector always sees one
                // layout.
                if (start != 0) {
                    std::memset(sector, 0, start);
                    std::memcpy(sector + start, stored, size);
                    whole = sector;
                }
                const SectorCheck check = checkSector(whole, expectationOf(extent.type, lba));
                ++summary.checked;
                // A Form 2 sector whose last four bytes, where its EDC is kept, are all zero is
                // counted as having no EDC. It counts as bad only if the check reports problems.
                if (check.form == SectorForm::form2 && (whole[0x92C] | whole[0x92D] | whole[0x92E] | whole[0x92F]) == 0)
                    ++summary.noEdc;
                if (check.problems != 0) ++summary.bad;
                each(extent, lba, whole, check);
            }
        }
    }
}

}  // namespace

// total is the sector count of every extent, audio and user-data ones included, while done counts
// only the sectors handed to the callback. progress is called once every 256 of them.
CheckSummary verifyImage(DiscImage& image, const std::function<void(const BadSector&)>& onBad,
                         const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    CheckSummary summary;
    std::uint64_t total = 0, done = 0;
    for (const ImageExtent& extent : image.extents()) total += static_cast<std::uint64_t>(extent.count);
    // beginPass comes before any read, so that endPass can report what the container's own check
    // of the whole pass found, kept in summary.damage.
    if (image.container() != nullptr) image.container()->beginPass();
    eachSector(image, {}, summary, [&](const ImageExtent& extent, std::int64_t lba, std::uint8_t*, const SectorCheck& check) {
        if (check.problems != 0) onBad(BadSector{lba, extent.file, check.problems});
        if (progress && ++done % 256 == 0) progress(done, total);
    });
    if (image.container() != nullptr) summary.damage = image.container()->endPass();
    return summary;
}

void repairImage(DiscImage& image, const std::set<std::int64_t>& only, std::size_t batchSectors,
                 const std::function<void(const std::vector<RangeWrite>&, const std::vector<SectorOutcome>&)>& onBatch) {
    // writes and outcomes gather until a batch is full, then are handed to onBatch and cleared.
    // written sums the new bytes of the batch's writes, and the local summary only feeds
    // eachSector.
    std::vector<RangeWrite> writes;
    std::vector<SectorOutcome> outcomes;
    std::size_t written = 0;
    CheckSummary summary;
    eachSector(image, only, summary,
               [&](const ImageExtent& extent, std::int64_t lba, std::uint8_t* whole, const SectorCheck& check) {
                   // A good sector produces no outcome and no write.
                   if (check.problems == 0) return;
                   std::uint8_t before[cdSectorSize];
                   // The copy taken before the repair is what the changed bytes are found against,
                   // and it supplies the bytes each write expects to find.
                   std::memcpy(before, whole, cdSectorSize);
                   SectorOutcome outcome;
                   outcome.sector = BadSector{lba, extent.file, check.problems};
                   const SectorRepair repair = repairSector(whole, expectationOf(extent.type, lba), check);
                   outcome.how = repair.how;
                   outcome.reason = repair.reason;
                   if (repair.how != SectorRepair::How::none) {
                       // The bytes from the first changed to the last, of those the file holds.
                       const std::uint32_t start = storedSectorStart(extent.type);
                       // Only bytes from start on are compared, since those are the ones the file
                       // stores. first stays cdSectorSize when nothing changed; then no write is
                       // made, but the outcome is still reported.
                       std::size_t first = cdSectorSize, last = 0;
                       for (std::size_t i = start; i < cdSectorSize; ++i)
                           if (whole[i] != before[i]) {
                               first = std::min(first, i);
                               last = i;
                               ++outcome.changed;
                           }
                       if (first < cdSectorSize) {
                           RangeWrite write;
                           write.path = image.files()[extent.file].path;
                           // The write spans from the first changed byte to the last, unchanged
                           // bytes between them included, while changed counts only the bytes that
                           // differ. The position subtracts start because the file holds the
                           // sector from byte start: with start 16 and bytes 20 to 23 changed, 4
                           // bytes are written 4 past sectorPosition.
                           write.position = image.sectorPosition(extent, lba) + (first - start);
                           write.expected.assign(reinterpret_cast<const char*>(before + first), last + 1 - first);
                           write.bytes.assign(reinterpret_cast<const char*>(whole + first), last + 1 - first);
                           written += write.bytes.size();
                           writes.push_back(std::move(write));
                       }
                   }
                   outcomes.push_back(std::move(outcome));
                   // A batch ends at batchSectors outcomes or at batchBytes new bytes, whichever
                   // comes first. A batchSectors of 0 hands out each outcome alone.
                   if (outcomes.size() >= batchSectors || written >= batchBytes) {
                       onBatch(writes, outcomes);
                       writes.clear();
                       outcomes.clear();
                       written = 0;
                   }
               });
    // Hands out the last, partial batch; writes can only be non-empty when outcomes are.
    if (!outcomes.empty()) onBatch(writes, outcomes);
}

}  // namespace tollivan
