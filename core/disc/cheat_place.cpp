/*
 * Works out where each constant write of a cheat code lands on the disc and plans a patch that
 * writes those bytes into the image's sectors. A ResidentLookup, built from the boot executable
 * alone or from a dump of RAM, names the disc files loaded at an address. cheatPatchItems walks
 * the codes in order and tracks which conditions, blocks or global switches gate each one. It
 * turns each write it can place into an item, and placeOfWrite finds the item's file, offset and
 * image position through a shared SectorCache. planCheatPatch then takes the items, merges each
 * file's writes into spans, checks the bytes a condition expects against the disc, and hands each
 * span to planPatch.
 */
#include "core/disc/cheat_place.h"

#include <algorithm>
#include <map>
#include <memory>

#include "core/psx/checked.h"
#include "core/psx/memory_map.h"

namespace tollivan {

namespace {

// Each byte becomes two lowercase hex digits, high nibble first; for example, the bytes 0x1F 0xA0
// give "1fa0".
std::string hexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0xF];
    }
    return text;
}

// Where an address is when it is not main RAM above the kernel's 64 KiB
// (psx-spx "Memory Map"); nothing when it is.
std::optional<CheatPlace> outsideProgramRam(std::uint32_t address) {
    const AddressPlace where = locateAddress(address);
    CheatPlace place;
    // An address in a segment that reaches no physical memory lands nowhere.
    if (!where.physical) {
        place.landing = Landing::none;
        place.reason = std::string(segmentName(where.segment)) + " address, no memory of the console";
        return place;
    }
    switch (where.region) {
    case Region::ram:
        // Only RAM at or past biosAreaEnd returns nothing, which lets the caller look for a file
        // loaded there.
        if (*where.ram < biosAreaEnd) {
            place.landing = Landing::bios;
            place.reason = "the first 64 KiB of RAM, the BIOS kernel's";
            return place;
        }
        return std::nullopt;
    case Region::bios:
        place.landing = Landing::bios;
        place.reason = "the BIOS ROM";
        return place;
    case Region::scratchpad:
        place.landing = Landing::runtime;
        place.reason = "the scratchpad, which no file is loaded into";
        return place;
    case Region::io:
    case Region::expansion1:
    case Region::expansion2:
    case Region::expansion3:
    case Region::cacheControl:
        place.landing = Landing::io;
        place.reason = std::string(regionName(where.region)) + " ports";
        return place;
    // An unmapped region falls through to the reason after the switch, which shows the physical
    // address.
    case Region::unmapped:
        break;
    }
    place.landing = Landing::none;
    place.reason = "physical " + hexWithPrefix(*where.physical) + " is unmapped";
    return place;
}

}  // namespace

// The list is found once, and the lookup ignores the address it is given and returns that same
// list. If the volume names no boot file, or loadingOf finds no loading for it, the list is empty.
ResidentLookup residentBoot(IsoVolume& volume) {
    auto boot = std::make_shared<std::vector<ResidentFile>>();
    try {
        // The boot file's entry is marked true, which placeOfWrite uses to prefer any other file
        // over it.
        const IsoEntry entry = volume.bootFile();
        if (std::optional<FileLoading> loading = loadingOf(volume, entry, std::nullopt))
            boot->push_back(ResidentFile{entry, *loading, true});
    } catch (const DiscError&) {
        // No boot file: every write lands in RAM no file of the disc fills.
    }
    return [boot](std::optional<std::uint32_t>) { return *boot; };
}

// With no address, the lookup gives every file that a run of the dump places. With an address, it
// gives only the files of the sources sourcesOf finds there. In both cases the boot files are
// appended last.
ResidentLookup residentFromDump(IsoVolume& volume, ResidentMap map) {
    auto dump = std::make_shared<const ResidentMap>(std::move(map));
    const ResidentLookup boot = residentBoot(volume);
    const std::vector<ResidentFile> bootFiles = boot(std::nullopt);
    // Each file and load address that a run of the dump explains, loaded
    // whole there; the boot executable is loaded by its header, as before.
    auto filesOf = [&volume, bootFiles](const std::vector<AddressSource>& sources) {
        std::vector<ResidentFile> found;
        for (const AddressSource& source : sources) {
            // The boot executable is matched by path and dropped here because bootFiles already
            // supplies it with the load address from its header.
            const bool boot = std::any_of(bootFiles.begin(), bootFiles.end(),
                                          [&](const ResidentFile& file) { return file.entry.path == source.entry.path; });
            if (source.unreferenced || boot) continue;
            if (std::optional<FileLoading> loading = loadingOf(volume, source.entry, source.load))
                found.push_back(ResidentFile{source.entry, *loading, false});
        }
        return found;
    };
    auto every = std::make_shared<std::vector<ResidentFile>>();
    for (const ResidentRun& run : dump->runs) {
        const ResidentSource& source = dump->sources[run.source];
        AddressSource one;
        one.entry = source.entry;
        one.unreferenced = source.unreferenced;
        if (run.load < 0) continue;  // its start lies below RAM: no address loads it whole
        // run.load is an offset from the base 0x80000000, so a run.load of 0x10000 gives load
        // address 0x80010000.
        one.load = static_cast<std::uint32_t>(0x80000000u + run.load);
        for (const ResidentFile& file : filesOf({one})) {
            // Two entries count as duplicates only when both the path and the load address match.
            // The same overlay at two addresses gives two entries.
            const bool known = std::any_of(every->begin(), every->end(), [&](const ResidentFile& other) {
                return other.entry.path == file.entry.path && other.loading.loaded.loadAddress == file.loading.loaded.loadAddress;
            });
            if (!known) every->push_back(file);
        }
    }
    // The boot files come after the dump's files, so placeOfWrite meets a dump-explained file
    // first and stops at the boot file without calling the result ambiguous.
    every->insert(every->end(), bootFiles.begin(), bootFiles.end());
    return [dump, every, bootFiles, filesOf](std::optional<std::uint32_t> address) {
        if (!address) return *every;
        std::vector<ResidentFile> found = filesOf(sourcesOf(*dump, *address));
        found.insert(found.end(), bootFiles.begin(), bootFiles.end());
        return found;
    };
}

// A value outside the enumeration falls back to "none".
const char* landingName(Landing landing) {
    switch (landing) {
    case Landing::file: return "file";
    case Landing::runtime: return "runtime";
    case Landing::bios: return "bios";
    case Landing::io: return "io";
    case Landing::none: return "none";
    case Landing::ambiguous: return "ambiguous";
    }
    return "none";
}

const SectorRead& SectorCache::read(std::int64_t lba) {
    auto found = sectors_.find(lba);
    if (found != sectors_.end()) return *found->second;
    // When the cache is full it is cleared whole rather than evicting one sector. A reference
    // returned earlier is good only until a later read finds the cache full.
    if (sectors_.size() >= limit_) sectors_.clear();
    auto sector = std::make_unique<SectorRead>();
    image_.readSector(lba, *sector);
    return *sectors_.emplace(lba, std::move(sector)).first->second;
}

namespace {

// As placeOf (core/disc/locate.h), the sectors read through the cache; and
// the `size` bytes the file holds there now.
ImagePlace cachedPlace(SectorCache& sectors, const IsoEntry& entry, std::uint64_t offset, std::size_t size,
                       std::string& bytes) {
    // The loop reads one sector at a time. fileBytesAt gives how many of the file's bytes that
    // sector holds from place->byte on, and the loop keeps appending until `size` bytes are
    // gathered.
    DiscImage& image = sectors.image();
    ImagePlace found;
    bytes.clear();
    while (bytes.size() < size) {
        const std::uint64_t at = offset + bytes.size();
        const std::optional<FilePlace> place = placeInFile(entry, at);
        if (!place) throw DiscError("offset " + hexWithPrefix(at) + " is past the end of " + entry.path);
        const ImageExtent* extent = image.extentOf(place->lba);
        if (extent == nullptr)
            throw DiscError("sector " + std::to_string(place->lba) + " of " + entry.path + " is not in the image");
        const SectorRead& sector = sectors.read(place->lba);
        const std::uint32_t held = fileBytesAt(entry, sector, extent->type, place->lba, place->byte);
        // Only the first sector fixes the reported place. raw is the sector's position in its bin
        // file, plus the distance from the stored start of the sector to its data, plus the byte
        // within the data.
        if (bytes.empty()) {
            found.lba = place->lba;
            found.byte = place->byte;
            found.raw = image.sectorPosition(*extent, place->lba) + (sector.dataStart - storedSectorStart(extent->type)) +
                        place->byte;
            found.bin = image.files()[extent->file].name;
        }
        const std::size_t count = std::min<std::size_t>(held, size - bytes.size());
        bytes.append(reinterpret_cast<const char*>(sector.bytes) + sector.dataStart + place->byte, count);
    }
    return found;
}

}  // namespace

// Every resident file is tried. A file qualifies only when both the first and the last byte of the
// write map into it. The first failure's message is kept as the reason why no file qualified.
CheatPlace placeOfWrite(SectorCache& sectors, const ResidentLookup& resident, std::uint32_t address, std::size_t size) {
    if (std::optional<CheatPlace> outside = outsideProgramRam(address)) return *outside;
    CheatPlace place;
    place.landing = Landing::runtime;
    const std::vector<ResidentFile> files = resident(address);
    if (files.empty()) place.reason = "no file of the disc is known to be loaded there";
    for (const ResidentFile& file : files) {
        try {
            const std::uint64_t offset = offsetOfAddress(address, file.entry, file.loading);
            // For a 4-byte write at 0x80012000, last is 0x80012003, and that address must also be
            // loaded from the same file.
            const std::uint32_t last = address + static_cast<std::uint32_t>(size - 1);
            try {
                offsetOfAddress(last, file.entry, file.loading);
            } catch (const DiscError& e) {
                throw DiscError("its last byte is not loaded from " + file.entry.path + ": " + e.what());
            }
            // A second file that holds the write makes the place ambiguous and returns at once,
            // unless that file is the boot executable, which the earlier match outranks.
            if (place.landing == Landing::file) {
                // A second overlay holds the same bytes there: the dump cannot
                // say which one the code is for, and none is guessed.
                if (file.boot) break;
                place.landing = Landing::ambiguous;
                place.reason = "the dump holds " + place.file->entry.path + " loaded at " +
                               hexWithPrefix(place.file->loading.loaded.loadAddress) + " and " + file.entry.path +
                               " loaded at " + hexWithPrefix(file.loading.loaded.loadAddress) + " there";
                place.file.reset();
                return place;
            }
            place.place = cachedPlace(sectors, file.entry, offset, size, place.oldBytes);
            place.landing = Landing::file;
            place.offset = offset;
            place.file = file;
            place.reason.clear();
            // A match in the boot file ends the search. Since boot files come last in a lookup,
            // nothing else would be tried after it anyway.
            if (file.boot) break;
        } catch (const DiscError& e) {
            if (place.reason.empty()) place.reason = std::string("heap, stack or BSS at run time: ") + e.what();
        }
    }
    return place;
}

// The three pointers hold the gating state. next gates only the following code. block lasts until
// a blockEnd. all is never reset, so it covers every later code.
std::vector<CheatPatchItem> cheatPatchItems(SectorCache& sectors, const ResidentLookup& resident,
                                            const std::vector<CheatLine>& codes) {
    std::vector<CheatPatchItem> items;
    const CheatLine* next = nullptr;   // a conditional or joker on the next code
    const CheatLine* block = nullptr;  // a master, block conditional or joker up to 00000000 FFFF
    const CheatLine* all = nullptr;    // D5, D6, C1: every code after it
    for (const CheatLine& code : codes) {
        switch (code.action) {
        case CheatAction::condition:
        case CheatAction::joker:
        case CheatAction::registers:
            // The register action is recorded only in its block form; a single-line registers code
            // gates nothing.
            if (code.block) {
                block = &code;
            } else if (code.action != CheatAction::registers) {
                next = &code;
            }
            continue;
        case CheatAction::blockEnd:
            block = nullptr;
            next = nullptr;
            continue;
        case CheatAction::codesOn:
        case CheatAction::codesOff:
        case CheatAction::delay:
            all = &code;
            continue;
        case CheatAction::nop:
        case CheatAction::data:  // listed with the code whose line it follows
            continue;
        // Any other action is a write of some kind and is handled below.
        default:
            break;
        }
        const CheatLine* gate = next;
        // next is consumed here so that it gates exactly one code, except for the heads of codes
        // of several lines.
        next = nullptr;
        if (code.action == CheatAction::slide || code.action == CheatAction::copy ||
            (code.action == CheatAction::blockWrite && !code.continuation) ||
            ((code.type == 0xAA || code.type == 0xAB) && !code.continuation)) {
            // The head of a multi-line code makes no item. It hands the gate on so that the
            // continuation line, which makes the items, is gated as well.
            next = gate;  // the head of a code of several lines: its gate is the lines'
            continue;
        }
        std::vector<CheatPatchItem> mine;
        const std::vector<CheatWrite> writes = constantWrites(code);
        // A write-if-equal code carries its own expected bytes, which are later checked against
        // the disc instead of the write being left to run time.
        if (code.action == CheatAction::writeIfEqual && !code.placeholder) {
            CheatPatchItem item;
            item.address = code.address;
            item.bytes = littleEndian(code.value, code.width);
            item.expect = littleEndian(code.expect, code.width);
            mine.push_back(item);
        } else if (!writes.empty()) {
            for (const CheatWrite& write : writes) {
                CheatPatchItem item;
                item.address = write.address;
                item.bytes = write.bytes;
                mine.push_back(item);
            }
        } else {
            CheatPatchItem item;
            item.address = code.address;
            item.runtime = code.placeholder
                               ? "its value is the user's choice ('?')"
                               : std::string(cheatActionName(code.action)) + ": changes RAM by what it holds at run time";
            mine.push_back(item);
        }
        for (CheatPatchItem& item : mine) {
            item.line = code.line;
            if (!item.runtime.empty()) {
                items.push_back(std::move(item));
                continue;
            }
            // Gates take precedence in a fixed order: a global switch, then an open block, then a
            // single gate.
            if (all != nullptr) {
                item.runtime = "the codes after line " + std::to_string(all->line) + " run when " +
                               (all->action == CheatAction::delay ? "a delay ends" : "buttons turn them on or off");
            } else if (block != nullptr) {
                item.runtime = "in the block of the " + std::string(cheatActionName(block->action)) + " on line " +
                               std::to_string(block->line);
            } else if (gate != nullptr) {
                // A condition "==" on the same address and width, with no placeholder, becomes an
                // expectation. For example, "0x1234 == 0x0001" at width 2, before a 2-byte write
                // to 0x1234, expects bytes 01 00 there.
                const bool sameBytes = gate->action == CheatAction::condition && gate->comparison == "==" &&
                                       gate->address == item.address && gate->width == item.bytes.size() &&
                                       !gate->placeholder;
                if (sameBytes) {
                    item.expect = littleEndian(gate->value, gate->width);
                } else {
                    item.runtime = "runs only when the " + std::string(cheatActionName(gate->action)) + " on line " +
                                   std::to_string(gate->line) + " holds";
                }
            }
            if (item.runtime.empty()) {
                // Only items that no gate leaves to run time are placed. A write that does not
                // land in a file is marked runtime with its landing name and reason.
                item.place = placeOfWrite(sectors, resident, item.address, item.bytes.size());
                if (item.place.landing != Landing::file)
                    item.runtime = std::string(landingName(item.place.landing)) + ": " + item.place.reason;
            }
            items.push_back(std::move(item));
        }
    }
    return items;
}

PatchPlan planCheatPatch(DiscImage& image, IsoVolume& volume, const std::vector<CheatPatchItem>& items) {
    // The writes of each file, in the codes' order, gathered into spans that
    // no two share a sector (more than a sector apart): each sector is
    // planned once, with every code's bytes in it.
    struct Piece {
        std::size_t order;
        const CheatPatchItem* item;
    };
    // Items are grouped by the file's first LBA, which serves as the key of each file. entries
    // keeps one IsoEntry per key.
    std::map<std::int64_t, std::vector<Piece>> byFile;
    std::map<std::int64_t, IsoEntry> entries;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CheatPatchItem& item = items[i];
        // Items left to run time, and any without a file, are not patched.
        if (!item.runtime.empty() || !item.place.file) continue;
        const IsoEntry& entry = item.place.file->entry;
        byFile[entry.lba()].push_back({i, &item});
        entries.emplace(entry.lba(), entry);
    }
    PatchPlan plan;
    constexpr std::uint64_t apart = 4096;
    for (auto& [lba, pieces] : byFile) {
        const IsoEntry& entry = entries.at(lba);
        // A stable sort by offset keeps the codes' order for writes at the same offset.
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Piece& a, const Piece& b) { return a.item->place.offset < b.item->place.offset; });
        std::size_t first = 0;
        while (first < pieces.size()) {
            std::uint64_t start = pieces[first].item->place.offset;
            std::uint64_t end = start + pieces[first].item->bytes.size();
            std::size_t last = first + 1;
            // A piece joins the current span when it starts no more than 4096 bytes past the
            // span's end. For example, 4 bytes at 0x100 and 2 bytes at 0x1000 form one span from
            // 0x100 to 0x1002.
            while (last < pieces.size() && pieces[last].item->place.offset <= end + apart) {
                end = std::max<std::uint64_t>(end, pieces[last].item->place.offset + pieces[last].item->bytes.size());
                ++last;
            }
            // The span is read from the disc once. Every expectation is checked against these
            // original bytes, never against bytes that an earlier code in the span has changed.
            const std::string before = volume.readFile(entry, start, static_cast<std::size_t>(end - start));
            std::string bytes = before;
            std::vector<Piece> ordered(pieces.begin() + first, pieces.begin() + last);
            // The pieces are applied in the codes' order, so when two codes write the same byte,
            // the later code's value is the one kept.
            std::sort(ordered.begin(), ordered.end(), [](const Piece& a, const Piece& b) { return a.order < b.order; });
            for (const Piece& piece : ordered) {
                const CheatPatchItem& item = *piece.item;
                const std::size_t at = static_cast<std::size_t>(item.place.offset - start);
                if (item.expect && before.compare(at, item.expect->size(), *item.expect) != 0)
                    throw DiscError("line " + std::to_string(item.line) + ": " + entry.path + " holds " +
                                    hexBytes(before.substr(at, item.expect->size())) + " at " +
                                    hexWithPrefix(item.place.offset) + ", not " + hexBytes(*item.expect) +
                                    " that its condition tests: the code is for another version of the game");
                bytes.replace(at, item.bytes.size(), item.bytes);
            }
            // Each span is planned on its own, and its sectors and writes are appended to the
            // whole plan.
            PatchPlan part = planPatch(image, entry, start, bytes, std::nullopt, false);
            for (PatchedSector& sector : part.sectors) plan.sectors.push_back(std::move(sector));
            for (RangeWrite& write : part.writes) plan.writes.push_back(std::move(write));
            first = last;
        }
    }
    return plan;
}

}  // namespace tollivan
