/*
 * Reads an ECM file as the CD image it encodes. The constructor walks the records once with
 * Forward, a buffered forward reader, and notes for each record its type, its sector count, where
 * its data lies in the file and where its bytes begin in the image. readAt finds the record that
 * holds an offset by binary search, and readRecord rebuilds whole sectors from the kept bytes,
 * computing their codes again. Between startChecking and finishChecking, each read that continues
 * the checked prefix feeds a running EDC. finishChecking reads whatever is left and compares the
 * result with the EDC after the end mark.
 */
#include "core/disc/ecm_file.h"

#include <algorithm>
#include <cstring>

#include "core/disc/sector_codes.h"

namespace tollivan {

namespace {

// Bytes a sector of each type keeps in the file, and gives back (format
// description, "Sector type #1" to "#3"): Mode 1 its address and data, Mode 2
// its subheader and data, each Mode 2 sector from its subheader on.
constexpr std::uint32_t storedBytes[4] = {1, 3 + 2048, 4 + 2048, 4 + 2324};
// Both tables are indexed by the record type, the low two bits of a record's first byte. Type 0 is
// literal bytes, one stored and one given back per count; type 1, for example, keeps 3 address
// bytes and 2048 data bytes (2051 in all) and gives back a 2352-byte sector.
constexpr std::uint32_t imageBytes[4] = {1, 2352, 2336, 2336};

// The file's bytes read forward a block at a time (the records are read
// once, in order, to build the index).
class Forward {
public:
    Forward(DiscFile& file, const std::string& name) : file_(file), name_(name), size_(file.size()) {}
    int next() {
        // -1 marks the end of the file, which the constructor turns into a truncation error.
        if (at_ >= size_) return -1;
        // A block is read only when the position has left the buffered one, as after a skip over a
        // record's data. It holds up to 64 KiB, or what remains of the file.
        if (at_ < blockStart_ || at_ >= blockStart_ + block_.size()) {
            blockStart_ = at_;
            block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(1u << 16, size_ - at_)));
            readExactly(file_, at_, block_.data(), block_.size(), name_);
        }
        return block_[static_cast<std::size_t>(at_++ - blockStart_)];
    }
    void skip(std::uint64_t count) { at_ += count; }
    std::uint64_t at() const { return at_; }
    std::uint64_t size() const { return size_; }

private:
    DiscFile& file_;
    const std::string& name_;
    std::uint64_t size_;
    // Starts at 4, past the "ECM" and 00 that isEcm checks, so the first next() gives the first
    // record's first byte.
    std::uint64_t at_ = 4;
    std::uint64_t blockStart_ = 0;
    std::vector<std::uint8_t> block_;
};

}  // namespace

// Compares the four bytes with their NUL included; a shorter start is never taken as an ECM file.
bool isEcm(const std::string& start) { return start.size() >= 4 && start.compare(0, 4, std::string("ECM\0", 4)) == 0; }

EcmFile::EcmFile(std::shared_ptr<DiscFile> file, std::string name) : file_(std::move(file)), name_(std::move(name)) {
    Forward in(*file_, name_);
    for (;;) {
        // "AaaaaaTT", then up to four bytes of 7 (the last of 6) more bits
        // of the count less one, each byte's top bit saying another follows.
        const std::uint64_t recordAt = in.at();
        int c = in.next();
        if (c < 0) throw DiscError(name_ + ": the records end without the end mark (a truncated file?)");
        const std::uint8_t type = static_cast<std::uint8_t>(c & 3);
        // The first byte holds the type in bits 0-1, five count bits in bits 2-6 and the more flag
        // in bit 7; each further byte adds 7 bits at shifts 5, 12, 19 and 26. E.g. 0Dh is type 1
        // with count 3 and no more bytes: 4 Mode 1 sectors, 8204 stored bytes and 9408 image
        // bytes.
        std::uint64_t count = static_cast<std::uint64_t>(c >> 2) & 0x1F;
        for (unsigned bits = 5; c & 0x80; bits += 7) {
            c = in.next();
            if (c < 0) throw DiscError(name_ + ": the records end without the end mark (a truncated file?)");
            // A fifth extra byte would shift past bit 32; four extra bytes give up to 33 count
            // bits, enough to hold the end mark.
            if (bits > 26) throw DiscError(name_ + ": the count at byte " + std::to_string(recordAt) + " is too long");
            count |= static_cast<std::uint64_t>(c & 0x7F) << bits;
        }
        // All ones in the count, before the one is added, is the end mark and not a record.
        if (count == 0xFFFFFFFFu) {
            if (type != 0) throw DiscError(name_ + ": the end mark at byte " + std::to_string(recordAt) + " has type " + std::to_string(type));
            // The EDC of the whole image, least significant byte first.
            std::uint8_t edc[4];
            for (std::uint8_t& b : edc) {
                c = in.next();
                if (c < 0) throw DiscError(name_ + ": the image's EDC after the end mark is cut short");
                b = static_cast<std::uint8_t>(c);
            }
            endEdc_ = std::uint32_t{edc[0]} | std::uint32_t{edc[1]} << 8 | std::uint32_t{edc[2]} << 16 |
                      std::uint32_t{edc[3]} << 24;
            break;
        }
        // The stored count is one less than the real one, so a record never holds zero sectors;
        // the cap keeps the count within Record's 32-bit field.
        ++count;
        if (count >= 0x80000000u)
            throw DiscError(name_ + ": the count at byte " + std::to_string(recordAt) + " is 2^31 or more");
        Record record;
        record.type = type;
        record.count = static_cast<std::uint32_t>(count);
        record.stored = in.at();
        // start is the image size so far, so records_ stays in increasing start order, which the
        // binary search in readAt needs.
        record.start = size_;
        const std::uint64_t stored = count * storedBytes[type];
        // Compared against the remainder so that a huge count cannot wrap a sum; this keeps every
        // record's data inside the file.
        if (stored > in.size() - in.at())
            throw DiscError(name_ + ": the record at byte " + std::to_string(recordAt) +
                            " runs past the end of the file (a truncated file?)");
        in.skip(stored);
        size_ += count * imageBytes[type];
        records_.push_back(record);
    }
    // The image's EDC must be the file's last four bytes.
    if (in.at() != in.size())
        throw DiscError(name_ + ": " + std::to_string(in.size() - in.at()) + " bytes after the image's EDC");
}

// offset counts within the record's image bytes. A read may begin mid-sector and span several
// sectors; each is rebuilt whole and only the wanted slice is copied.
void EcmFile::readRecord(const Record& record, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (record.type == 0) {
        readExactly(*file_, record.stored + offset, out, count, name_);
        return;
    }
    const std::uint32_t size = imageBytes[record.type];
    std::uint8_t sector[cdSectorSize];
    while (count > 0) {
        // E.g. a type 3 record (2336 bytes a sector) read at offset 5000 starts in sector 2, at
        // byte 328 of it.
        const std::uint64_t index = offset / size;
        const std::uint32_t within = static_cast<std::uint32_t>(offset % size);
        const std::size_t take = std::min<std::size_t>(count, size - within);
        std::uint8_t stored[4 + 2324];
        readExactly(*file_, record.stored + index * storedBytes[record.type], stored, storedBytes[record.type], name_);
        // Zeroing first leaves byte 0, byte 11 and, for Mode 2, the header address as zeros.
        std::memset(sector, 0, sizeof sector);
        // Sync, then what each type keeps; its codes computed again (sector_codes).
        std::memset(sector + 1, 0xFF, 10);
        if (record.type == 1) {
            std::memcpy(sector + 12, stored, 3);
            sector[15] = 1;
            std::memcpy(sector + 16, stored + 3, 2048);
            writeSectorCodes(sector, SectorForm::mode1);
        } else {
            sector[15] = 2;
            std::memcpy(sector + 16, stored, 4);
            // The subheader is kept once and written twice, as Mode 2 repeats it.
            std::memcpy(sector + 20, stored, 4);
            std::memcpy(sector + 24, stored + 4, record.type == 2 ? 2048 : 2324);
            if (record.type == 3) sector[0x92C] = 1;  // an EDC is computed, not left "none"
            writeSectorCodes(sector, record.type == 2 ? SectorForm::form1 : SectorForm::form2);
            // The Mode 2 types give the sector from its subheader on: the
            // address and mode were literal bytes before it.
        }
        // Type 1 gives all 2352 bytes; types 2 and 3 give 2336 bytes from byte 16, matching
        // imageBytes.
        const std::uint32_t from = record.type == 1 ? 0 : 16;
        std::memcpy(out, sector + from + within, take);
        out += take, offset += take, count -= take;
    }
}

bool EcmFile::readAt(std::uint64_t offset, void* buffer, std::size_t count) {
    // Fails with nothing read when the range runs past the image; a zero count at the very end is
    // allowed.
    if (offset > size_ || count > size_ - offset) return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t first = offset;
    const std::size_t total = count;
    // upper_bound finds the first record starting after offset, so the record before it holds
    // offset. The first record starts at 0, so that record always exists.
    std::size_t index = static_cast<std::size_t>(
        std::upper_bound(records_.begin(), records_.end(), offset,
                         [](std::uint64_t at, const Record& r) { return at < r.start; }) -
        records_.begin());
    while (count > 0) {
        const Record& record = records_[--index];
        const std::uint64_t recordSize = std::uint64_t{record.count} * imageBytes[record.type];
        const std::uint64_t within = offset - record.start;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, recordSize - within));
        readRecord(record, within, out, take);
        out += take, offset += take, count -= take;
        // Together with the decrement at the top, this moves to the next record, so a read
        // crossing a boundary goes on at that record's start with within 0.
        index += 2;
    }
    check(static_cast<std::uint8_t*>(buffer), first, total);
    return true;
}

void EcmFile::check(const std::uint8_t* bytes, std::uint64_t offset, std::size_t count) {
    // Only a read that covers the first unchecked byte counts; one that starts past it or ends
    // before it is ignored. E.g. with checked_ at 1000, a 300-byte read at 900 skips 100 bytes,
    // adds 200 and moves checked_ to 1200.
    if (!checking_ || offset > checked_ || offset + count <= checked_) return;
    const std::size_t skip = static_cast<std::size_t>(checked_ - offset);
    edc_ = cdEdc(bytes + skip, count - skip, edc_);
    checked_ += count - skip;
}

void EcmFile::startChecking() {
    checking_ = true;
    checked_ = 0;
    edc_ = 0;
}

std::string EcmFile::finishChecking() {
    if (!checking_) return {};
    std::vector<std::uint8_t> block(1u << 16);
    while (checked_ < size_) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size_ - checked_));
        // readAt moves checked_ forward through check, which is what ends this loop.
        readAt(checked_, block.data(), take);
    }
    checking_ = false;
    // The EDC computed over the whole image in order is compared with the one read after the end
    // mark.
    if (edc_ == endEdc_) return {};
    return name_ + ": the EDC of the whole image is not the one at the file's end (a damaged file)";
}

}  // namespace tollivan
