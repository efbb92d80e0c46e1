// What the image commands share (cli/image_common.h).
#include "cli/image_common.h"

#include <chrono>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/numbers.h"
#include "cli/option_checks.h"
#include "core/disc/ppf.h"
#include "codecs/front_end_decoders.h"
#include "core/psx/cd_position.h"

namespace tollivan::cli {

const char* const form2Note =
    "Offsets in Form 2 files (kind=form2: XA audio, video) count 2324 user bytes a sector, not 2048.";

// The value is written with hexWithPrefix at its own width and marked as hex, with the last member
// left empty.
Field wideHexField(std::string key, std::uint64_t value) {
    return Field{std::move(key), hexWithPrefix(value), FieldKind::hex, {}};
}

// A name: a bare word, or quoted when it holds a space, a quote or a byte
// that is escaped (so that "\x1b" is one byte and not four).
Field nameField(std::string key, std::string value) {
    // An empty name is quoted so that the field still shows a value, and a name that terminalText
    // would change holds some byte it escapes, so it is quoted as well.
    if (value.find_first_of(" \t\"\\=") != std::string::npos || value.empty() || terminalText(value) != value)
        return textField(std::move(key), std::move(value));
    return wordField(std::move(key), std::move(value));
}

Field xaField(std::uint16_t xa) {
    // Always exactly four lowercase digits after "0x", padded with zeros: 0x8d55 gives "0x8d55"
    // and 1 gives "0x0001", unlike wideHexField.
    static const char digits[] = "0123456789abcdef";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) text += digits[(xa >> shift) & 0xF];
    return Field{"xa", text, FieldKind::hex, {}};
}

void addImageArgs(CLI::App& command, ImageArgs& args) {
    // IMAGE is positional and must be given.
    command.add_option("IMAGE", args.image, "A .cue sheet, a .chd, or a bare .bin/.img (2352 or 2336 bytes a sector) or .iso")
        ->required()
        ->check(nonEmpty);
    // When the option is left out, args.sectorSize keeps its prior value; openImage passes it on
    // only when it is not 0.
    command.add_option("--sector-size", args.sectorSize,
                       "Bytes a sector of a bare image, when its bytes do not tell: 2352, 2336 or 2048")
        ->check(CLI::IsMember({2352u, 2336u, 2048u}))
        ->type_name("2352|2336|2048");
    // allow_extra_args(false) makes each --parent take one value, so several parents need the flag
    // repeated.
    command.add_option("--parent", args.parents,
                       "For a child CHD: the parent CHD it takes hunks from; repeatable, for a parent that is a "
                       "child too (in any order: each is found by the SHA-1 its child records)")
        ->allow_extra_args(false)
        ->type_name("FILE")
        ->check(nonEmpty);
}

namespace {

// Says what finding a journal beside `path` did, when it did something.
void tellRecovery(Context& context, const std::string& path, const std::string& journal, Recovery recovery) {
    // Recovery::none prints nothing, so callers may pass every result through here.
    const std::string file = "tollivan-cli: " + terminalText(path) + ": ";
    switch (recovery) {
    case Recovery::none: return;
    case Recovery::rolledBack:
        context.err << file << "rolled back a write that was stopped, from " << terminalText(journal) << '\n';
        return;
    case Recovery::rolledForward:
        context.err << file << "removed " << terminalText(journal)
                    << ", left by a write of several files that was stopped after it was complete\n";
        return;
    case Recovery::unfinishedJournalRemoved:
        context.err << file << "removed " << terminalText(journal) << ", a journal cut short before the file was touched\n";
        return;
    case Recovery::replacementFinished:
        context.err << file << "finished putting new files in place, a write that was stopped after it was complete, from "
                    << terminalText(journal) << '\n';
        return;
    case Recovery::replacementDropped:
        context.err << file << "removed " << terminalText(journal)
                    << " and the new file it named, left by a write stopped before any file was replaced\n";
        return;
    }
}

}  // namespace

// Opens the image, rolling back a write that a journal says was stopped (or
// finishing one that put files in place together). A command that writes passes `writing`: the image's files are locked
// before anything is read and stay locked until it has written. A reader
// takes the locks only when it finds a journal, and gives up when a write
// under way holds them: until it ends the image is half written.
DiscImage openImage(Context& context, const ImageArgs& args, DiscFiles& files, ImageLocks* writing) {
    ImageOptions options;
    if (args.sectorSize != 0) options.sectorSize = args.sectorSize;
    options.decoders = &frontEndDecoders();
    options.parents = args.parents;
    ImageLocks reading;
    // A writer's locks go back to the caller and outlive the call; a reader's are held in the
    // local `reading`, so they last only for this call.
    ImageLocks& locks = writing != nullptr ? *writing : reading;
    std::string reason;
    // The sheet itself may be half-way through being replaced together with
    // its files: that is finished (or dropped) before it is read.
    {
        // The sheet's own journal is settled before DiscImage::open, so the files listed are the
        // ones the finished (or dropped) write leaves behind.
        const std::string journal = journalPathOf(files.realPath(args.image));
        if (files.exists(journal)) tellRecovery(context, args.image, journal, recoverJournal(args.image, files, locks));
    }
    DiscImage image = DiscImage::open(args.image, files, options);
    // A refusal to write is raised before any file is locked, so nothing is held when the command
    // stops.
    if (writing != nullptr && !image.writeRefusal().empty()) throw DiscError(image.writeRefusal() + "; nothing written");
    std::vector<std::string> paths;
    bool journals = false;
    // This first pass only notes whether any file has a journal beside it; nothing is recovered
    // until the locks are held.
    for (const ImageFile& file : image.files()) {
        paths.push_back(file.path);
        journals = journals || files.exists(journalPathOf(files.realPath(file.path)));
    }
    if (writing != nullptr) paths.push_back(args.image);  // a sheet that may be written too
    // The writer's lock set includes the sheet, so a failed take leaves the image untouched.
    if (writing != nullptr && !locks.take(paths, files, reason)) throw DiscError(reason + "; nothing written");
    // A reader with no journal in sight takes no locks at all; one with a journal must get every
    // file's lock or it stops.
    if (writing == nullptr && journals && !locks.take(paths, files, reason))
        throw DiscError("a journal is there and " + reason +
                        ": a write may be under way, and until it ends the image is half written; nothing read");
    // A writer always opens again, since the image was first read before its files were locked. A
    // reader opens again only when a rollback or a finished replacement changed bytes; removing a
    // journal changes none.
    bool changed = writing != nullptr;  // read again, now that it is locked
    for (const ImageFile& file : image.files()) {
        const std::string journal = journalPathOf(files.realPath(file.path));
        const Recovery recovery = recoverJournal(file.path, files, locks);
        tellRecovery(context, file.path, journal, recovery);
        changed = changed || recovery == Recovery::rolledBack || recovery == Recovery::replacementFinished;
    }
    // Without such a change, the first opened image is returned as it stands.
    return changed ? DiscImage::open(args.image, files, options) : image;
}

namespace {

std::int64_t nowMs() {
    // steady_clock is monotonic, so the intervals measured in operator() are not upset by changes
    // to the wall clock.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ProgressLine::ProgressLine(Context& context, std::string what) : context_(context), what_(std::move(what)), start_(nowMs()) {}

void ProgressLine::done() {
    // The blank run is what_.size() + 8 wide, which covers ": " and up to "100%" (six characters):
    // for "reading" it writes 15 spaces over at most "reading: 100%", 13 characters. Nothing is
    // written when no line was shown.
    if (shown_) context_.err << '\r' << std::string(what_.size() + 8, ' ') << '\r' << std::flush;
    shown_ = false;
}

void ProgressLine::operator()(std::uint64_t done, std::uint64_t total) {
    // Only a terminal gets the line, and a total of 0 returns before the division below.
    if (!context_.errIsTerminal || total == 0) return;
    const std::int64_t now = nowMs();
    // Nothing appears during the first second after construction, and after that at most one
    // update every 100 ms.
    if (now - start_ < 1000 || now - last_ < 100) return;
    last_ = now;
    shown_ = true;
    // Integer percent, rounded down: 512 of 2048 shows 25%.
    context_.err << '\r' << what_ << ": " << done * 100 / total << '%' << std::flush;
}

Record entryRecord(const IsoEntry& entry) {
    Record record;
    // The field order is fixed: path, lba, size, sectors, kind, then xa only when the entry has
    // it, file, and data only for Form 2 entries.
    record.fields = {nameField("path", entry.path), decimalField("lba", entry.lba()),
                     decimalField("size", static_cast<std::int64_t>(entry.size)),
                     decimalField("sectors", static_cast<std::int64_t>(entry.sectors())),
                     wordField("kind", entryKindName(entry.kind))};
    if (entry.xa) record.fields.push_back(xaField(*entry.xa));
    record.fields.push_back(decimalField("file", entry.fileNumber));
    if (entry.kind == EntryKind::form2)
        record.fields.push_back(decimalField("data", static_cast<std::int64_t>(entry.dataSize())));
    return record;
}

// --load ADDRESS, checked by its option.
std::optional<std::uint32_t> loadAddressOf(const std::string& load) {
    // An empty string means --load was not given; otherwise the text has already passed the
    // hexNumber check on the option.
    return load.empty() ? std::nullopt : readHexNumber(load);
}

std::string msfOf(std::int64_t lba) {
    const Checked<Msf> msf = msfFromLba(lba);
    // An LBA that msfFromLba cannot convert is shown as "none" instead of raising an error.
    return msf ? msfText(*msf) : std::string("none");
}

IsoEntry fileNamed(IsoVolume& volume, const std::string& path) {
    const std::optional<IsoEntry> entry = volume.find(path);
    if (!entry) throw DiscError("no such file on the disc: " + path);
    // A directory is refused even though find succeeded, so callers always get a file.
    if (entry->kind == EntryKind::dir) throw DiscError(path + " is a directory");
    return *entry;
}

void addFileChoice(CLI::App& command, FileChoice& choice, const char* fileHelp) {
    command.add_option("--file", choice.file, fileHelp)->type_name("PATH")->check(nonEmpty);
    CLI::Option* load = command.add_option("--load", choice.load, "The file is loaded whole at this address (not a PS-X EXE)")
        ->check(hexNumber)
        ->type_name("ADDRESS");
    command.add_option("--dump", choice.dump,
                       "A RAM dump or save state: the file and load address come from the disc file its bytes match")
        ->type_name("DUMP")
        ->check(nonEmpty)
        ->excludes(load)
        ->excludes("--file");
}

std::size_t chosenBin(const DiscImage& image, const std::string& name) {
    // An empty name picks the first file; otherwise the first file whose name matches exactly
    // wins.
    if (name.empty()) return 0;
    for (std::size_t i = 0; i < image.files().size(); ++i)
        if (image.files()[i].name == name) return i;
    throw DiscError("the cue names no file " + name);
}

IsoEntry chosenFile(IsoVolume& volume, const FileChoice& choice) {
    // Without --file the disc's boot file is used.
    return choice.file.empty() ? volume.bootFile() : fileNamed(volume, choice.file);
}

void warnOfLoading(Context& context, const IsoEntry& entry, const FileLoading& loading) {
    if (!loading.warning.empty())
        context.err << "tollivan-cli: warning: " << terminalText(entry.path) << ": " << loading.warning << '\n';
}

FileLoading chosenLoading(Context& context, IsoVolume& volume, const IsoEntry& entry, const FileChoice& choice) {
    const std::optional<FileLoading> loading = loadingOf(volume, entry, loadAddressOf(choice.load));
    // An empty result means the entry has no loading of its own and none was derived from --load,
    // so the message asks for an address.
    if (!loading) throw DiscError(entry.path + " is not a PS-X EXE; give --load ADDRESS");
    warnOfLoading(context, entry, *loading);
    return *loading;
}

// Writes the PPF 3.0 patch of `writes` to `out` (a new file); the number of records.
std::size_t writePatchFile(DiscImage& image, const std::vector<RangeWrite>& writes, const std::string& out,
                           const std::string& description, DiscFiles& files) {
    if (writes.empty()) throw DiscError("the image holds these bytes already: no patch written");
    // Every write must go to the file of the first write, since a PPF names one file.
    for (const RangeWrite& write : writes)
        if (write.path != writes.front().path)
            throw DiscError("the patch spans " + writes.front().path + " and " + write.path +
                            "; a PPF patches one file: nothing written");
    const std::string& bin = writes.front().path;
    PpfPatch patch;
    patch.description = description;
    patch.hasUndo = true;
    patch.records = ppfRecordsOf(writes);
    for (std::size_t i = 0; i < image.files().size(); ++i) {
        DiscFile& file = image.file(i);
        // The block is copied from each listed file whose path is the patched bin and that is long
        // enough to hold it; a shorter bin leaves patch.block as it was.
        if (image.files()[i].path == bin && file.size() >= ppfBinBlockOffset + ppfBlockSize) {
            patch.block.assign(ppfBlockSize, '\0');
            readExactly(file, ppfBinBlockOffset, &patch.block[0], ppfBlockSize, bin);
        }
    }
    // The existence check comes after the records and block are built, so a clash is reported
    // before createFile is called.
    if (files.exists(out)) throw DiscError(out + " exists; a patch is never written over a file");
    std::string reason;
    if (!files.createFile(out, writePpf3(patch), reason)) throw DiscError("cannot write " + out + ": " + reason);
    // The count is of PPF records, which ppfRecordsOf derives from the writes, not of the writes
    // themselves.
    return patch.records.size();
}

std::unique_ptr<ResidentMap> chosenDump(DiscImage& image, IsoVolume& volume, DiscFiles& files, const FileChoice& choice) {
    // No --dump gives a null map.
    if (choice.dump.empty()) return nullptr;
    const RamDump dump = loadRamDump(files, choice.dump, volume, frontEndDecoders());
    return std::make_unique<ResidentMap>(residentMap(image, volume, dump.ram));
}

AddressSource dumpSource(const ResidentMap& map, std::uint32_t address) {
    const std::vector<AddressSource> found = sourcesOf(map, address);
    // Zero matches and several matches both end in a Refusal; only a single match is returned.
    if (found.empty()) throw Refusal(unplacedAddress(address, map));
    if (found.size() > 1) {
        std::string names;
        for (const AddressSource& source : found)
            names += (names.empty() ? "" : ", ") + (source.unreferenced ? "unreferenced sectors from LBA " + std::to_string(source.entry.lba()) : source.entry.path) +
                     " loaded at " + hexWithPrefix(source.load);
        throw Refusal("address " + hexWithPrefix(address) + " matches several places of the disc (" + names +
                      "); give --file and --load");
    }
    return found.front();
}

}  // namespace tollivan::cli
