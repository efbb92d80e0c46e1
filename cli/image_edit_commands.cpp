// image extract and replace: files taken out of a disc image and put back
// (core/disc/file_extract.h, core/disc/file_replace.h); this file reads the
// command line, the output folder and the new file, and writes what they give.
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/image_common.h"
#include "cli/numbers.h"
#include "cli/option_checks.h"
#include "core/disc/dir_insert.h"
#include "core/disc/file_extract.h"
#include "core/disc/file_replace.h"
#include "core/disc/lba_refs.h"
#include "core/disc/journal.h"
#include "core/disc/ppf.h"
#include "core/disc/track_shift.h"

namespace tollivan::cli {

namespace {

// Reads the whole file into memory. Anything over 0xFFFFFFFF bytes is refused, since that is too
// large for a file on a disc. An empty file skips the read and gives an empty string.
std::string readInput(DiscFiles& files, const std::string& path) {
    std::string reason;
    std::unique_ptr<DiscFile> file = files.open(path, false, reason);
    if (!file) throw DiscError("cannot read " + path + ": " + reason);
    if (file->size() > 0xFFFFFFFFu) throw DiscError(path + " is larger than a file on a disc can be");
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    if (!bytes.empty()) readExactly(*file, 0, &bytes[0], bytes.size(), path);
    return bytes;
}

// Writes a new file; over an existing one only with `force`.
void writeOutput(DiscFiles& files, const std::string& path, const std::string& bytes, bool force) {
    // With --force the existing file is removed first and then created anew. Without --force, or
    // when the removal fails, nothing is written.
    if (files.exists(path)) {
        if (!force) throw DiscError(path + " exists; --force writes over it");
        if (!files.removeFile(path)) throw DiscError("cannot write over " + path);
    }
    std::string reason;
    if (!files.createFile(path, bytes, reason)) throw DiscError("cannot write " + path + ": " + reason);
}

// Splits only on "/", the separator of disc paths: "DATA/LEVEL1.DAT" gives "LEVEL1.DAT", and a
// name with no slash is returned as it is.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One file or folder of --all: where the disc has it and where it goes.
struct Planned {
    IsoEntry entry;
    std::filesystem::path out;
};

// The tree under `directory`, every name checked before anything is written.
void planTree(IsoVolume& volume, const IsoEntry& directory, const std::filesystem::path& out,
              std::vector<Planned>& planned, std::set<std::uint32_t>& listed, std::size_t depth) {
    // Depth counts from 0 at the root, so the root and 32 levels below it are accepted and the
    // 33rd level is refused.
    if (depth > 32) throw DiscError("directories nested deeper than 32 levels");
    // Directory LBAs already listed are kept here, so a directory record that points back to a
    // listed LBA is planned as a folder but not descended into again. This stops a loop in the
    // tree.
    listed.insert(directory.lba());
    // Entry paths are full paths from the root, so the parent path and its slash are cut off. For
    // parent "DATA" the prefix is 5 and "DATA/LEVEL1.DAT" gives "LEVEL1.DAT". At the root the path
    // is empty and the prefix is 0.
    const std::size_t prefix = directory.path.empty() ? 0 : directory.path.size() + 1;
    for (const IsoEntry& entry : volume.list(directory)) {
        const std::string name = entry.path.substr(prefix);
        // One unsafe name stops the whole plan, before any folder or file has been made.
        const std::string why = unsafeNameReason(name);
        if (!why.empty())
            throw DiscError("the record of LBA " + std::to_string(entry.lba()) + " in directory " +
                            (directory.path.empty() ? std::string("/") : directory.path) + " (LBA " +
                            std::to_string(directory.lba()) + ") names \"" + name + "\": " + why +
                            "; nothing written");
        // CD-DA entries are skipped and get no output file.
        if (entry.kind == EntryKind::cdda) continue;
        const std::filesystem::path inside = out / std::filesystem::u8path(name);
        // Each directory is pushed before its contents, so the writing loop makes every folder
        // before the files and folders inside it.
        planned.push_back(Planned{entry, inside});
        if (entry.kind == EntryKind::dir && listed.count(entry.lba()) == 0)
            planTree(volume, entry, inside, planned, listed, depth + 1);
    }
}

void addExtract(CLI::App& parent, Context& context) {
    struct Settings {
        ImageArgs image;
        std::string path;
        std::string out;
        std::string all;
        bool raw = false;
        bool force = false;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand("extract", "Copy a file of the disc, or the whole tree, out of the image");
    addImageArgs(*command, settings->image);
    command->add_option("PATH", settings->path, "The file on the disc");
    command->add_option("--out", settings->out, "Where to write it (default: its own name, here)")
        ->type_name("FILE")
        ->check(nonEmpty);
    command->add_option("--all", settings->all, "Every file and folder of the disc, into this folder")
        ->type_name("DIR")
        ->check(nonEmpty);
    command->add_flag("--raw", settings->raw, "Whole 2352-byte sectors instead of user data");
    command->add_flag("--force", settings->force, "Write over files that exist");
    command->footer(
        "A Form 1 file is written as its bytes (2048 a sector, up to its size), a Form 2 file as\n"
        "2324 bytes a sector (as replace takes it back), --raw as whole 2352-byte sectors. With --all,\n"
        "every name is checked before anything is written: a record naming .., a path, a drive or a\n"
        "device is refused with its LBA, and nothing is written outside DIR.\n"
        "Examples:\n"
        "  tollivan-cli image extract game.cue DATA/LEVEL1.DAT --out level1.dat\n"
        "      prints path=DATA/LEVEL1.DAT out=level1.dat bytes=6000\n"
        "  tollivan-cli image extract game.cue --all game_files\n"
        "      prints files=12 dirs=2 bytes=1234567");
    command->callback([&context, settings] {
        // Emptiness of both equal means both or neither were given; exactly one of PATH and --all
        // is accepted.
        if (settings->path.empty() == settings->all.empty())
            throw CLI::ValidationError("PATH/--all", "give a PATH, or --all DIR");
        if (!settings->all.empty() && !settings->out.empty())
            throw CLI::ValidationError("--out", "--out goes with a PATH, not with --all");
        guarded(context, settings->image.image, [&] {
            RealDiscFiles files;
            DiscImage image = openImage(context, settings->image, files);
            IsoVolume volume(image);
            if (!settings->path.empty()) {
                const IsoEntry entry = fileNamed(volume, settings->path);
                std::string out = settings->out;
                // Without --out, the disc's own name becomes a path in the current folder, so it
                // passes the same check as --all names.
                if (out.empty()) {
                    out = baseName(entry.path);
                    const std::string why = unsafeNameReason(out);
                    if (!why.empty()) throw DiscError("the disc names the file \"" + out + "\": " + why + "; give --out");
                }
                const std::string bytes = extractedBytes(image, volume, entry, settings->raw);
                writeOutput(files, out, bytes, settings->force);
                Record record;
                record.fields = {nameField("path", entry.path), nameField("out", out),
                                 decimalField("bytes", static_cast<std::int64_t>(bytes.size()))};
                context.list({"path", "out", "bytes"}, {record});
                return;
            }
            // u8path reads the folder name as UTF-8, the same as the names planned under it.
            const std::filesystem::path top = std::filesystem::u8path(settings->all);
            std::vector<Planned> planned;
            std::set<std::uint32_t> listed;
            planTree(volume, volume.root(), top, planned, listed, 0);
            // Nothing is written until every name is known to be new (or --force).
            std::error_code error;
            // Every target is checked before anything is written. A symbolic link is always
            // refused, because symlink_status does not follow it. A folder may already exist, but
            // only as a folder. A file target may exist only with --force, and never when it is a
            // folder.
            for (const Planned& item : planned) {
                const std::filesystem::file_status status = std::filesystem::symlink_status(item.out, error);
                if (std::filesystem::is_symlink(status))
                    throw DiscError(item.out.u8string() + " is a symbolic link; nothing written");
                if (item.entry.kind == EntryKind::dir) {
                    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
                        throw DiscError(item.out.u8string() + " exists and is not a folder; nothing written");
                } else if (std::filesystem::exists(status) && (!settings->force || std::filesystem::is_directory(status))) {
                    throw DiscError(item.out.u8string() + " exists; " +
                                    (settings->force ? "it is a folder" : "--force writes over it") +
                                    "; nothing written");
                }
            }
            // create_directories accepts a DIR that already exists and makes any missing parents.
            std::filesystem::create_directories(top, error);
            if (error) throw DiscError("cannot make " + settings->all + ": " + error.message());
            std::int64_t fileCount = 0, dirCount = 0;
            std::uint64_t total = 0;
            for (const Planned& item : planned) {
                if (item.entry.kind == EntryKind::dir) {
                    // create_directory reports no error when the folder already exists, so an
                    // existing tree is reused.
                    std::filesystem::create_directory(item.out, error);
                    if (error) throw DiscError("cannot make " + item.out.u8string() + ": " + error.message());
                    ++dirCount;
                    continue;
                }
                // Files are extracted and written one at a time; a failure here leaves the files
                // written before it in place.
                const std::string bytes = extractedBytes(image, volume, item.entry, settings->raw);
                writeOutput(files, item.out.u8string(), bytes, settings->force);
                ++fileCount;
                total += bytes.size();
            }
            Record record;
            record.fields = {decimalField("files", fileCount), decimalField("dirs", dirCount),
                             decimalField("bytes", static_cast<std::int64_t>(total))};
            context.list({"files", "dirs", "bytes"}, {record});
        });
    });
}

// The change as a PPF 3.0 patch of the one file it writes; one that grows
// the image cannot be.
std::size_t writePpfOf(DiscImage& image, const std::vector<RangeWrite>& writes, std::uint64_t appended,
                       const std::string& out, const std::string& description, DiscFiles& files) {
    // A PPF patch only rewrites bytes that are already in the image. A plan that appends sectors
    // is refused before any patch file is made, and `appended` is reported as a count of sectors.
    if (appended != 0)
        throw DiscError("the image must grow by " + std::to_string(appended) +
                        " sectors, which a PPF patch cannot do: nothing written");
    return writePatchFile(image, writes, out, description, files);
}

// The lines of a write: its sector ranges and fields.
std::vector<Record> writtenRecords(DiscImage& image, const std::vector<WrittenSectors>& sectors,
                                   const std::vector<ChangedField>& fields) {
    std::vector<Record> records;
    // One line for each sector run written. `raw` is the run's byte position in its .bin, and
    // `run.file` indexes image.files() for that file's name.
    for (const WrittenSectors& run : sectors) {
        Record record;
        record.fields = {decimalField("lba", run.first), decimalField("sectors", run.count), wordField("what", run.what),
                         nameField("bin", image.files()[run.file].name), wideHexField("raw", run.position)};
        records.push_back(record);
    }
    // One line for each field changed, with its sector, its byte offset and its old and new
    // values.
    for (const ChangedField& field : fields) {
        Record record;
        record.fields = {decimalField("lba", field.lba), hexField("byte", field.byte), wordField("field", field.field),
                         decimalField("old", static_cast<std::int64_t>(field.oldValue)),
                         decimalField("new", static_cast<std::int64_t>(field.newValue))};
        records.push_back(record);
    }
    return records;
}

// The planning of a write that needs the data track to grow where later
// tracks follow it: the refusal says how to have them moved.
template <typename Plan>
auto planned(DiscImage& image, bool rewriteCue, Plan plan) {
    // Runs the planning step. It turns a DataTrackCannotGrow into a refusal that names the first
    // later track in the same file, so the user can retry with --rewrite-cue.
    try {
        return plan();
    } catch (const DataTrackCannotGrow& error) {
        // The extent that holds sector 16, where ISO 9660 puts its volume descriptors, is taken as
        // the data track.
        const ImageExtent* track = image.extentOf(16);
        // Rethrown unchanged when --rewrite-cue was already given, when no extent holds sector 16,
        // or when the image is not a .cue; the hint applies only to a sheet.
        if (rewriteCue || track == nullptr || !image.isCue()) throw;
        // When no later track shares the data track's file, the loop finds nothing and the
        // original error is rethrown below.
        for (const ImageExtent& other : image.extents())
            if (other.file == track->file && other.firstLba > track->firstLba)
                throw DiscError(std::string(error.what()) + " (--rewrite-cue moves track " + std::to_string(other.track) +
                                " and the tracks after it, and rewrites the sheet)");
        throw;
    }
}

// Writes a plan's ranges: journaled in place, or, when the data track grows
// by `appended` sectors with tracks after it in its file, as a new .bin with
// those moved back and a new sheet (--rewrite-cue). Adds a line for each
// track moved.
void writePlan(Context& context, DiscImage& image, const std::vector<RangeWrite>& writes, std::uint64_t appended,
               bool write, DiscFiles& files, ImageLocks& locks, std::vector<Record>& records) {
    std::optional<TrackShift> shift;
    // A shift exists only when trackShiftFor returns one for the data track and `appended`.
    if (const ImageExtent* track = image.extentOf(16)) shift = trackShiftFor(image, *track, appended);
    // Lines for the moved tracks are added before `write` is checked, so --dry-run shows them too.
    if (shift) {
        for (const MovedTrack& moved : shift->moved) {
            Record record;
            record.fields = {decimalField("track", moved.track), decimalField("old_lba", moved.oldLba),
                             decimalField("new_lba", moved.newLba), nameField("bin", image.files()[shift->file].name)};
            records.push_back(record);
        }
    }
    // A dry run stops here, after only the lines have been added.
    if (!write) return;
    // Without a shift the writes go in place under the journal, with the locks that openImage took
    // for a writer.
    if (!shift) return writeJournaled(writes, files, locks);
    ProgressLine progress(context, "rewrite");
    // Writes a new .bin with the later tracks moved back and a new sheet, as in --rewrite-cue's
    // help.
    writeShifted(image, *shift, writes, files, locks, [&](std::uint64_t done, std::uint64_t total) { progress(done, total); });
    progress.done();
}

// The options of how an edit is written: in place, not at all, or as a patch.
template <typename Settings>
void addWriteChoice(CLI::App& command, Settings& settings) {
    // Settings must have the fields dryRun, rewriteCue, ppf and description. Both replace and
    // addNewEntry pass theirs.
    command.add_flag("--dry-run", settings.dryRun, "Show what would be written and write nothing");
    command.add_flag("--rewrite-cue", settings.rewriteCue,
                     "Let the data track grow also when audio tracks follow it in its .bin: they move back, and the\n"
                     "sheet's INDEX times with them (both files written anew, then put in place together)");
    command.add_option("--ppf", settings.ppf, "Leave the image alone and write the change as a PPF 3.0 patch")
        ->type_name("OUT.ppf")
        ->check(nonEmpty);
    command.add_option("--description", settings.description, "With --ppf: the patch's description")->type_name("TEXT");
}

// The end of an edit's last line: the sectors the image grows by, that it
// was not written, the patch written instead.
void addOutcome(Record& summary, std::uint64_t appended, bool written, const std::string& ppf, std::size_t ppfRecords) {
    // `appended` is shown only when it is not zero. `written=no` is shown for both --dry-run and
    // --ppf, because `written` is false in both.
    if (appended != 0) summary.fields.push_back(decimalField("appended", static_cast<std::int64_t>(appended)));
    if (!written) summary.fields.push_back(wordField("written", "no"));
    if (!ppf.empty()) {
        summary.fields.push_back(nameField("ppf", ppf));
        summary.fields.push_back(decimalField("records", static_cast<std::int64_t>(ppfRecords)));
    }
}

void addReplace(CLI::App& parent, Context& context) {
    struct Settings {
        ImageArgs image;
        std::string path;
        std::string newFile;
        std::string ppf;
        std::string description;
        std::uint64_t expectSize = 0;
        std::vector<std::string> refs;
        FileChoice choice;
        bool dryRun = false;
        bool rewriteCue = false;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand(
        "replace", "Put a file of the disc back with new bytes, also when it grows (one journaled write)");
    addImageArgs(*command, settings->image);
    command->add_option("PATH", settings->path, "The file on the disc")->required()->check(nonEmpty);
    command->add_option("NEWFILE", settings->newFile, "Its new bytes (a Form 2 file's 2324 a sector)")
        ->required()
        ->check(nonEmpty);
    addWriteChoice(*command, *settings);
    CLI::Option* expect =
        command->add_option("--expect-size", settings->expectSize, "Refuse unless the file on the disc has this size now")
            ->type_name("N");
    command->add_option("--update-refs", settings->refs,
                        "RAM addresses of words (from lbarefs) that hold the file's LBA: rewritten for its new place")
        ->delimiter(',')
        ->check(hexNumber)
        ->type_name("ADDRESS,...");
    addFileChoice(*command, settings->choice, "With --update-refs: the file the addresses are in (default: the boot executable)");
    command->footer(
        "A file that fits its sectors is written in place; a longer one goes to a run of free sectors\n"
        "that hold only zeros, else after the last used sector of the data track, which grows (when\n"
        "audio tracks follow it in the same .bin, only with --rewrite-cue: they are moved back, with a\n"
        "line track= old_lba= new_lba= each). Each sector keeps its XA subheader, the\n"
        "new last one the end-of-record/end-of-file bits of the old last one; EDC and ECC are\n"
        "computed again; sectors freed are filled as the disc's unused sectors are. The directory\n"
        "record (extent, data length) and the volume space size follow. The lines name every sector\n"
        "range written (what=data, freed, directory, descriptor) and every field changed.\n"
        "Examples:\n"
        "  tollivan-cli image replace game.cue DATA/SCRIPT.DAT script.dat --dry-run\n"
        "      prints lba=40 sectors=5 what=data bin=game.bin raw=0x16f80 ... then\n"
        "      lba=19 byte=0x4a field=data_length old=6000 new=9000 and a last line\n"
        "      path=DATA/SCRIPT.DAT placement=in_place old_lba=40 new_lba=40 old_sectors=3 new_sectors=5 written=no\n"
        "  tollivan-cli image replace game.bin MOVIE.STR movie.str --ppf movie.ppf\n"
        "  tollivan-cli image replace game.cue DATA/SCRIPT.DAT script.dat --update-refs 80012340,80012348\n"
        "      each word is checked to hold the old LBA (plain, +150, or MSF in BCD) and rewritten in the\n"
        "      same form; a word after it that held the old size in bytes or sectors gets the new one");
    // `expect` is captured so the callback can tell whether --expect-size was given at all, since
    // 0 is a size it may be asked to expect.
    command->callback([&context, settings, expect] {
        guarded(context, settings->image.image, [&] {
            RealDiscFiles files;
            ImageLocks locks;
            // Only a real write in place passes the locks to openImage. With --dry-run or --ppf
            // the image is opened as a reader.
            const bool writes = !settings->dryRun && settings->ppf.empty();
            // NEWFILE is read before the image is opened, so a missing or oversized file is
            // refused before any lock is taken.
            const std::string data = readInput(files, settings->newFile);
            DiscImage image = openImage(context, settings->image, files, writes ? &locks : nullptr);
            IsoVolume volume(image);
            ReplaceOptions options;
            options.moveLaterTracks = settings->rewriteCue;
            if (expect->count() != 0) options.expectSize = settings->expectSize;
            if (!settings->refs.empty()) {
                const IsoEntry table = chosenFile(volume, settings->choice);
                const FileLoading loading = chosenLoading(context, volume, table, settings->choice);
                for (const std::string& text : settings->refs) {
                    ReferencePlace place;
                    // The hexNumber check on --update-refs has already accepted this text, so the
                    // parse is dereferenced directly.
                    place.address = *readHexNumber(text);
                    // The RAM address becomes an offset in the table file through its loading,
                    // then a sector and a byte in the image.
                    const std::uint64_t offset = offsetOfAddress(place.address, table, loading);
                    const ImagePlace word = placeOf(image, table, offset);
                    place.lba = word.lba;
                    place.byte = word.byte;
                    // The next word is recorded only when both words fit in the file's data. With
                    // dataSize 0x100, offset 0xF8 gives 0x100 <= 0x100, so the word at 0xFC is
                    // recorded; offset 0xFC gives none.
                    if (offset + 8 <= table.dataSize()) {
                        const ImagePlace next = placeOf(image, table, offset + 4);
                        place.nextLba = next.lba;
                        place.nextByte = next.byte;
                    }
                    // The 4-byte word must lie in one sector's data: with 2048 data bytes a
                    // sector, byte 2046 gives 2050 > 2048 and is refused.
                    if (word.byte + 4 > table.sectorData())
                        throw DiscError("the word at " + text + " crosses the end of its sector");
                    options.references.push_back(place);
                }
            }
            // Planning reads and computes only. Every write comes afterwards from plan.writes,
            // either as a patch or in place.
            const ReplacePlan plan =
                planned(image, settings->rewriteCue, [&] { return planReplace(image, volume, settings->path, data, options); });
            // The lines come in this order: runs and fields first, then any moved tracks (from
            // writePlan), and the summary last.
            std::vector<Record> records = writtenRecords(image, plan.sectors, plan.fields);
            std::size_t ppfRecords = 0;
            if (!settings->ppf.empty())
                ppfRecords = writePpfOf(image, plan.writes, plan.appended, settings->ppf,
                                        settings->description.empty() ? "tollivan-cli image replace" : settings->description,
                                        files);
            else
                writePlan(context, image, plan.writes, plan.appended, writes, files, locks, records);
            Record summary;
            summary.fields = {nameField("path", settings->path), wordField("placement", placementName(plan.placement)),
                              decimalField("old_lba", plan.oldLba), decimalField("new_lba", plan.newLba),
                              decimalField("old_sectors", static_cast<std::int64_t>(plan.oldSectors)),
                              decimalField("new_sectors", static_cast<std::int64_t>(plan.newSectors))};
            addOutcome(summary, plan.appended, writes, settings->ppf, ppfRecords);
            records.push_back(summary);
            // The columns are those of every kind of line in `records`: written runs, changed
            // fields, moved tracks and the summary.
            context.list({"lba", "sectors", "what", "bin", "raw", "byte", "field", "old", "new", "track", "path",
                          "placement", "old_lba", "new_lba", "old_sectors", "new_sectors", "appended", "written", "ppf",
                          "records"},
                         records);
        });
    });
}

// image insert and image mkdir: a new entry, written (or shown with --dry-run).
void addNewEntry(CLI::App& parent, Context& context, bool directory) {
    // `directory` chooses between mkdir, which has no NEWFILE or --form2 and plans with empty
    // data, and insert.
    struct Settings {
        ImageArgs image;
        std::string path;
        std::string newFile;
        bool form2 = false;
        bool dryRun = false;
        bool rewriteCue = false;
        std::string ppf;
        std::string description;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command =
        directory ? parent.add_subcommand("mkdir", "Make a new directory on the disc (one journaled write)")
                  : parent.add_subcommand("insert", "Put a new file on the disc (one journaled write)");
    addImageArgs(*command, settings->image);
    command->add_option("PATH", settings->path, directory ? "DIR/NAME of the new directory" : "DIR/NAME of the new file")
        ->required()
        ->check(nonEmpty);
    if (!directory) {
        command->add_option("NEWFILE", settings->newFile, "Its bytes (with --form2, 2324 a sector)")->required()->check(nonEmpty);
        command->add_flag("--form2", settings->form2, "A Form 2 file (XA audio, video)");
    }
    addWriteChoice(*command, *settings);
    command->footer(std::string(
        "Names are ISO 9660's: A-Z, 0-9, _ and one dot (a directory's none), 30 characters at most.\n"
        "The sectors are found as replace finds a grown file's. The record goes into the parent in\n"
        "name order, never across a sector: a parent that needs another sector grows into the zeros\n"
        "after it or moves, and its record, \".\", its subdirectories' \"..\" and the path tables follow.\n") +
        (directory ? "A new directory also gets its entry in the path tables, which must fit their sectors.\n"
                     "Example:\n  tollivan-cli image mkdir game.cue DATA/EXTRA\n"
                   : "Example:\n  tollivan-cli image insert game.cue DATA/NEW.DAT new.dat\n"
                     "      prints the sectors written and fields changed, then path=DATA/NEW.DAT lba=300 sectors=2 placement=gap\n"));
    command->callback([&context, settings, directory] {
        guarded(context, settings->image.image, [&] {
            RealDiscFiles files;
            ImageLocks locks;
            // mkdir reads no input file; insert reads NEWFILE before opening the image, as replace
            // does.
            const std::string data = directory ? std::string() : readInput(files, settings->newFile);
            const bool writes = !settings->dryRun && settings->ppf.empty();
            DiscImage image = openImage(context, settings->image, files, writes ? &locks : nullptr);
            IsoVolume volume(image);
            const InsertPlan plan = planned(image, settings->rewriteCue, [&] {
                // rewriteCue is also passed to the planners, and `planned` turns their
                // DataTrackCannotGrow into the refusal with a hint.
                return directory ? planMkdir(image, volume, settings->path, settings->rewriteCue)
                                 : planInsert(image, volume, settings->path, data, settings->form2, settings->rewriteCue);
            });
            // plan.sectors_ holds the written runs for the lines, while plan.sectors is the count
            // of sectors given in the summary.
            std::vector<Record> records = writtenRecords(image, plan.sectors_, plan.fields);
            std::size_t ppfRecords = 0;
            if (!settings->ppf.empty()) {
                const std::string name = directory ? "tollivan-cli image mkdir" : "tollivan-cli image insert";
                ppfRecords = writePpfOf(image, plan.writes, plan.appended, settings->ppf,
                                        settings->description.empty() ? name : settings->description, files);
            } else {
                writePlan(context, image, plan.writes, plan.appended, writes, files, locks, records);
            }
            Record summary;
            summary.fields = {nameField("path", settings->path), decimalField("lba", plan.lba),
                              decimalField("sectors", static_cast<std::int64_t>(plan.sectors)),
                              wordField("placement", placementName(plan.placement))};
            addOutcome(summary, plan.appended, writes, settings->ppf, ppfRecords);
            records.push_back(summary);
            context.list({"lba", "sectors", "what", "bin", "raw", "byte", "field", "old", "new", "track", "old_lba",
                          "new_lba", "path", "placement", "appended", "written", "ppf", "records"},
                         records);
        });
    });
}

// Searches one file (the boot executable by default) for words that match the LBA, LBA+150, MSF or
// sector count of any file in the disc's tree.
void addLbaRefs(CLI::App& parent, Context& context) {
    struct Settings {
        ImageArgs image;
        FileChoice choice;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand(
        "lbarefs", "Words of the executable that may be LBA tables: each file's LBA, LBA+150, MSF or sectors");
    addImageArgs(*command, settings->image);
    command->add_option("--in", settings->choice.file, "The file searched (default: the boot executable)")
        ->type_name("PATH")
        ->check(nonEmpty);
    command->add_option("--load", settings->choice.load, "--in's file is loaded whole at this address")
        ->check(hexNumber)
        ->type_name("ADDRESS");
    command->footer(
        "Every 32-bit word (at offsets that are multiples of 4), and the low 24 bits of one whose top\n"
        "byte is not zero, equal to a file's LBA, LBA+150, the MSF of its first sector in BCD (as\n"
        "CdlLOC holds it) or its sector count; values below 16 are left out. pair= says that the word\n"
        "beside it (pair_offset) is the file's size in bytes or sectors: the likeliest table entries.\n"
        "address is the word's RAM address when the file is a PS-X EXE (or --load); give the\n"
        "confirmed ones to replace --update-refs.\n"
        "Example:\n"
        "  tollivan-cli image lbarefs game.cue\n"
        "      prints offset=0x1a30 address=0x80011a30 bits=32 encoding=lba value=1234 file=DATA/SCRIPT.DAT pair=bytes pair_offset=0x1a34");
    command->callback([&context, settings] {
        guarded(context, settings->image.image, [&] {
            RealDiscFiles files;
            DiscImage image = openImage(context, settings->image, files);
            IsoVolume volume(image);
            const IsoEntry searched = chosenFile(volume, settings->choice);
            // Without a loading, from PS-X EXE or --load, the `address` column is left empty on
            // every line.
            const std::optional<FileLoading> loading = loadingOf(volume, searched, loadAddressOf(settings->choice.load));
            if (loading) warnOfLoading(context, searched, *loading);
            // The whole searched file is read into memory before the search.
            const std::string bytes = volume.readFile(searched, 0, static_cast<std::size_t>(searched.dataSize()));
            const std::vector<IsoEntry> tree = volume.tree();
            std::vector<Record> records;
            for (const LbaCandidate& candidate : findLbaCandidates(bytes, tree)) {
                Record record;
                record.fields.push_back(wideHexField("offset", candidate.offset));
                // An address is given only for an offset inside the loaded part. For example, with
                // fileStart 0x800, loadAddress 0x80010000 and offset 0x1a30, the address is
                // 0x80011230. An offset below fileStart, or past loadedSize when that is known,
                // gets no address.
                if (loading && candidate.offset >= loading->loaded.fileStart &&
                    (!loading->loaded.loadedSize ||
                     candidate.offset - loading->loaded.fileStart < *loading->loaded.loadedSize))
                    record.fields.push_back(
                        wideHexField("address", loading->loaded.loadAddress + (candidate.offset - loading->loaded.fileStart)));
                record.fields.push_back(decimalField("bits", candidate.bits));
                record.fields.push_back(wordField("encoding", lbaEncodingName(candidate.encoding)));
                record.fields.push_back(decimalField("value", candidate.value));
                record.fields.push_back(nameField("file", candidate.file));
                if (!candidate.pair.empty()) {
                    record.fields.push_back(wordField("pair", candidate.pair));
                    record.fields.push_back(wideHexField("pair_offset", candidate.pairOffset));
                }
                records.push_back(record);
            }
            context.list({"offset", "address", "bits", "encoding", "value", "file", "pair", "pair_offset"}, records);
        });
    });
}

}  // namespace

// insert and mkdir both come from addNewEntry, told apart by its last argument.
void addImageEditCommands(CLI::App& image, Context& context) {
    addLbaRefs(image, context);
    addExtract(image, context);
    addReplace(image, context);
    addNewEntry(image, context, false);
    addNewEntry(image, context, true);
}

}  // namespace tollivan::cli
