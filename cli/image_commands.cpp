// image ls, locate, at, patch, verify and repair: disc images read and
// patched through the portable code (core/disc/); this file reads the
// command line and writes what it gives.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/image_common.h"
#include "cli/symbol_options.h"
#include "cli/numbers.h"
#include "cli/option_checks.h"
#include "core/disc/image_check.h"
#include "core/disc/image_patch.h"

#include "core/numbers/number_forms.h"
#include "core/disc/locate.h"
#include "core/disc/iso9660.h"
#include "core/disc/journal.h"
#include "core/disc/ppf.h"
#include "core/psx/cd_position.h"
#include "core/psx/exe_header.h"
#include "core/psx/memory_map.h"
#include "core/psx/ram_to_disc.h"

namespace tollivan::cli {

namespace {

// Registers the image subcommand group with CLI11. Each add function keeps a Settings struct in a
// shared_ptr so that the callback, which runs after parsing, still owns the option values CLI11
// filled in. Every callback runs its work inside guarded, opens the image with openImage, and
// emits Records through context.list or context.run against a fixed column list. Commands that
// write (patch, ppf and repair) pass ImageLocks to openImage and send RangeWrite lists through
// writeJournaled; a dry run or a --ppf export passes no locks and writes nothing to the image.
// addImageCommands attaches all of them and requires exactly one subcommand.
void addLs(CLI::App& parent, Context& context) {
    struct Settings {
        ImageArgs image;
        std::string path;
    };
    // The callback captures settings by value so the parsed options outlive this function, while
    // context is captured by reference and so must outlive the CLI11 app.
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand("ls", "The files and directories of the disc, with their LBAs");
    addImageArgs(*command, settings->image);
    command->add_option("PATH", settings->path, "A directory (its entries) or a file (its line); default: the whole tree");
    command->footer(std::string("Example:\n"
                                "  tollivan-cli image ls game.cue DATA\n"
                                "      prints path=DATA/LEVEL1.DAT lba=40 size=3000 sectors=2 kind=form1 xa=0x0d55 file=0\n"
                                "kind is dir, form1, form2 or cdda; size is as the directory records it; a Form 2\n"
                                "file also gets data=, its bytes at 2324 a sector. ") +
                    form2Note);
    command->callback([&context, settings] {
        guarded(context, settings->image.image, [&] {
            RealDiscFiles files;
            DiscImage image = openImage(context, settings->image, files);
            IsoVolume volume(image);
            std::vector<IsoEntry> entries;
            // An empty PATH lists the whole tree.
            if (settings->path.empty()) {
                entries = volume.tree();
            } else {
                const std::optional<IsoEntry> entry = volume.find(settings->path);
                if (!entry) throw DiscError("no such file or directory on the disc: " + settings->path);
                // A directory is replaced by its entries, while any other kind yields just its own
                // line; an unknown path has already thrown above, naming the path.
                entries = entry->kind == EntryKind::dir ? volume.list(*entry) : std::vector<IsoEntry>{*entry};
            }
            std::vector<Record> records;
            for (const IsoEntry& entry : entries) records.push_back(entryRecord(entry));
            // One record per entry, in the order tree or list returned them, all listed against
            // the same fixed columns.
            context.list({"path", "lba", "size", "sectors", "kind", "xa", "file", "data"}, records);
        });
    });
}

void addLocate(CLI::App& parent, Context& context) {
    struct Settings {
        ImageArgs image;
        std::vector<std::string> addresses;
        FileChoice choice;
        SymbolOptions symbols;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command =
        parent.add_subcommand("locate", "From RAM addresses to the file, sector and image byte loaded there");
    addImageArgs(*command, settings->image);
    command->add_option("ADDRESS", settings->addresses,
                        "Hexadecimal RAM addresses (or symbol names with --symbols), or - for standard input")
        ->required();
    addFileChoice(*command, settings->choice, "The file loaded (default: the boot executable of SYSTEM.CNF)");
    addSymbolOptions(*command, settings->symbols);
    command->footer(std::string("KUSEG, KSEG0 and KSEG1 forms of an address give the same answer.\n"
                                "Example:\n"
                                "  tollivan-cli image locate game.cue 80011234\n"
                                "      prints file=SLUS_123.45 offset=0x1a34 lba=30 msf=00:02:30 byte=0x234 raw=0x115ec bin=psx.bin\n"
                                "byte is the byte in the sector's user data; raw the position in the .bin that holds it. ") +
                    form2Note);
    command->callback([&context, settings] {
        guarded(context, settings->image.image, [&] {
            RealDiscFiles files;
            DiscImage image = openImage(context, settings->image, files);
            IsoVolume volume(image);
            // With a resident map, each address finds its own file through the map. Otherwise the
            // chosen file and its loading are worked out once, before any address, so every
            // address is measured against the same file.
            const std::unique_ptr<ResidentMap> dump = chosenDump(image, volume, files, settings->choice);
            const IsoEntry boot = dump ? IsoEntry{} : chosenFile(volume, settings->choice);
            // loading stays empty in dump mode; the *loading below is reached only when dump is
            // null, because the dump branch takes source.offset instead.
            const std::optional<FileLoading> loading =
                dump ? std::nullopt : std::optional<FileLoading>(chosenLoading(context, volume, boot, settings->choice));
            const LoadedSymbols loaded = loadSymbols(context, settings->symbols);
            // A failed symbol load ends the command before any record is produced.
            if (!loaded.ok) return;
            const Symbols* symbols = loaded.get();
            std::vector<std::string> columns{"file", "offset", "lba", "msf", "byte", "raw", "bin"};
            // The symbol column exists only with --symbols, so plain output keeps its seven
            // columns.
            if (symbols != nullptr) columns.push_back("symbol");
            context.run(settings->addresses, columns,
                        [&](const Input& input) {
                            // With symbols, addressArgument takes either a name or hex; without
                            // them only hexArgument is used, so a symbol name is read as hex.
                            const std::uint32_t address = symbols != nullptr ? addressArgument(input.text, symbols)
                                                                             : hexArgument(input.text);
                            const AddressSource source =
                                dump ? dumpSource(*dump, address) : AddressSource{boot, false, 0, 0, 0, false};
                            const IsoEntry& entry = source.entry;
                            // offsetOfAddress turns the RAM address into a file offset using the
                            // file's loading. placeOf then maps that offset to the LBA, the byte
                            // within the sector's user data, and the raw position in the .bin.
                            const std::uint64_t offset =
                                dump ? source.offset : refusing([&] { return offsetOfAddress(address, entry, *loading); });
                            const ImagePlace place = refusing([&] { return placeOf(image, entry, offset); });
                            Record record;
                            record.fields = {nameField("file", entry.path), wideHexField("offset", offset),
                                             decimalField("lba", place.lba), wordField("msf", msfOf(place.lba)),
                                             hexField("byte", place.byte), wideHexField("raw", place.raw),
                                             nameField("bin", place.bin)};
                            addSymbolField(record, "symbol", address, symbols);
                            return Outcome::of(record);
                        });
        });
    });
}

// An audio sector's data is its 2352 bytes, all of them samples.
void audioData(SectorRead& sector, TrackType type) {
    // Data sectors keep the dataStart and dataSize that readSector set; only audio is widened.
    if (type != TrackType::audio) return;
    // With dataStart 0 and dataSize 2352, the data-range test in partOf and the byte= arithmetic
    // in addAt both cover the whole audio sector.
    sector.dataStart = 0;
    sector.dataSize = static_cast<std::uint32_t>(cdSectorSize);
}

// Names the region of the full 2352-byte layout that byte falls in: 12 sync bytes, then 4 header
// bytes. Mode 1 has 2048 data bytes from 0x10, EDC at 0x810–0x813, zeros to 0x81B, P parity from
// 0x81C and Q parity from 0x8C8. Mode 2 Form 1 and Form 2 have an 8-byte subheader at 0x10–0x17,
// with data from 0x18.
const char* partOf(const SectorRead& sector, TrackType type, std::uint32_t byte) {
    // Audio and userData sectors carry no sync or codes, so every byte of them is one part,
    // settled before any layout test.
    if (type == TrackType::audio) return "audio";
    if (type == TrackType::userData) return "data";
    if (byte < 12) return "sync";
    if (byte < 16) return "header";
    // The data range is tested before the subheader, EDC and parity ranges so that data bytes of
    // any form return "data"; a dataSize of 0 skips this test.
    if (sector.dataSize != 0 && byte >= sector.dataStart && byte < sector.dataStart + sector.dataSize) return "data";
    if (sector.form == SectorForm::form1 || sector.form == SectorForm::form2) {
        if (byte < 24) return "subheader";
        // For Form 2, data runs 0x18–0x92B, so every byte after it is the EDC at 0x92C–0x92F.
        if (sector.form == SectorForm::form2) return "edc";
        // Form 1 data ends at 0x817, so 0x818–0x81B is its EDC, and the parity ranges shared with
        // Mode 1 follow.
        if (byte < 0x81C) return "edc";
    } else if (sector.form == SectorForm::mode1) {
        if (byte < 0x814) return "edc";
        if (byte < 0x81C) return "zero";
    } else {
        // Any other form gives "unknown" for bytes past the header that lie outside its data.
        return "unknown";
    }
    // The P parity occupies 0x81C–0x8C7 (172 bytes) and the Q parity 0x8C8–0x92F (104 bytes); for
    // example, byte 0x850 is ecc_p and byte 0x900 is ecc_q.
    return byte < 0x8C8 ? "ecc_p" : "ecc_q";
}

void addAt(CLI::App& parent, Context& context) {
    struct Settings {
        ImageArgs image;
        std::string position;
        std::string bin;
        std::string lba;
        std::string byte;
        FileChoice choice;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand(
        "at", "What a byte of the image is: its sector, the part of it, the file and the RAM address");
    addImageArgs(*command, settings->image);
    command->add_option("POSITION", settings->position, "Hexadecimal byte position in the image file")
        ->check(hexNumber);
    command->add_option("--bin", settings->bin, "For a cue: the .bin POSITION is in (default: the first)")
        ->type_name("NAME");
    command->add_option("--lba", settings->lba, "A sector instead of a POSITION")->check(integerNumber)->type_name("N");
    command->add_option("--byte", settings->byte, "With --lba: a byte of the sector's user data (default 0)")
        ->check(hexNumber)
        ->type_name("B");
    addFileChoice(*command, settings->choice, "The file's address is asked for as this file loads");
    command->footer(
        "part is sync, header, subheader, data, edc, zero, ecc_p, ecc_q or audio (byte= in its 2352 bytes);\n"
        "offset= only where locate and patch find the file's data; address is given for the boot\n"
        "executable, or when --file with its header or --load says how the file loads.\n"
        "Examples:\n"
        "  tollivan-cli image at psx.bin 115ec\n"
        "      prints bin=psx.bin raw=0x115ec lba=30 msf=00:02:30 part=data byte=0x234 file=SLUS_123.45 offset=0x1a34 address=0x80011234\n"
        "  tollivan-cli image at game.cue --lba 30 --byte 234");
    command->callback([&context, settings] {
        guarded(context, settings->image.image, [&] {
            // Comparing the two emptinesses rejects both the case where neither is given and the
            // case where both are.
            if (settings->position.empty() == settings->lba.empty())
                throw CLI::ValidationError("POSITION/--lba", "give a POSITION or --lba N");
            RealDiscFiles files;
            DiscImage image = openImage(context, settings->image, files);
            const std::size_t bin = chosenBin(image, settings->bin);
            const ImageExtent* extent = nullptr;
            std::int64_t lba = 0;
            std::uint64_t raw = 0;
            std::uint32_t inSector = 0;  // byte of the whole 2352-byte sector
            SectorRead sector;
            if (!settings->lba.empty()) {
                lba = *readInteger(settings->lba);
                // extentOf finds the stored extent that holds the LBA. When none does, a pregap or
                // postgap gets its own message naming the track, and any other case takes its text
                // from missingSector.
                extent = image.extentOf(lba);
                if (extent == nullptr) {
                    const ImageGap* gap = image.gapOf(lba);
                    if (gap != nullptr)
                        throw DiscError("sector " + std::to_string(lba) + " is in a pregap or postgap of track " +
                                        std::to_string(gap->track) + ", which no .bin stores");
                    throw DiscError(image.missingSector(lba));
                }
                image.readSector(lba, sector);
                // Called after readSector so that --byte can address all 2352 bytes of an audio
                // sector.
                audioData(sector, extent->type);
                const std::uint32_t byte = settings->byte.empty() ? 0 : *readHexNumber(settings->byte);
                // byte counts within the user data, so for a Mode 1 sector with 2048 data bytes,
                // --byte 800 (0x800 = 2048) is refused.
                if (byte >= sector.dataSize)
                    throw DiscError("sector " + std::to_string(lba) + " holds " + std::to_string(sector.dataSize) +
                                    " bytes of user data");
                // inSector counts from byte 0 of the full layout; for example, a Form 1 sector
                // with dataStart 0x18 and --byte 234 gives 0x24C.
                inSector = sector.dataStart + byte;
                // Each sector is stored in the .bin from storedSectorStart of the full layout
                // onward, so subtracting that start turns inSector into a position inside the
                // stored sector.
                raw = image.sectorPosition(*extent, lba) + inSector - storedSectorStart(extent->type);
            } else {
                raw = *readHexNumber(settings->position);
                // The position is looked up only in the .bin that --bin chose, or in the first one
                // by default.
                extent = image.extentAt(bin, raw);
                if (extent == nullptr)
                    throw DiscError("position " + hexWithPrefix(raw) + " of " + image.files()[bin].name +
                                    " is in no sector of a track");
                const std::uint32_t size = storedSectorSize(extent->type);
                // For example, with 2352-byte stored sectors, byteStart 0 and firstLba 0, raw
                // 0x115ec (71148) gives LBA 71148 / 2352 = 30 with remainder 588 (0x24C). That is
                // byte 0x234 of a Form 1 sector's data, as in the footer.
                lba = extent->firstLba + static_cast<std::int64_t>((raw - extent->byteStart) / size);
                inSector = static_cast<std::uint32_t>((raw - extent->byteStart) % size) + storedSectorStart(extent->type);
                image.readSector(lba, sector);
                audioData(sector, extent->type);
            }
            Record record;
            record.fields = {nameField("bin", image.files()[extent->file].name), wideHexField("raw", raw),
                             decimalField("lba", lba), wordField("msf", msfOf(lba)),
                             wordField("part", partOf(sector, extent->type, inSector))};
            // partOf is evaluated again here so the part can be compared as a string below.
            const std::string part = partOf(sector, extent->type, inSector);
            const bool isData = part == "data";
            // byte= is relative to the start of the user data, and so is shown only for data and
            // audio bytes.
            if (isData || part == "audio") record.fields.push_back(hexField("byte", inSector - sector.dataStart));
            IsoVolume volume(image);
            const std::unique_ptr<ResidentMap> dump = chosenDump(image, volume, files, settings->choice);
            // Without --file, fileAtLba looks up the file, if any, that holds the sector. With
            // --file, that named file is used even if the sector lies outside it; in that case
            // offset stays empty and only file= is printed.
            const std::optional<IsoEntry> entry =
                settings->choice.file.empty() ? volume.fileAtLba(lba) : std::optional<IsoEntry>(fileNamed(volume, settings->choice.file));
            if (!entry) {
                record.fields.push_back(wordField("file", "none"));
            } else {
                record.fields.push_back(nameField("file", entry->path));
                std::optional<std::uint64_t> offset;
                std::uint64_t before = 0;
                for (const IsoExtent& piece : entry->extents) {
                    // An extent's size is rounded up to whole 2048-byte sectors; for example, size
                    // 3000 gives 2 sectors.
                    const std::uint64_t sectors = (std::uint64_t{piece.size} + 2047) / 2048;
                    if (lba >= piece.lba && static_cast<std::uint64_t>(lba - piece.lba) < sectors)
                        offset = (before + static_cast<std::uint64_t>(lba - piece.lba)) * entry->sectorData();
                    before += sectors;
                }
                // An offset only where locate and patch find the file's data.
                const bool fileData = isData && [&] {
                    try {
                        // The returned bytes are discarded; only whether the call throws DiscError
                        // matters.
                        fileBytesAt(*entry, sector, extent->type, lba, inSector - sector.dataStart);
                        return true;
                    } catch (const DiscError&) {
                        return false;
                    }
                }();
                if (offset && fileData) {
                    *offset += inSector - sector.dataStart;
                    record.fields.push_back(wideHexField("offset", *offset));
                    // Only without --file is the sector's file checked against the boot
                    // executable, and a disc whose boot file cannot be found counts as not boot.
                    const bool boot = settings->choice.file.empty() && [&] {
                        try {
                            return volume.bootFile().lba() == entry->lba();
                        } catch (const DiscError&) {
                            return false;
                        }
                    }();
                    if (dump) {
                        // The first run whose source is referenced, belongs to this file (matching
                        // first LBA), and spans offset + load gives the address in KSEG0 form,
                        // 0x80000000 plus load plus offset.
                        for (const ResidentRun& run : dump->runs)
                            if (!dump->sources[run.source].unreferenced &&
                                dump->sources[run.source].entry.lba() == entry->lba() &&
                                static_cast<std::int64_t>(*offset) + run.load >= run.start &&
                                static_cast<std::int64_t>(*offset) + run.load < run.end) {
                                record.fields.push_back(wideHexField(
                                    "address", 0x80000000u + static_cast<std::uint32_t>(run.load + static_cast<std::int64_t>(*offset))));
                                break;
                            }
                    } else if (boot || !settings->choice.file.empty()) {
                        // Otherwise, an address is given only for the boot executable or an
                        // explicit --file, taking the loading from the file's header or from
                        // --load.
                        const std::optional<FileLoading> loading =
                            loadingOf(volume, *entry, loadAddressOf(settings->choice.load));
                        if (loading) warnOfLoading(context, *entry, *loading);
                        // The offset must lie at or after fileStart and, when loadedSize is known,
                        // inside the loaded part. For example, loadAddress 0x80010000 with
                        // fileStart 0x800 and offset 0x1a34 gives 0x80011234.
                        if (loading && *offset >= loading->loaded.fileStart &&
                            (!loading->loaded.loadedSize ||
                             *offset - loading->loaded.fileStart < *loading->loaded.loadedSize))
                            record.fields.push_back(wideHexField(
                                "address", loading->loaded.loadAddress + (*offset - loading->loaded.fileStart)));
                    }
                }
            }
            // Fields missing from this record (byte, offset, address) are left to context.list
            // under the fixed columns.
            context.list({"bin", "raw", "lba", "msf", "part", "byte", "file", "offset", "address"}, {record});
        });
    });
}

void addPatch(CLI::App& parent, Context& context) {
    struct Settings {
        ImageArgs image;
        std::string address;
        std::string bytes;
        std::string offset;
        std::string expect;
        FileChoice choice;
        std::string ppf;
        std::string description;
        bool dryRun = false;
        bool force = false;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand(
        "patch", "Write bytes at a RAM address's place on the disc, with EDC and ECC computed again");
    addImageArgs(*command, settings->image);
    command->add_option("ADDRESS", settings->address, "Hexadecimal RAM address (or --file PATH --offset N)")
        ->check(hexNumber);
    command->add_option("--bytes", settings->bytes, "The bytes to write, hexadecimal (dead or \"de ad\")")
        ->required()
        ->type_name("HEX");
    command->add_option("--offset", settings->offset, "With --file: the file offset, hexadecimal")
        ->check(hexNumber)
        ->type_name("N");
    command->add_option("--expect", settings->expect, "Refuse unless these are the bytes there now")->type_name("HEX");
    addFileChoice(*command, settings->choice, "The file to patch (default: the boot executable)");
    command->add_flag("--dry-run", settings->dryRun, "Show what would change and write nothing");
    command->add_flag("--force", settings->force, "Patch sectors that are already bad");
    command->add_option("--ppf", settings->ppf,
                        "Leave the image alone and write a PPF 3.0 patch of every byte that would change")
        ->type_name("OUT.ppf")
        ->check(nonEmpty);
    command->add_option("--description", settings->description, "With --ppf: the patch's description (50 bytes)")
        ->type_name("TEXT");
    command->footer(std::string(
                        "Only user data changes; each touched Mode 1 or Form 1 sector gets its EDC and ECC again,\n"
                        "a Form 2 sector its EDC (kept 0 when it was 0). The write is journaled in IMAGE.bin.journal:\n"
                        "a stopped write is rolled back by the next command.\n"
                        "Examples:\n"
                        "  tollivan-cli image patch game.cue 80011234 --bytes dead --expect 0180 --dry-run\n"
                        "      prints lba=30 bin=psx.bin raw=0x115ec old=0180 new=dead, then sectors=1 bytes=2\n"
                        "  tollivan-cli image patch game.cue --file DATA/LEVEL1.DAT --offset 7fe --bytes 00000000\n"
                        "  tollivan-cli image patch game.cue 80011234 --bytes dead --ppf fix.ppf\n"
                        "      writes fix.ppf (PPF 3.0, undo data, validation block) and leaves the image alone;\n"
                        "      the last line is sectors=1 bytes=2 written=no ppf=fix.ppf records=N, N records of data,\n"
                        "      EDC and ECC bytes\n"
                        "A PPF patches one file: a patch that spans two .bin files is refused with --ppf.\n") +
                    form2Note);
    command->callback([&context, settings] {
        // All argument checks come before guarded opens the image, so a malformed argument fails
        // without opening or locking any file.
        const std::optional<std::string> bytes = readHexBytes(settings->bytes);
        if (!bytes) throw CLI::ValidationError("--bytes " + settings->bytes, "not whole hexadecimal bytes");
        std::optional<std::string> expect;
        if (!settings->expect.empty()) {
            expect = readHexBytes(settings->expect);
            if (!expect) throw CLI::ValidationError("--expect " + settings->expect, "not whole hexadecimal bytes");
        }
        // Exactly one of ADDRESS and --offset must be given, and --offset needs --file so there is
        // a file for the offset to count in.
        if (settings->address.empty() == settings->offset.empty())
            throw CLI::ValidationError("ADDRESS/--offset", "give an ADDRESS, or --file PATH --offset N");
        if (!settings->offset.empty() && settings->choice.file.empty())
            throw CLI::ValidationError("--offset", "--offset needs --file PATH");
        guarded(context, settings->image.image, [&] {
            RealDiscFiles files;
            ImageLocks locks;
            // The image is opened with locks only when it will really be written; a dry run or
            // --ppf export holds no lock.
            const bool writes = !settings->dryRun && settings->ppf.empty();
            DiscImage image = openImage(context, settings->image, files, writes ? &locks : nullptr);
            IsoVolume volume(image);
            const std::unique_ptr<ResidentMap> dump = chosenDump(image, volume, files, settings->choice);
            // In dump mode the entry is filled in later from the address's source, because each
            // address may come from a different file.
            IsoEntry entry = dump ? IsoEntry{} : chosenFile(volume, settings->choice);
            std::uint64_t offset = 0;
            if (!settings->offset.empty()) {
                // --offset is taken as it is, without the loaded-size check of the address path.
                offset = *readHexNumber(settings->offset);
            } else if (dump) {
                const AddressSource source = dumpSource(*dump, *readHexNumber(settings->address));
                entry = source.entry;
                offset = source.offset;
            } else {
                const FileLoading loading = chosenLoading(context, volume, entry, settings->choice);
                const std::uint32_t address = *readHexNumber(settings->address);
                offset = offsetOfAddress(address, entry, loading);
                // Refuses a patch that would run past the loaded part. For example, with fileStart
                // 0x800 and loadedSize 0x1000, offset 0x17FF with 2 bytes gives 0xFFF + 2 = 0x1001
                // > 0x1000, so it is refused.
                if (loading.loaded.loadedSize &&
                    offset - loading.loaded.fileStart + bytes->size() > *loading.loaded.loadedSize)
                    throw DiscError("the patch runs past the loaded part of " + entry.path);
            }
            // The whole plan, including the --expect comparison and --force, is built before
            // anything is written; every write below comes from plan.writes.
            const PatchPlan plan = planPatch(image, entry, offset, *bytes, expect, settings->force);
            std::vector<Record> records;
            // One record per touched sector, giving its first changed raw position and its old and
            // new bytes.
            for (const PatchedSector& sector : plan.sectors) {
                Record record;
                record.fields = {decimalField("lba", sector.lba), nameField("bin", image.files()[sector.file].name),
                                 wideHexField("raw", sector.firstChanged), wordField("old", hexBytesText(sector.oldBytes)),
                                 wordField("new", hexBytesText(sector.newBytes))};
                records.push_back(record);
            }
            std::size_t ppfRecords = 0;
            // --ppf is checked before writes, so it wins over a real write; with a dry run,
            // neither branch writes.
            if (!settings->ppf.empty()) {
                ppfRecords = writePatchFile(image, plan.writes, settings->ppf,
                                            settings->description.empty() ? "tollivan-cli image patch" : settings->description,
                                            files);
            } else if (writes) {
                writeJournaled(plan.writes, files, locks);
            }
            Record summary;
            summary.fields = {decimalField("sectors", static_cast<std::int64_t>(plan.sectors.size())),
                              decimalField("bytes", static_cast<std::int64_t>(bytes->size()))};
            // written=no appears only when nothing reached the image; a real write leaves the
            // field out.
            if (settings->dryRun || !settings->ppf.empty()) summary.fields.push_back(wordField("written", "no"));
            if (!settings->ppf.empty()) {
                summary.fields.push_back(nameField("ppf", settings->ppf));
                summary.fields.push_back(decimalField("records", static_cast<std::int64_t>(ppfRecords)));
            }
            records.push_back(summary);
            context.list({"lba", "bin", "raw", "old", "new", "sectors", "bytes", "written", "ppf", "records"}, records);
        });
    });
}

void addPpf(CLI::App& parent, Context& context) {
    struct Settings {
        ImageArgs image;
        std::string patch;
        std::string bin;
        bool undo = false;
        bool dryRun = false;
        bool force = false;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand(
        "ppf", "Apply a PPF 1.0, 2.0 or 3.0 patch to the image file byte for byte, or take it back (journaled)");
    addImageArgs(*command, settings->image);
    command->add_option("PATCH", settings->patch, "The .ppf file")->required()->check(nonEmpty);
    command->add_option("--bin", settings->bin, "For a cue: the .bin to patch (default: the first)")->type_name("NAME");
    command->add_flag("--undo", settings->undo, "Put back the old bytes the patch holds (PPF 3.0 with undo data)");
    command->add_flag("--dry-run", settings->dryRun, "Check the patch and show what it would write; write nothing");
    command->add_flag("--force", settings->force,
                      "Write even where the image does not hold the bytes the patch expects (a warning says where)");
    command->footer(
        "The patch's validation block (1024 bytes of the image at 0x9320) is checked first. A patch\n"
        "with undo data applies only where the image holds that undo data (the bytes it replaces),\n"
        "and --undo takes it back only where the image holds its new bytes; a patch without undo\n"
        "data is refused when the image holds its new bytes at every record (applied already).\n"
        "A refusal names the first offset that differs and writes nothing; --force writes anyway\n"
        "(but never past a validation block that differs).\n"
        "A patch carries its own EDC and ECC bytes, so nothing is computed again. The write is\n"
        "journaled like patch's.\n"
        "Examples:\n"
        "  tollivan-cli image ppf game.cue fix.ppf\n"
        "      prints ppf=fix.ppf version=3 bin=psx.bin records=2 bytes=2 undo=available description=\"my fix\"\n"
        "  tollivan-cli image ppf game.cue fix.ppf --undo\n"
        "  tollivan-cli image ppf other.cue fix.ppf\n"
        "      refuses: at 0x1a34 psx.bin holds 0x4c, not 0x41 as the patch's undo data says (the byte it\n"
        "      replaces): the patch was made from another image, or another patch changed it; nothing\n"
        "      written (--force writes the patch anyway)");
    command->callback([&context, settings] {
        guarded(context, settings->image.image, [&] {
            RealDiscFiles files;
            ImageLocks locks;
            // As in patch, a dry run opens the image without taking its locks.
            DiscImage image = openImage(context, settings->image, files, settings->dryRun ? nullptr : &locks);
            const std::size_t bin = chosenBin(image, settings->bin);
            std::string reason;
            std::unique_ptr<DiscFile> patchFile = files.open(settings->patch, false, reason);
            if (!patchFile) throw DiscError("cannot open " + settings->patch + ": " + reason);
            // The cap is 256 << 20 = 268435456 bytes (256 MiB); it is checked before the buffer of
            // the file's size is allocated.
            constexpr std::uint64_t largestPatch = std::uint64_t{256} << 20;
            if (patchFile->size() > largestPatch) throw DiscError(settings->patch + ": larger than a PPF can be here (256 MiB)");
            std::string bytes(static_cast<std::size_t>(patchFile->size()), '\0');
            readExactly(*patchFile, 0, &bytes[0], bytes.size(), settings->patch);
            // The whole patch is in memory now, so its file is closed before planning and writing.
            patchFile.reset();
            // A parse error is thrown again with the patch's path in front, so the message names
            // the file.
            const PpfPatch patch = [&] {
                try {
                    return readPpf(bytes);
                } catch (const DiscError& e) {
                    throw DiscError(settings->patch + ": " + e.what());
                }
            }();
            const std::string& path = image.files()[bin].path;
            // The plan is checked against the chosen .bin only. Its warning, which comes with
            // --force, is printed but does not stop the write.
            const PpfPlan plan = planPpf(patch, image.file(bin), path, settings->undo, settings->force);
            if (!plan.warning.empty()) context.err << "tollivan-cli: warning: " << plan.warning << '\n';
            std::uint64_t written = 0;
            // bytes= sums the sizes of the planned writes, which can differ from the patch's
            // record count.
            for (const RangeWrite& write : plan.writes) written += write.bytes.size();
            if (!settings->dryRun) writeJournaled(plan.writes, files, locks);
            Record record;
            record.fields = {nameField("ppf", settings->patch), decimalField("version", patch.version),
                             nameField("bin", image.files()[bin].name),
                             decimalField("records", static_cast<std::int64_t>(patch.records.size())),
                             decimalField("bytes", static_cast<std::int64_t>(written)),
                             wordField("undo", settings->undo ? "applied" : patch.hasUndo ? "available" : "none"),
                             textField("description", patch.description)};
            if (settings->dryRun) record.fields.push_back(wordField("written", "no"));
            context.list({"ppf", "version", "bin", "records", "bytes", "undo", "description", "written"}, {record});
        });
    });
}

// The ISO file of each sector, for naming bad sectors; empty when the file
// system cannot be read.
std::string isoFileOf(std::optional<std::vector<IsoEntry>>& tree, DiscImage& image, std::int64_t lba) {
    // The tree is read once, on the first call, and kept through the caller's optional, so a disc
    // with no bad sectors never reads its file system. A failed read stores an empty tree, so
    // later calls do not try again and fall through to "none".
    if (!tree) {
        try {
            IsoVolume volume(image);
            tree = volume.tree();
        } catch (const DiscError&) {
            tree = std::vector<IsoEntry>{};
        }
    }
    // LBAs 16 and 17 are named here, before the tree is searched.
    if (lba >= 16 && lba < 18) return "(volume descriptor)";
    for (const IsoEntry& entry : *tree)
        for (const IsoExtent& extent : entry.extents)
            if (lba >= extent.lba && static_cast<std::uint64_t>(lba - extent.lba) < (std::uint64_t{extent.size} + 2047) / 2048)
                return entry.path;
    return "none";
}

void addVerify(CLI::App& parent, Context& context) {
    // ImageArgs serves directly as the settings because verify has no options of its own.
    auto settings = std::make_shared<ImageArgs>();
    CLI::App* command = parent.add_subcommand(
        "verify", "Check every data sector: sync, header, mode, subheader, EDC and ECC (exit 1 when one is bad)");
    addImageArgs(*command, *settings);
    command->footer(
        "A line per bad sector, then a summary. Form 2 sectors with EDC 0 have no EDC and are not bad;\n"
        "audio sectors are skipped; a 2048-byte image holds no codes to check.\n"
        "Example:\n"
        "  tollivan-cli image verify game.cue\n"
        "      prints lba=36 file=BIG.BIN problems=edc,ecc_p,ecc_q for each bad sector and\n"
        "      sectors=1000 bad=1 no_edc=0 audio=0");
    command->callback([&context, settings] {
        guarded(context, settings->image, [&] {
            RealDiscFiles files;
            DiscImage image = openImage(context, *settings, files);
            std::optional<std::vector<IsoEntry>> tree;
            std::vector<Record> records;
            ProgressLine progress(context, "verify");
            // verifyImage calls the first callback for each bad sector and the second for
            // progress. Records are only gathered here and are listed after progress.done().
            const CheckSummary summary = verifyImage(
                image,
                [&](const BadSector& bad) {
                    Record record;
                    record.fields = {decimalField("lba", bad.lba), nameField("file", isoFileOf(tree, image, bad.lba)),
                                     wordField("problems", sectorProblemNames(bad.problems))};
                    records.push_back(record);
                },
                [&](std::uint64_t done, std::uint64_t total) { progress(done, total); });
            progress.done();
            Record last;
            last.fields = {decimalField("sectors", static_cast<std::int64_t>(summary.checked)),
                           decimalField("bad", static_cast<std::int64_t>(summary.bad)),
                           decimalField("no_edc", static_cast<std::int64_t>(summary.noEdc)),
                           decimalField("audio", static_cast<std::int64_t>(summary.audio))};
            // plain= and its note appear only when some 2048-byte sectors were met.
            if (summary.plain != 0) {
                last.fields.push_back(decimalField("plain", static_cast<std::int64_t>(summary.plain)));
                last.fields.push_back(textField("note", "2048-byte sectors hold no EDC or ECC: nothing to check"));
            }
            if (!summary.damage.empty()) last.fields.push_back(textField("damage", summary.damage));
            records.push_back(last);
            context.list({"lba", "file", "problems", "sectors", "bad", "no_edc", "audio", "plain", "note", "damage"},
                         records);
            // The exit status is raised after the listing, so bad sectors or damage still get
            // their summary printed.
            if (summary.bad != 0 || !summary.damage.empty()) context.raiseStatus(exitRefused);
        });
    });
}

// Sectors repaired a batch at a time, each batch one journaled write: a
// whole disc of repairs is never held in memory at once.
constexpr std::size_t repairBatch = 4096;

void addRepair(CLI::App& parent, Context& context) {
    struct Settings {
        ImageArgs image;
        std::vector<std::string> lbas;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand(
        "repair", "Put back bad data sectors that their own ECC can correct (journaled); report the others");
    addImageArgs(*command, settings->image);
    command->add_option("--lba", settings->lbas, "Only these sectors")->check(integerNumber)->type_name("N");
    command->footer(
        "A bad Mode 1 or Form 1 sector is corrected with its P and Q parity (one wrong byte in a\n"
        "codeword, in rounds) and kept only when its EDC and every check then agree: the bytes are the\n"
        "original ones (how=corrected). Codes never written (all zero) are filled in (how=filled).\n"
        "Anything else is damaged: reported with its reason, never given new codes, exit 1: a wrong\n"
        "sync, a wrong Mode 2 header (no code covers it), a mode byte the codes disagree with, a\n"
        "Form 2 sector (an EDC alone), more damage than the ECC corrects. Sectors are written 4096\n"
        "at a time, each batch journaled: when a batch cannot be written, the batches before it stay\n"
        "written and the message says so.\n"
        "Example:\n"
        "  tollivan-cli image repair game.cue\n"
        "      prints lba=36 file=BIG.BIN repaired=edc,ecc_p,ecc_q how=corrected bytes=1 per repaired sector,\n"
        "      lba=40 file=BIG.BIN damaged=edc,ecc_p,ecc_q reason=\"more damage than its ECC can correct\"\n"
        "      per damaged one, then repaired=1 damaged=1");
    command->callback([&context, settings] {
        guarded(context, settings->image.image, [&] {
            std::set<std::int64_t> only;
            // --lba values go into a set, so duplicates collapse; with no --lba the set is empty.
            for (const std::string& text : settings->lbas) only.insert(*readInteger(text));
            RealDiscFiles files;
            ImageLocks locks;
            // Repair always writes, so the image is always opened with locks.
            DiscImage image = openImage(context, settings->image, files, &locks);
            std::optional<std::vector<IsoEntry>> tree;
            const std::vector<std::string> columns{"lba", "file", "repaired", "how", "bytes", "damaged", "reason"};
            std::int64_t repaired = 0, damaged = 0;
            // first is true for the first list call and false after the first batch is listed; the
            // summary gets true only when no batch was listed.
            bool first = true;
            repairImage(image, only, repairBatch,
                        [&](const std::vector<RangeWrite>& writes, const std::vector<SectorOutcome>& outcomes) {
                            try {
                                writeJournaled(writes, files, locks);
                            } catch (const DiscError& e) {
                                // With nothing repaired yet, the error passes through unchanged.
                                // Otherwise it gains the count of earlier repaired sectors and the
                                // first LBA of the failed batch; repaired does not yet include
                                // this batch.
                                if (repaired == 0) throw;
                                throw DiscError(std::string(e.what()) + "; the " + std::to_string(repaired) +
                                                " sectors listed as repaired were written before it, none from LBA " +
                                                std::to_string(outcomes.front().sector.lba) + " on");
                            }
                            std::vector<Record> records;
                            for (const SectorOutcome& outcome : outcomes) {
                                const BadSector& bad = outcome.sector;
                                Record record;
                                record.fields = {decimalField("lba", bad.lba),
                                                 nameField("file", isoFileOf(tree, image, bad.lba))};
                                const std::string problems = sectorProblemNames(bad.problems);
                                // How::none counts as damaged; any other How counts as repaired,
                                // printed as "corrected" or else "filled".
                                if (outcome.how == SectorRepair::How::none) {
                                    ++damaged;
                                    record.fields.push_back(wordField("damaged", problems));
                                    record.fields.push_back(textField("reason", outcome.reason));
                                } else {
                                    ++repaired;
                                    record.fields.push_back(wordField("repaired", problems));
                                    record.fields.push_back(wordField(
                                        "how", outcome.how == SectorRepair::How::corrected ? "corrected" : "filled"));
                                    record.fields.push_back(
                                        decimalField("bytes", static_cast<std::int64_t>(outcome.changed)));
                                }
                                records.push_back(std::move(record));
                            }
                            context.list(columns, records, first);
                            first = false;
                        });
            Record last;
            last.fields = {decimalField("repaired", repaired), decimalField("damaged", damaged)};
            context.list(columns, {last}, first);
            // Only damaged sectors raise the exit status; a run that repaired everything it found
            // exits normally.
            if (damaged != 0) context.raiseStatus(exitRefused);
        });
    });
}

}  // namespace

void addImageCommands(CLI::App& app, Context& context) {
    CLI::App* image = app.add_subcommand(
        "image", "Disc images (.cue, .bin, .iso, .chd, .ecm): list files, locate a RAM address, patch, PPF, verify, repair, convert, match a RAM dump");
    // require_subcommand(1, 1) makes "image" alone, or two image subcommands, a usage error.
    image->require_subcommand(1, 1);
    image->footer(std::string("Sizes, LBAs and sector counts are decimal; addresses, offsets and positions\n"
                              "hexadecimal. Every write is journaled beside the image file (game.bin.journal) and\n"
                              "holds the lock of the image's files; another write waits for it up to ") +
                  std::to_string(imageLockWait.count() / 1000) + " s.\n" + form2Note +
                  "\nExamples:\n"
                  "  tollivan-cli image ls game.cue\n"
                  "  tollivan-cli image patch game.cue 80011234 --bytes dead --dry-run\n"
                  "  tollivan-cli image ppf game.cue fix.ppf\n"
                  "  tollivan-cli image verify game.cue\n"
                  "  tollivan-cli image whence game.cue battle.state 800c1234\n"
                  "Each command's --help has its own (tollivan-cli image patch --help).");
    // CLI11 lists subcommands in the order they are added, so this order is the order shown in
    // help.
    addLs(*image, context);
    addLocate(*image, context);
    addAt(*image, context);
    addPatch(*image, context);
    addPpf(*image, context);
    addVerify(*image, context);
    addRepair(*image, context);
    addOverlayCommands(*image, context);
    addImageEditCommands(*image, context);
    addImageConvert(*image, context);
}

}  // namespace tollivan::cli
