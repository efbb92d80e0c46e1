// cheat decode, read, locate, ppf and patch: cheat-device codes read, placed
// on the disc and made permanent through the portable code (core/psx/
// cheat_code.h, cheat_file.h; core/disc/cheat_place.h); this file reads the
// command line and writes what they give.
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "codecs/front_end_decoders.h"
#include "core/disc/resident.h"
#include "cli/image_common.h"
#include "cli/option_checks.h"
#include "cli/symbol_options.h"
#include "core/disc/cheat_place.h"
#include "core/disc/image_patch.h"
#include "core/disc/patch_codes.h"
#include "core/disc/ppf.h"
#include "core/mips/instruction.h"
#include "core/numbers/number_forms.h"
#include "core/psx/memory_map.h"
#include "core/psx/cheat_code.h"
#include "core/psx/cheat_file.h"

namespace tollivan::cli {

namespace {

// The files resident in RAM: the boot executable, and with --dump every
// file that the dump's RAM holds, where it holds it.
ResidentLookup residentOf(DiscImage& image, IsoVolume& volume, DiscFiles& files, const std::string& dump) {
    // Without --dump only the boot executable counts as loaded, and no dump file is opened.
    if (dump.empty()) return residentBoot(volume);
    // The dump is read through the front-end decoders, so a save state can be given as well as a
    // plain RAM image.
    const RamDump ram = loadRamDump(files, dump, volume, frontEndDecoders());
    // The dump's RAM is matched against the image's files, and the lookup is built from where each
    // file was found in it.
    return residentFromDump(volume, residentMap(image, volume, ram.ram));
}

// Used by locate, ppf, patch and from-patch. An empty string means no --dump to residentOf, so
// nonEmpty refuses --dump "", which could otherwise not be told apart from leaving the option out.
void addDumpOption(CLI::App& command, std::string& dump) {
    command.add_option("--dump", dump,
                       "A RAM dump or save state: the overlays and data files it holds count as loaded where it holds them")
        ->type_name("DUMP")
        ->check(nonEmpty);
}

// Lowercase, fixed width, keeping only the low 4*digits bits: hexDigits(0xD0, 2) gives "d0", and
// hexDigits(0x80012344, 6) gives "012344".
std::string hexDigits(std::uint32_t value, unsigned digits) {
    static const char names[] = "0123456789abcdef";
    std::string text(digits, '0');
    // Digit i is the i-th nibble from the low end, so it is written from the right end of the text
    // leftwards.
    for (unsigned i = 0; i < digits; ++i) text[digits - 1 - i] = names[(value >> (4 * i)) & 0xF];
    return text;
}

// The columns a decoded code can fill, in the order given to Context; read puts "name" before them
// and "options" after. addCodeFields adds only the fields that apply to a code, so the other
// columns stay empty.
const std::vector<std::string> codeColumns{"line",   "type",  "kind",   "width",     "address", "value",
                                           "expect", "value2", "condition", "scope", "count",   "step",
                                           "value_step", "restores", "choice"};

// Appends to fields already in the record (line, and name for read), so the caller sets those
// first. Which fields follow depends on code.action.
void addCodeFields(Record& record, const CheatLine& code) {
    std::vector<Field>& f = record.fields;
    f.push_back(wordField("type", hexDigits(code.type, 2)));
    f.push_back(wordField("kind", cheatActionName(code.action)));
    // A width or address of 0 is left out rather than written as 0.
    if (code.width != 0) f.push_back(decimalField("width", code.width));
    if (code.address != 0) f.push_back(hexField("address", code.address));
    // A block end or nop carries no value, so nothing after width and address applies.
    if (code.action == CheatAction::blockEnd || code.action == CheatAction::nop) return;
    // A placeholder value holds '?' digits for the user to choose, so its text is written in place
    // of a number that does not exist.
    if (code.placeholder)
        f.push_back(wordField("value", terminalText(code.valueText)));
    else
        f.push_back(hexField("value", code.value));
    if (code.action == CheatAction::writeIfEqual) f.push_back(hexField("expect", code.expect));
    // value2 belongs only to the continuation line of a block write whose count is 2.
    if (code.action == CheatAction::blockWrite && code.continuation && code.count == 2)
        f.push_back(hexField("value2", code.second));
    // Spelt as in the decode footer, e.g. "[0x80012344] == 0x1".
    if (code.action == CheatAction::condition)
        f.push_back(textField("condition", "[" + hexWithPrefix(code.address) + "] " + code.comparison + " " +
                                               hexWithPrefix(code.value)));
    // Conditions, jokers and block register codes act on either the next code or a whole block;
    // scope says which.
    if (code.action == CheatAction::condition || code.action == CheatAction::joker ||
        (code.action == CheatAction::registers && code.block))
        f.push_back(wordField("scope", code.block ? "block" : "next"));
    // count is shown only for repeating actions, and for a block write only on its first line, not
    // on the continuation.
    if (code.count != 0 && (code.action == CheatAction::write || code.action == CheatAction::slide ||
                            code.action == CheatAction::copy || (code.action == CheatAction::blockWrite && !code.continuation)))
        f.push_back(decimalField("count", code.count));
    // Slides always carry a step; a plain write has one only when it repeats (count != 0).
    if (code.action == CheatAction::slide || (code.action == CheatAction::write && code.count != 0)) {
        f.push_back(decimalField("step", code.step));
        f.push_back(decimalField("value_step", code.valueStep));
    }
    if (code.restores) f.push_back(wordField("restores", "yes"));
    if (code.placeholder) f.push_back(wordField("choice", "yes"));
}

// Reads a whole file for the cheat reader or readPpf, throwing DiscError when it cannot be opened
// or is too large.
std::string readWhole(const std::string& path) {
    RealDiscFiles files;
    std::string reason;
    std::unique_ptr<DiscFile> file = files.open(path, false, reason);
    if (!file) throw DiscError("cannot open " + path + ": " + reason);
    // 256 << 20 = 268,435,456 bytes. The size is checked before the buffer is allocated.
    constexpr std::uint64_t largest = std::uint64_t{256} << 20;
    if (file->size() > largest) throw DiscError(path + ": larger than a list of codes can be here (256 MiB)");
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    // An empty file gives an empty string, and readExactly is not called.
    if (!bytes.empty()) readExactly(*file, 0, &bytes[0], bytes.size(), path);
    return bytes;
}

// Reports a file's problems as FILE:LINE; true when one was an error.
void reportProblems(Context& context, const std::string& path, const CheatFile& file) {
    // One line per problem, "tollivan-cli: [warning: ]PATH:LINE: message", with the path and
    // message passed through terminalText.
    for (const CheatProblem& problem : file.problems) {
        context.err << "tollivan-cli: " << (problem.isError ? "" : "warning: ") << terminalText(path) << ':'
                    << problem.line << ": " << terminalText(problem.message) << '\n';
        // Only errors change the exit status; warnings are written and leave it as it is.
        if (problem.isError) context.raiseStatus(exitRefused);
    }
}

// The codes of a command line: the CODE arguments (each one line; "-" for
// standard input's lines), or --codes FILE. Problems are reported, the rest read.
struct CodeSource {
    // One argument per code line; a lone "-" means all of standard input.
    std::vector<std::string> codes;
    // Empty when --codes was not given.
    std::string file;
};

// Neither option is required here; codesOf checks that exactly one of the two was given.
void addCodeSource(CLI::App& command, CodeSource& source) {
    command.add_option("CODE", source.codes, "Code lines, each one argument (\"80012345 2400\"), or - for standard input");
    command.add_option("--codes", source.file, "A list of codes or a .cht file")->type_name("FILE")->check(nonEmpty);
}

std::vector<CheatLine> codesOf(Context& context, const CodeSource& source) {
    // Equal emptiness means both were given or neither, and either way the input is refused as a
    // usage error.
    if (source.codes.empty() == source.file.empty())
        throw CLI::ValidationError("CODE/--codes", "give CODE lines or --codes FILE");
    std::string text;
    std::string name = source.file;
    if (!source.file.empty()) {
        text = readWhole(source.file);
    } else if (source.codes.size() == 1 && source.codes.front() == "-") {
        // Standard input is read whole, not line by line, and then parsed like a file under the
        // name "-".
        text.assign(std::istreambuf_iterator<char>(context.in), std::istreambuf_iterator<char>());
        name = "-";
    } else {
        name = "argument";
        // The arguments are joined with newlines, so the reader sees one line per argument and
        // reports problems against "argument".
        for (const std::string& code : source.codes) text += code + '\n';
    }
    // Problems are reported first; the codes that were read are returned anyway.
    const CheatFile file = readCheatFile(text);
    reportProblems(context, name, file);
    std::vector<CheatLine> codes;
    codes.reserve(file.codes.size());
    // Cheat names and options are dropped; locate and the writing commands need only the code
    // lines.
    for (const CheatEntry& entry : file.codes) codes.push_back(entry.code);
    return codes;
}

void addDecode(CLI::App& parent, Context& context) {
    // The vector lives in a shared_ptr because CLI11 fills it and runs the callback after this
    // function has returned; the lambda keeps a copy of the pointer.
    auto codes = std::make_shared<std::vector<std::string>>();
    CLI::App* command = parent.add_subcommand("decode", "What each cheat-device code line does");
    command->add_option("CODE", *codes, "Code lines, each one argument (\"80012345 2400\"), or - for standard input")
        ->required();
    command->footer(
        "Types: 30/80/90 writes, 31/32 81/82 91/92 bit set and clear, 10/11 20/21 60/61 increments and\n"
        "decrements, D0-D3 E0-E3 A0-A3 conditionals on the next code, C0 C3-C6 A4 masters up to\n"
        "00000000 FFFF, D4-D7 jokers, 50/53 slides, C1 delay, C2 copy, A6-A8 and A9-AB writes, F0-F5,\n"
        "1F/A5 scratchpad, 51/52 registers (psx-spx \"Cheat Devices\" and DuckStation's code reference).\n"
        "A code's six address digits are RAM from 0x80000000; '?' in a value is the user's choice.\n"
        "width is in bytes; a halfword or word is written low byte first. A line of no known type is\n"
        "refused, never guessed.\n"
        "Example:\n"
        "  tollivan-cli cheat decode \"D0012344 0001\" \"80012344 2400\"\n"
        "      prints line=1 type=d0 kind=condition width=2 address=0x80012344 value=0x1\n"
        "      condition=\"[0x80012344] == 0x1\" scope=next, then line=2 type=80 kind=write ...");
    command->callback([&context, codes] {
        // One reader for every line, because a code can depend on the lines before it (a
        // continuation, a block). finish runs once, after the last line.
        CheatReader reader;
        std::size_t argument = 0;
        std::vector<std::string> columns = codeColumns;
        context.run(*codes, columns, [&](const Input& input) {
            // When the Input has no line number (0), the arguments are numbered 1, 2, … in the
            // order they come.
            const std::size_t line = input.line != 0 ? input.line : ++argument;
            try {
                const CheatLine code = reader.next(input.text, line);
                Record record;
                record.fields.push_back(decimalField("line", static_cast<std::int64_t>(line)));
                addCodeFields(record, code);
                return Outcome::of(record);
            } catch (const CheatError& e) {
                // A CheatError refuses only this input: it is rethrown as the Refusal that
                // context.run takes.
                throw Refusal(e.what());
            }
        });
        try {
            // Errors that finish raises belong to no single line, so they go through context.fail
            // instead of a record.
            reader.finish();
        } catch (const CheatError& e) {
            context.fail(e.what());
        }
    });
}

void addRead(CLI::App& parent, Context& context) {
    // Held in a shared_ptr for the same reason as decode's codes: the callback runs after this
    // function has returned.
    auto path = std::make_shared<std::string>();
    CLI::App* command =
        parent.add_subcommand("read", "The codes of a list or .cht file, one record per code line with its cheat's name");
    command->add_option("FILE", *path, "A list of codes (a name line, then its codes) or a .cht file")
        ->required()
        ->check(nonEmpty);
    command->footer(
        "Reads bare lists, DuckStation's .cht files and chtdb.txt ([Name] or #Name, Type = Gameshark,\n"
        "OptionRange and Option, '?' digits chosen by the user) and libretro's .cht (cheatN_desc,\n"
        "cheatN_code). A wrong line is reported as FILE:LINE and the rest read (exit 1).\n"
        "Example:\n"
        "  tollivan-cli cheat read game.cht\n"
        "      prints name=\"Infinite Health\" line=4 type=80 kind=write width=2 address=0x8005df0a value=0x0");
    command->callback([&context, path] {
        try {
            // Unlike codesOf, read keeps the name and options of each entry.
            const CheatFile file = readCheatFile(readWhole(*path));
            std::vector<Record> records;
            for (const CheatEntry& entry : file.codes) {
                Record record;
                record.fields.push_back(nameField("name", entry.name));
                record.fields.push_back(decimalField("line", static_cast<std::int64_t>(entry.code.line)));
                addCodeFields(record, entry.code);
                // Only entries that carry options get the field.
                if (!entry.options.empty()) record.fields.push_back(textField("options", entry.options));
                records.push_back(std::move(record));
            }
            std::vector<std::string> columns{"name"};
            columns.insert(columns.end(), codeColumns.begin(), codeColumns.end());
            columns.push_back("options");
            context.list(columns, records);
            // Problems are written after the records, and an error among them raises the exit
            // status (exit 1 in the footer).
            reportProblems(context, *path, file);
        } catch (const DiscError& e) {
            context.fail(e.what());
        }
    });
}

// The bytes and width of each place a code changes, for locate.
struct Touch {
    std::uint32_t address = 0;
    std::size_t size = 0;
};

// The constant writes give the exact bytes; only when there are none is the code's own address and
// width used.
std::vector<Touch> touchesOf(const CheatLine& code) {
    std::vector<Touch> touches;
    for (const CheatWrite& write : constantWrites(code)) touches.push_back({write.address, write.bytes.size()});
    if (!touches.empty()) return touches;
    switch (code.action) {
    // These actions change memory, but their bytes are not known ahead (a user's choice, or a
    // value that depends on RAM), so only the place and width are given.
    case CheatAction::write:  // a value chosen by the user
    case CheatAction::bitSet:
    case CheatAction::bitClear:
    case CheatAction::increment:
    case CheatAction::decrement:
    case CheatAction::writeIfEqual:
    case CheatAction::forceRange:
    case CheatAction::toggle:
        // A width of 0 gives no touch, and then no record in locate.
        if (code.width != 0) touches.push_back({code.address, code.width});
        break;
    // Conditions, jokers, masters and the like change nothing in memory, so locate lists nothing
    // for them.
    default:
        break;
    }
    return touches;
}

// A write that lands in a file gets its full position on the image; any other landing gets only
// its name and the reason.
Record placeRecord(const CheatLine& code, std::uint32_t address, const CheatPlace& place) {
    Record record;
    record.fields = {decimalField("line", static_cast<std::int64_t>(code.line)), textField("code", code.text),
                     hexField("address", address)};
    if (place.landing == Landing::file) {
        // file is only dereferenced in this branch, where the landing is a file.
        record.fields.push_back(wordField("where", place.file->boot ? "exe" : "overlay"));
        record.fields.push_back(nameField("file", place.file->entry.path));
        record.fields.push_back(wideHexField("offset", place.offset));
        record.fields.push_back(decimalField("lba", place.place.lba));
        record.fields.push_back(hexField("byte", place.place.byte));
        record.fields.push_back(wideHexField("raw", place.place.raw));
        record.fields.push_back(nameField("bin", place.place.bin));
        record.fields.push_back(wordField("old", hexBytesText(place.oldBytes)));
    } else {
        record.fields.push_back(wordField("where", landingName(place.landing)));
        record.fields.push_back(textField("reason", place.reason));
    }
    return record;
}

// Shared by every locate record; function and replaces are filled only when addReplaced adds them.
const std::vector<std::string> placeColumns{"line", "code", "address", "where", "file", "offset", "lba", "byte",
                                            "raw",  "bin",  "old",     "reason", "function", "replaces"};

// The instruction word that holds `address`, decoded, when the file holds all of it.
void addReplaced(Record& record, IsoVolume& volume, const CheatPlace& place, std::uint32_t address,
                 const Symbols* symbols) {
    // Without --symbols, neither function nor replaces is added.
    if (symbols == nullptr) return;
    addSymbolField(record, "function", address, symbols);
    if (place.landing != Landing::file) return;
    // The byte offset inside the aligned word. For address 0x80011236 it is 2, so the word is read
    // from two bytes before the write.
    const std::uint32_t within = address & 3;
    // A write in a file's first bytes whose word would start before the file gets no replaces
    // field.
    if (place.offset < within) return;
    const std::string word = volume.readFile(place.file->entry, place.offset - within, 4);
    // Fewer than 4 bytes means the file ends inside the word, which is skipped.
    if (word.size() != 4) return;
    std::uint32_t value = 0;
    // Little-endian: word[3] is the top byte, so the bytes 34 12 02 24 give 0x24021234.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(word[static_cast<std::size_t>(i)]);
    // Decoded at the word's own aligned address, not at the address of the write.
    record.fields.push_back(textField("replaces", mips::assembly(mips::decode(value), address - within)));
}

void addLocate(CLI::App& parent, Context& context) {
    // Filled by CLI11 while parsing and read in the callback, hence the shared_ptr below.
    struct Settings {
        ImageArgs image;
        CodeSource codes;
        SymbolOptions symbols;
        std::string dump;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand("locate", "Where each code's writes land: file and image byte, or why none");
    addImageArgs(*command, settings->image);
    addCodeSource(*command, settings->codes);
    addDumpOption(*command, settings->dump);
    addSymbolOptions(*command, settings->symbols);
    command->footer(
        "where is exe (the boot executable), runtime (RAM no file of the disc fills: BSS, heap, stack,\n"
        "the scratchpad; reason= says which), bios (the ROM or the kernel's first 64 KiB of RAM), io\n"
        "or none. old= is what the disc holds there. With --symbols: function= and, where the write\n"
        "lands in a file, replaces= the instruction word it changes, decoded.\n"
        "Example:\n"
        "  tollivan-cli cheat locate game.cue \"80011234 2400\"\n"
        "      prints line=1 code=\"80011234 2400\" address=0x80011234 where=exe file=SLUS_123.45 offset=0x1a34\n"
        "      lba=30 byte=0x234 raw=0x115ec bin=psx.bin old=0180");
    command->callback([&context, settings] {
        guarded(context, settings->image.image, [&] {
            // The codes are read before the image is opened, so a CODE/--codes usage error comes
            // before any disc work.
            const std::vector<CheatLine> codes = codesOf(context, settings->codes);
            RealDiscFiles files;
            DiscImage image = openImage(context, settings->image, files);
            IsoVolume volume(image);
            const ResidentLookup resident = residentOf(image, volume, files, settings->dump);
            const LoadedSymbols loaded = loadSymbols(context, settings->symbols);
            // When the symbols fail to load, the command stops without listing any record.
            if (!loaded.ok) return;
            // One cache serves every place, so codes that fall in the same sectors share the
            // reads.
            SectorCache sectors(image);
            std::vector<Record> records;
            // One record per touch: a code can give several records or none at all.
            for (const CheatLine& code : codes)
                for (const Touch& touch : touchesOf(code)) {
                    const CheatPlace place = placeOfWrite(sectors, resident, touch.address, touch.size);
                    Record record = placeRecord(code, touch.address, place);
                    addReplaced(record, volume, place, touch.address, loaded.get());
                    records.push_back(std::move(record));
                }
            context.list(placeColumns, records);
        });
    });
}

// ppf and patch: the codes' constant writes on the disc.
void addWriting(CLI::App& parent, Context& context, bool toPpf) {
    struct Settings {
        ImageArgs image;
        CodeSource codes;
        std::string ppf;
        std::string description;
        bool dryRun = false;
        std::string dump;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command =
        toPpf ? parent.add_subcommand("ppf", "A PPF 3.0 patch of the disc that makes the codes' constant writes permanent")
              : parent.add_subcommand("patch", "Make the codes' constant writes permanent on the disc (journaled)");
    addImageArgs(*command, settings->image);
    addCodeSource(*command, settings->codes);
    addDumpOption(*command, settings->dump);
    if (toPpf) {
        command->add_option("--ppf", settings->ppf, "The patch to write (a new file)")
            ->required()
            ->type_name("OUT.ppf")
            ->check(nonEmpty);
        command->add_option("--description", settings->description, "The patch's description (50 bytes)")
            ->type_name("TEXT");
    } else {
        command->add_flag("--dry-run", settings->dryRun, "Show what would change and write nothing");
    }
    command->footer(
        "Each constant write (30/80/90, slides, A9) into bytes a file loads becomes a change of those\n"
        "bytes, EDC and ECC computed again as image patch does. A conditional on the same bytes just\n"
        "before the write (D0/E0/A0 ==), and A6-A8, AA, AB, are the bytes expected there: refused,\n"
        "nothing written, when the disc holds others. Increments, bit operations, jokers, masters,\n"
        "writes under another conditional and writes to RAM no file loads are listed with\n"
        "runtime= and their reason; nothing is written for them.\n"
        "Example:\n"
        "  tollivan-cli cheat ppf game.cue \"80011234 2400\" --ppf fix.ppf\n"
        "      prints line=1 address=0x80011234 file=SLUS_123.45 offset=0x1a34 lba=30 raw=0x115ec old=0180 new=0024,\n"
        "      then"
        " codes=1 runtime=0 sectors=1 written=no ppf=fix.ppf records=N");
    command->callback([&context, settings, toPpf] {
        guarded(context, settings->image.image, [&] {
            const std::vector<CheatLine> codes = codesOf(context, settings->codes);
            RealDiscFiles files;
            ImageLocks locks;
            // Only patch without --dry-run changes the image; ImageLocks is passed to openImage
            // only then.
            const bool writes = !toPpf && !settings->dryRun;
            DiscImage image = openImage(context, settings->image, files, writes ? &locks : nullptr);
            IsoVolume volume(image);
            SectorCache sectors(image);
            // Each item is either a runtime write with its reason, or a place in a file with the
            // bytes to put there.
            const std::vector<CheatPatchItem> items = cheatPatchItems(sectors, residentOf(image, volume, files, settings->dump), codes);
            const PatchPlan plan = planCheatPatch(image, volume, items);
            std::vector<Record> records;
            // written counts items that land in a file, not bytes or sectors; it becomes the
            // summary's codes= field.
            std::int64_t written = 0, runtime = 0;
            for (const CheatPatchItem& item : items) {
                Record record;
                record.fields = {decimalField("line", static_cast<std::int64_t>(item.line)), hexField("address", item.address)};
                if (!item.runtime.empty()) {
                    ++runtime;
                    record.fields.push_back(textField("runtime", item.runtime));
                } else {
                    ++written;
                    record.fields.push_back(nameField("file", item.place.file->entry.path));
                    record.fields.push_back(wideHexField("offset", item.place.offset));
                    record.fields.push_back(decimalField("lba", item.place.place.lba));
                    record.fields.push_back(wideHexField("raw", item.place.place.raw));
                    record.fields.push_back(wordField("old", hexBytesText(item.place.oldBytes)));
                    record.fields.push_back(wordField("new", hexBytesText(item.bytes)));
                    // expect is set for writes whose old bytes are checked first (a preceding ==
                    // conditional, A6-A8, AA, AB).
                    if (item.expect) record.fields.push_back(wordField("expect", hexBytesText(*item.expect)));
                }
                records.push_back(std::move(record));
            }
            std::size_t ppfRecords = 0;
            if (toPpf) {
                // A patch that would change nothing is refused, and no file is written.
                if (plan.writes.empty()) throw DiscError("no code writes bytes a file of the disc loads: no patch written");
                // With no --description, "tollivan-cli cheat ppf" is used as the patch's
                // description.
                ppfRecords = writePatchFile(image, plan.writes, settings->ppf,
                                            settings->description.empty() ? "tollivan-cli cheat ppf" : settings->description,
                                            files);
            } else if (writes && !plan.writes.empty()) {
                writeJournaled(plan.writes, files, locks);
            }
            Record summary;
            summary.fields = {decimalField("codes", written), decimalField("runtime", runtime),
                              decimalField("sectors", static_cast<std::int64_t>(plan.sectors.size()))};
            // written=no appears for ppf and dry runs; a patch run that wrote carries no written
            // field.
            if (toPpf || settings->dryRun) summary.fields.push_back(wordField("written", "no"));
            if (toPpf) {
                summary.fields.push_back(nameField("ppf", settings->ppf));
                summary.fields.push_back(decimalField("records", static_cast<std::int64_t>(ppfRecords)));
            }
            // The summary record comes last, after one record per item.
            records.push_back(std::move(summary));
            context.list({"line", "address", "file", "offset", "lba", "raw", "old", "new", "expect", "runtime", "codes", "sectors",
                          "written", "ppf", "records"},
                         records);
        });
    });
}

// Reads the bytes as a little-endian number and writes two digits per byte: the bytes 80 01 give
// 0x0180, so "0180".
std::string hexOfBytes(const std::string& bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return hexDigits(value, 2 * static_cast<unsigned>(bytes.size()));
}

// The code of a change: a constant write, or DuckStation's write-if-equal
// with restore (A7XXXXXX OOOONNNN, A8XXXXXX OONN), which tests the old bytes.
std::string codeText(const PatchCode& code, bool restore) {
    // The plain form is built by writeCodeOf from the address and new bytes.
    if (!restore) return writeCodeOf(code.address, code.newBytes);
    // A7 for a halfword, A8 otherwise, with the low 24 bits of the address. Address 0x80011234,
    // old bytes 80 01 and new bytes 00 24 give "A7011234 01802400".
    std::string text = (code.newBytes.size() == 2 ? "A7" : "A8") + hexDigits(code.address & 0xFFFFFF, 6) + " " +
                       hexOfBytes(code.oldBytes) + hexOfBytes(code.newBytes);
    // hexDigits writes lowercase; the code is written in uppercase.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only the physical part is kept, through physicalMask. kuseg gives it alone, kseg1 adds
// 0xA0000000, and anything else (kseg0, the default) adds 0x80000000.
std::uint32_t inSegment(std::uint32_t address, const std::string& segment) {
    const std::uint32_t physical = address & physicalMask;
    if (segment == "kuseg") return physical;
    if (segment == "kseg1") return physical | 0xA0000000u;
    return physical | 0x80000000u;
}

void addFromPatch(CLI::App& parent, Context& context) {
    struct Settings {
        ImageArgs image;
        std::string patch;
        std::string bin;
        std::string segment = "kseg0";
        std::string form = "write";
        std::string dump;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand(
        "from-patch", "The constant-write codes that a PPF patch, or a patched image, amounts to in RAM");
    addImageArgs(*command, settings->image);
    command->add_option("PATCH", settings->patch, "A .ppf patch of IMAGE, or the patched image (a .cue or .bin)")
        ->required()
        ->check(nonEmpty);
    addDumpOption(*command, settings->dump);
    command->add_option("--bin", settings->bin, "For a cue: the .bin the patch changes (default: the first)")->type_name("NAME");
    command->add_option("--segment", settings->segment, "The form of the address= field: kseg0 (default), kuseg or kseg1")
        ->check(CLI::IsMember({"kuseg", "kseg0", "kseg1"}));
    command->add_option("--form", settings->form,
                        "write (30/80 codes, the default) or restore (A8/A7: write where the old bytes are, "
                        "and put them back when the code is disabled)")
        ->check(CLI::IsMember({"write", "restore"}));
    command->footer(
        "Each aligned halfword whose two bytes change becomes an 80 code, a lone changed byte a 30 code.\n"
        "Changes that no code can make are listed with reason=: a sector's EDC, ECC or header, a file\n"
        "the program is not known to load (only the boot executable is), a header.\n"
        "Examples:\n"
        "  tollivan-cli cheat from-patch game.cue fix.ppf\n"
        "      prints code=\"80011234 2400\" address=0x80011234 file=SLUS_123.45 offset=0x1a34 old=0180 new=0024\n"
        "  tollivan-cli cheat from-patch original.cue patched.cue --form restore --segment kuseg");
    command->callback([&context, settings] {
        guarded(context, settings->image.image, [&] {
            RealDiscFiles files;
            DiscImage image = openImage(context, settings->image, files);
            const std::size_t bin = chosenBin(image, settings->bin);
            std::vector<ByteChange> changes;
            std::string head;
            {
                std::string reason;
                std::unique_ptr<DiscFile> file = files.open(settings->patch, false, reason);
                if (!file) throw DiscError("cannot open " + settings->patch + ": " + reason);
                // At most 5 bytes are read, to tell a PPF from an image; an empty file gives an
                // empty head and is then opened as an image.
                head.assign(static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), 5)), '\0');
                if (!head.empty()) readExactly(*file, 0, &head[0], head.size(), settings->patch);
            }
            // Only the first three bytes are compared. Anything not starting with "PPF" is taken
            // as the patched image.
            if (head.compare(0, 3, "PPF") == 0) {
                const PpfPatch patch = [&] {
                    try {
                        // The path is put before readPpf's message, so the user sees which file is
                        // wrong.
                        return readPpf(readWhole(settings->patch));
                    } catch (const DiscError& e) {
                        throw DiscError(settings->patch + ": " + e.what());
                    }
                }();
                DiscFile& target = image.file(bin);
                for (const PpfRecord& record : patch.records) {
                    ByteChange change;
                    change.position = record.offset;
                    change.newBytes = record.bytes;
                    // Undo data of the same length gives the old bytes directly; otherwise they
                    // are read from the unpatched bin, and a record past its end is refused.
                    if (patch.hasUndo && record.undo.size() == record.bytes.size()) {
                        change.oldBytes = record.undo;
                    } else {
                        if (record.offset + record.bytes.size() > target.size())
                            throw DiscError(settings->patch + ": a record runs past the end of " + image.files()[bin].name);
                        change.oldBytes.assign(record.bytes.size(), '\0');
                        readExactly(target, record.offset, &change.oldBytes[0], change.oldBytes.size(),
                                    image.files()[bin].path);
                    }
                    changes.push_back(std::move(change));
                }
            } else {
                // The patched image is opened with the same image arguments, only its path
                // changed.
                ImageArgs other = settings->image;
                other.image = settings->patch;
                DiscImage patched = openImage(context, other, files);
                // The patched image must hold the bin chosen in the original, at the same index.
                if (patched.files().size() <= bin) throw DiscError(settings->patch + ": holds no file " + image.files()[bin].name);
                changes = changesBetween(image.file(bin), patched.file(bin), image.files()[bin].name);
            }
            IsoVolume volume(image);
            // Changes become codes where they land in a loaded file; the rest come back as
            // unmapped changes with a reason.
            const PatchCodes found = codesOfChanges(image, volume, residentOf(image, volume, files, settings->dump), bin, changes);
            const bool restore = settings->form == "restore";
            std::vector<Record> records;
            for (const PatchCode& code : found.codes) {
                Record record;
                // --segment changes only the address= field; codeText builds the code from
                // code.address as it is.
                record.fields = {textField("code", codeText(code, restore)),
                                 hexField("address", inSegment(code.address, settings->segment)),
                                 nameField("file", code.file), wideHexField("offset", code.offset),
                                 wordField("old", hexBytesText(code.oldBytes)),
                                 wordField("new", hexBytesText(code.newBytes))};
                records.push_back(std::move(record));
            }
            // Unmapped changes are listed after all the codes, with only position, bytes and
            // reason.
            for (const UnmappedChange& change : found.unmapped) {
                Record record;
                record.fields = {wideHexField("position", change.position),
                                 decimalField("bytes", static_cast<std::int64_t>(change.size)),
                                 textField("reason", change.reason)};
                records.push_back(std::move(record));
            }
            context.list({"code", "address", "file", "offset", "old", "new", "position", "bytes", "reason"}, records);
        });
    });
}

}  // namespace

void addCheatCommands(CLI::App& app, Context& context) {
    CLI::App* cheat = app.add_subcommand(
        "cheat", "Cheat-device codes: decode, read .cht files, locate on the disc, make permanent as a patch");
    // Exactly one cheat subcommand must be given.
    cheat->require_subcommand(1, 1);
    cheat->footer(
        "Examples:\n"
        "  tollivan-cli cheat decode \"80012344 2400\"\n"
        "  tollivan-cli cheat read game.cht\n"
        "  tollivan-cli cheat locate game.cue --codes game.cht\n"
        "  tollivan-cli cheat ppf game.cue --codes game.cht --ppf cheats.ppf\n"
        "Each command's --help has its own (tollivan-cli cheat locate --help).");
    // Subcommands are added in the order that --help lists them.
    addDecode(*cheat, context);
    addRead(*cheat, context);
    addLocate(*cheat, context);
    // The same builder gives ppf (true) and patch (false).
    addWriting(*cheat, context, true);
    addWriting(*cheat, context, false);
    addFromPatch(*cheat, context);
}

}  // namespace tollivan::cli
