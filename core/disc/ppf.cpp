/*
 * Reads PPF patches of versions 1.0, 2.0 and 3.0 into records, writes them back as 3.0, turns
 * planned range writes into records, and plans applying or undoing a patch on an image file.
 * planPpf does all its checks before anything is written. Every record must lie within the file
 * and the validation block must match. Where undo data exists, each record must find the bytes it
 * expects once the writes of earlier records are taken into account. A failed check throws unless
 * forced, in which case it becomes a warning. Each planned write carries the bytes read now as its
 * expected contents, and records that follow one another directly are merged into one write.
 */
#include "core/disc/ppf.h"

#include <algorithm>

namespace tollivan {

namespace {

constexpr std::size_t descriptionSize = 50;
const std::string dizBegin = "@BEGIN_FILE_ID.DIZ";
const std::string dizEnd = "@END_FILE_ID.DIZ";

// Makes no bounds check; callers check the length first.
std::uint64_t little(const std::string& in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    return value;
}

void putLittle(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// Lowercase hex with no padding: 0 gives "0x0" and 26 gives "0x1a".
std::string hexOf(std::uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

std::string byteText(char value) {
    const std::string text = hexOf(static_cast<unsigned char>(value));
    // Pads a single hex digit to two: 0x5 becomes 0x05.
    return text.size() == 3 ? "0x0" + text.substr(2) : text;
}

// Where the records end: before a FILE_ID.DIZ at the end of a 2.0 or 3.0
// patch. Its length follows "@END_FILE_ID.DIZ" in 2 or 4 bytes; the begin
// marker is searched for, not counted to.
std::size_t recordsEnd(const std::string& bytes, std::size_t start) {
    // Tries a 2-byte length, then a 4-byte one; the first layout whose end marker sits just before
    // the length wins.
    for (std::size_t lengthBytes : {std::size_t{2}, std::size_t{4}}) {
        const std::size_t tail = dizEnd.size() + lengthBytes;
        // Needs room for a begin marker after start, plus the end marker and the length.
        if (bytes.size() < start + dizBegin.size() + tail) continue;
        const std::size_t end = bytes.size() - tail;
        if (bytes.compare(end, dizEnd.size(), dizEnd) != 0) continue;
        // Searches back from the last place a begin marker could start before the end marker. A
        // marker found before start is ignored, and the records then run to the end of the file.
        const std::size_t begin = bytes.rfind(dizBegin, end - dizBegin.size());
        if (begin != std::string::npos && begin >= start) return begin;
    }
    // Without a description file, the records run to the end of the file.
    return bytes.size();
}

}  // namespace

PpfPatch readPpf(const std::string& bytes) {
    // Needs the 56-byte common header: the magic, the encoding byte and the 50-byte description;
    // bytes[3] is the major version and bytes[4] must be '0'.
    if (bytes.size() < 56 || bytes.compare(0, 3, "PPF") != 0 || bytes[4] != '0' || bytes[3] < '1' || bytes[3] > '3')
        throw DiscError("not a PPF patch: no \"PPF10\", \"PPF20\" or \"PPF30\" at its start");
    PpfPatch patch;
    patch.version = bytes[3] - '0';
    // The encoding byte must be the version minus one: 0 for 1.0, 1 for 2.0 and 2 for 3.0.
    if (static_cast<unsigned char>(bytes[5]) != patch.version - 1)
        throw DiscError("PPF" + std::to_string(patch.version) + "0 patch with encoding method " +
                        std::to_string(static_cast<unsigned char>(bytes[5])) + ", not " +
                        std::to_string(patch.version - 1));
    patch.description = bytes.substr(6, descriptionSize);
    // Trailing spaces and NULs are trimmed; writePpf3 pads the description back with spaces.
    while (!patch.description.empty() && (patch.description.back() == ' ' || patch.description.back() == '\0'))
        patch.description.pop_back();
    std::size_t at = 56;
    int offsetBytes = 4;
    if (patch.version == 2) {
        if (bytes.size() < 60 + ppfBlockSize) throw DiscError("PPF 2.0 patch cut short in its header");
        // For 2.0, the source image's size comes first in 4 bytes, then the validation block.
        patch.imageSize = static_cast<std::uint32_t>(little(bytes, 56, 4));
        patch.block = bytes.substr(60, ppfBlockSize);
        at = 60 + ppfBlockSize;
    } else if (patch.version == 3) {
        if (bytes.size() < 60) throw DiscError("PPF 3.0 patch cut short in its header");
        const unsigned imageType = static_cast<unsigned char>(bytes[56]);
        if (imageType > 1) throw DiscError("PPF 3.0 image type " + std::to_string(imageType) + ", not 0 (BIN) or 1 (GI)");
        // The block's offset in the image depends on the image type; 3.0 records use 8-byte
        // offsets.
        patch.blockOffset = imageType == 0 ? ppfBinBlockOffset : 0x80A0;
        patch.hasUndo = bytes[58] != 0;
        at = 60;
        // bytes[57] says whether a validation block follows, and bytes[58] whether each record
        // carries undo bytes.
        if (bytes[57] != 0) {
            if (bytes.size() < 60 + ppfBlockSize) throw DiscError("PPF 3.0 patch cut short in its validation block");
            patch.block = bytes.substr(60, ppfBlockSize);
            at += ppfBlockSize;
        }
        offsetBytes = 8;
    }
    // 1.0 has no description file, so its records run to the end.
    const std::size_t end = patch.version == 1 ? bytes.size() : recordsEnd(bytes, at);
    while (at < end) {
        const std::size_t headerSize = static_cast<std::size_t>(offsetBytes) + 1;
        if (end - at < headerSize) throw DiscError("PPF patch cut short in a record at byte " + hexOf(at));
        PpfRecord record;
        record.offset = little(bytes, at, offsetBytes);
        // The length is a single byte, so a record holds at most 255 bytes.
        const std::size_t length = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(offsetBytes)]);
        at += headerSize;
        if (length == 0 && patch.version == 1) {
            // ppf.txt: a byte and how many times it repeats.
            if (end - at < 2) throw DiscError("PPF patch cut short in a record at byte " + hexOf(at));
            // bytes[at] is the byte and bytes[at+1] the count: 0xAB then 0x03 gives three 0xAB
            // bytes, and a count of 0 gives an empty record, which is dropped below.
            record.bytes.assign(static_cast<unsigned char>(bytes[at + 1]), bytes[at]);
            at += 2;
        } else {
            // With undo data, the new bytes follow the header, then the same number of old bytes.
            const std::size_t stored = patch.hasUndo ? 2 * length : length;
            if (end - at < stored) throw DiscError("PPF patch cut short in a record at byte " + hexOf(at));
            record.bytes = bytes.substr(at, length);
            if (patch.hasUndo) record.undo = bytes.substr(at + length, length);
            at += stored;
        }
        // Empty records are consumed but not kept.
        if (!record.bytes.empty()) patch.records.push_back(std::move(record));
    }
    return patch;
}

std::string writePpf3(const PpfPatch& patch) {
    std::string out = "PPF30";
    // Encoding byte 2 marks 3.0, as readPpf requires.
    out += '\x02';
    std::string description = patch.description.substr(0, descriptionSize);
    description.resize(descriptionSize, ' ');
    out += description;
    out += '\0';                                       // image type: BIN
    // The block-check flag is set exactly when a block follows the header, and readPpf reads it
    // back the same way.
    out += static_cast<char>(patch.block.empty() ? 0 : 1);  // block check
    out += static_cast<char>(patch.hasUndo ? 1 : 0);
    out += '\0';  // dummy
    out += patch.block;
    for (const PpfRecord& record : patch.records) {
        putLittle(out, record.offset, 8);
        // The length is written as one byte, as readPpf reads it.
        out += static_cast<char>(record.bytes.size());
        out += record.bytes;
        // Undo bytes follow the new ones only when the header's undo flag is set.
        if (patch.hasUndo) out += record.undo;
    }
    return out;
}

std::vector<PpfRecord> ppfRecordsOf(const std::vector<RangeWrite>& writes) {
    std::vector<PpfRecord> records;
    for (const RangeWrite& write : writes) {
        std::size_t i = 0;
        while (i < write.bytes.size()) {
            // Only runs that differ from what is expected become records: expected "abcd" and
            // bytes "aXYd" at position 100 give one record at 101 with "XY" and undo "bc".
            if (write.bytes[i] == write.expected[i]) {
                ++i;
                continue;
            }
            // A run ends at an unchanged byte or at ppfLargestRecord bytes, and a new record then
            // continues it.
            std::size_t run = i;
            while (run < write.bytes.size() && run - i < ppfLargestRecord && write.bytes[run] != write.expected[run]) ++run;
            records.push_back(PpfRecord{write.position + i, write.bytes.substr(i, run - i), write.expected.substr(i, run - i)});
            i = run;
        }
    }
    return records;
}

PpfPlan planPpf(const PpfPatch& patch, DiscFile& file, const std::string& path, bool undo, bool force) {
    // Checked first, because undoing needs each record's old bytes.
    if (undo && !patch.hasUndo)
        throw DiscError("the patch holds no undo data (PPF " + std::to_string(patch.version) +
                        ".0 without it): --undo cannot put the old bytes back");
    const std::uint64_t size = file.size();
    // offset > size is tested first, so size - offset cannot wrap; every record must fit before
    // anything is read.
    for (const PpfRecord& record : patch.records)
        if (record.offset > size || record.bytes.size() > size - record.offset)
            throw DiscError("a record at " + hexOf(record.offset) + " runs past the end of " + path + " (" +
                            hexOf(size) + " bytes); nothing written");
    PpfPlan plan;
    // The file must hold the validation block at blockOffset, either as it was when the patch was
    // made or, when undoing, as the patch left it.
    if (!patch.block.empty()) {
        if (patch.blockOffset > size || ppfBlockSize > size - patch.blockOffset)
            throw DiscError(path + " is too short for the patch's validation block at " + hexOf(patch.blockOffset) +
                            "; nothing written");
        // Patched, the block holds the records' new bytes that fall in it.
        std::string expected = patch.block;
        // When undoing, the expected block is the stored one with the records' new bytes laid over
        // the parts that fall inside it.
        if (undo)
            for (const PpfRecord& record : patch.records)
                for (std::size_t i = 0; i < record.bytes.size(); ++i)
                    if (record.offset + i >= patch.blockOffset && record.offset + i < patch.blockOffset + ppfBlockSize)
                        expected[static_cast<std::size_t>(record.offset + i - patch.blockOffset)] = record.bytes[i];
        std::string now(ppfBlockSize, '\0');
        readExactly(file, patch.blockOffset, &now[0], now.size(), path);
        if (now != expected)
            throw DiscError(std::string("the 1024 bytes at ") + hexOf(patch.blockOffset) + " are not those of the " +
                            (undo ? "patched image" : "image the patch was made from") +
                            " (its validation block); nothing written");
    }
    // A different file size only warns.
    if (patch.imageSize && *patch.imageSize != size)
        plan.warning = "the patch was made from a file of " + std::to_string(*patch.imageSize) + " bytes; " + path +
                       " has " + std::to_string(size) + " (its validation block matches)";
    // Back to front when undoing, so that records that overlap undo in turn.
    std::vector<const PpfRecord*> order;
    // The pointers point into patch.records, so the patch must outlive order.
    for (const PpfRecord& record : patch.records) order.push_back(&record);
    if (undo) std::reverse(order.begin(), order.end());
    // written is what this pass puts in place; required, below, is what must already be there for
    // it.
    const auto written = [&](const PpfRecord& record) -> const std::string& { return undo ? record.undo : record.bytes; };
    // The bytes a record must find: with undo data, what it replaces (or,
    // undoing, what it wrote); without, nothing is known.
    const auto required = [&](const PpfRecord& record) -> const std::string* {
        return !patch.hasUndo ? nullptr : undo ? &record.bytes : &record.undo;
    };
    // Records in the order of their offsets, for the earlier ones that write
    // over the same bytes.
    std::vector<std::pair<std::uint64_t, std::size_t>> byOffset;  // offset, step
    std::size_t longest = 0;
    // longest bounds how far before a record an earlier overlapping record can start.
    for (std::size_t step = 0; step < order.size(); ++step) {
        byOffset.emplace_back(order[step]->offset, step);
        longest = std::max(longest, order[step]->bytes.size());
    }
    // Sorted by offset and then by step, for the lower_bound below.
    std::sort(byOffset.begin(), byOffset.end());
    std::string mismatch;  // the first in the file, as text
    std::uint64_t mismatchAt = 0;
    std::vector<std::string> now(order.size());
    for (std::size_t step = 0; step < order.size(); ++step) {
        const PpfRecord& record = *order[step];
        std::string& before = now[step];
        // now[step] keeps the file's current bytes at the record, and they become the write's
        // expected contents.
        before.assign(written(record).size(), '\0');
        readExactly(file, record.offset, &before[0], before.size(), path);
        const std::string* wanted = required(record);
        if (wanted == nullptr) continue;
        // As the records written before this one leave the file.
        std::string seen = before;
        // An overlapping record starts at most longest - 1 bytes earlier: longest 4 and offset 10
        // start the search at 7.
        const std::uint64_t from = record.offset >= longest ? record.offset - longest + 1 : 0;
        std::vector<std::size_t> earlier;
        for (auto it = std::lower_bound(byOffset.begin(), byOffset.end(), std::make_pair(from, std::size_t{0}));
             it != byOffset.end() && it->first < record.offset + seen.size(); ++it)
            if (it->second < step) earlier.push_back(it->second);
        std::sort(earlier.begin(), earlier.end());
        for (std::size_t k : earlier) {
            const std::string& bytes = written(*order[k]);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const std::uint64_t at = order[k]->offset + i;
                if (at >= record.offset && at < record.offset + seen.size())
                    seen[static_cast<std::size_t>(at - record.offset)] = bytes[i];
            }
        }
        // The simulated bytes are compared with the required ones, and only the lowest-offset
        // mismatch in the file is kept as text.
        for (std::size_t i = 0; i < seen.size() && i < wanted->size(); ++i)
            if (seen[i] != (*wanted)[i]) {
                // A mismatch at or after the one already kept is ignored.
                if (!mismatch.empty() && mismatchAt <= record.offset + i) break;
                mismatchAt = record.offset + i;
                mismatch = "at " + hexOf(record.offset + i) + " " + path + " holds " + byteText(seen[i]) +
                           ", not " + byteText((*wanted)[i]) + " as the patch's " +
                           (undo ? "new bytes say (what it wrote there)" : "undo data says (the byte it replaces)");
                break;
            }
    }
    // Whether the file holds, at every record, the patch's new bytes (or undo data).
    const auto holdsEverywhere = [&](bool newBytes) {
        for (std::size_t step = 0; step < order.size(); ++step)
            if (now[step] != (newBytes ? order[step]->bytes : order[step]->undo)) return false;
        return true;
    };
    std::string refusal;
    if (!mismatch.empty()) {
        // A failed check gets a clearer reason when the file already holds, at every record, what
        // this pass would write.
        if (!undo && holdsEverywhere(true))
            refusal = path + " already holds the patch's new bytes at every record: it is applied already";
        else if (undo && holdsEverywhere(false))
            refusal = path + " holds the patch's undo data at every record: it is not applied, nothing to take back";
        else
            refusal = mismatch + (undo ? ": the patch is not applied there, or another patch changed it"
                                       : ": the patch was made from another image, or another patch changed it");
    } else if (!undo && !patch.hasUndo && !order.empty() && holdsEverywhere(true)) {
        // Without undo data no byte was checked, so a patch already in place is caught only by
        // comparing the file with its new bytes.
        refusal = path + " already holds the patch's new bytes at every record: it is applied already";
    }
    if (!refusal.empty()) {
        // With --force, the refusal is appended to any size warning instead of being thrown.
        if (!force)
            throw DiscError(refusal + "; nothing written (--force " + (undo ? "puts the undo data back" : "writes the patch") +
                            " anyway)");
        plan.warning += (plan.warning.empty() ? "" : "; ") + refusal + "; written anyway (--force)";
    }
    for (std::size_t step = 0; step < order.size(); ++step) {
        const PpfRecord* record = order[step];
        const std::string& bytes = written(*record);
        RangeWrite* last = plan.writes.empty() ? nullptr : &plan.writes.back();
        // A record that starts where the last write ends extends it, both bytes and expected
        // contents; writes follow apply order, so only records next to each other in that order
        // merge.
        if (last != nullptr && last->position + last->bytes.size() == record->offset) {
            last->bytes += bytes;
            last->expected += now[step];
        } else {
            // now[step] is moved, as it is not read again.
            plan.writes.push_back(RangeWrite{path, record->offset, bytes, std::move(now[step])});
        }
    }
    return plan;
}

}  // namespace tollivan
