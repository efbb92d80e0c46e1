// PPF patches (PlayStation Patch File), read in versions 1.0, 2.0 and 3.0 and
// written in 3.0, after the format's developer notes: ppf.txt of PPF 1.0,
// PPF2.txt and PPF3.txt ("1. The header", "2. The patch itself", FILE_ID.DIZ).
//   1.0: "PPF10", method 0, description (50), records from 56:
//        offset (4, little-endian), length, data; length 0: a byte and its count.
//   2.0: "PPF20", method 1, description, size of the image (4), the image's
//        1024 bytes from 9320h, records from 1084: offset (4), length, data.
//   3.0: "PPF30", method 2, description, image type (0 BIN: block from 9320h,
//        1 GI: from 80A0h), block check, undo, a dummy byte, the block when
//        checked, records: offset (8), length, data, and the old data with undo.
//   2.0 and 3.0 may end with "@BEGIN_FILE_ID.DIZ" text "@END_FILE_ID.DIZ" length.
#ifndef TOLLIVAN_CORE_DISC_PPF_H
#define TOLLIVAN_CORE_DISC_PPF_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/disc/journal.h"

namespace tollivan {

struct PpfRecord {
    std::uint64_t offset = 0;
    std::string bytes;  // new
    std::string undo;   // old, when the patch has undo data
};

struct PpfPatch {
    int version = 3;  // 1, 2 or 3
    std::string description;
    std::optional<std::uint32_t> imageSize;  // 2.0 only
    std::uint64_t blockOffset = 0x9320;
    std::string block;  // the 1024 bytes to validate with; empty: no check
    bool hasUndo = false;
    std::vector<PpfRecord> records;
};

constexpr std::size_t ppfBlockSize = 1024;
constexpr std::uint64_t ppfBinBlockOffset = 0x9320;
constexpr std::size_t ppfLargestRecord = 255;

// Throws DiscError naming what is wrong with the patch.
PpfPatch readPpf(const std::string& bytes);
// PPF 3.0, image type BIN, with undo data; block check when `block` is set.
std::string writePpf3(const PpfPatch& patch);

// The records that turn each range's `expected` bytes into its `bytes`: the
// changed bytes only, at most 255 a record, with the old ones as undo data.
std::vector<PpfRecord> ppfRecordsOf(const std::vector<RangeWrite>& writes);

struct PpfPlan {
    std::vector<RangeWrite> writes;
    std::string warning;  // e.g. a 2.0 patch made from a file of another size
};
// The writes that apply (or, with `undo`, take back) `patch` on the file at
// `path`. Refuses (DiscError) a file whose validation block differs, --undo
// without undo data, and records past the file's end. A patch with undo
// data applies only where the file holds its undo data, and is taken back
// only where the file holds its new bytes (each record as the records
// before it leave the file); a patch without applies unless the file holds
// its new bytes at every record already. Those refusals name the first
// offset that differs; `force` writes anyway, with a warning.
PpfPlan planPpf(const PpfPatch& patch, DiscFile& file, const std::string& path, bool undo, bool force = false);

}  // namespace tollivan

#endif
