// image whence and image resident: which file of the disc the bytes of a RAM
// dump or save state came from (core/disc/resident.h); this file reads the
// command line and writes what the core finds.
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/image_common.h"
#include "cli/numbers.h"
#include "cli/option_checks.h"
#include "codecs/front_end_decoders.h"
#include "core/disc/resident.h"
#include "core/psx/ram_dump.h"

namespace tollivan::cli {

namespace {

const char* const dumpForms =
    "DUMP is a raw RAM dump (2 MiB, or 8 MiB of a development unit), a DuckStation state, a PCSX-Redux\n"
    "state (gzip'd protobuf), an ePSXe or PCSX state (gzip'd), or any of them in gzip, zlib or zstd; the\n"
    "RAM inside a state is found by the boot executable's bytes at its load address.\n";

const char* const matchNote =
    "The disc is read once. A run of RAM matches a file where 64-byte blocks of it agree at least 3 bytes\n"
    "in 4 with the file at one load address; differ= counts the bytes inside that the program changed\n"
    "(variables, self-patched code). Files that are not PS-X EXEs need not be word-aligned on the disc,\n"
    "but must be loaded at a word-aligned address.\n";

std::string sourceName(const AddressSource& source) { return source.unreferenced ? "unreferenced" : source.entry.path; }

struct DumpArgs {
    ImageArgs image;
    std::string dump;
};

void addDumpArgs(CLI::App& command, DumpArgs& args) {
    addImageArgs(command, args.image);
    command.add_option("DUMP", args.dump, "A RAM dump or an emulator's save state")->required()->check(nonEmpty);
}

void addWhence(CLI::App& parent, Context& context) {
    struct Settings {
        DumpArgs args;
        std::vector<std::string> addresses;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand(
        "whence", "For RAM addresses of a dump or save state: the disc file whose bytes are there, and its load address");
    addDumpArgs(*command, settings->args);
    command->add_option("ADDRESS", settings->addresses, "Hexadecimal RAM addresses, or - for standard input")
        ->required();
    command->footer(std::string(
                        "Example:\n"
                        "  tollivan-cli image whence game.cue battle.state 800c1234\n"
                        "      prints address=0x800c1234 file=OVL/BATTLE.BIN offset=0x1234 lba=301 raw=0xacfbc load=0x800c0000 match=1532\n"
                        "load is the address the file's offset 0 is loaded at, as the match explains it; match counts\n"
                        "the bytes around the address that agree, both ways, to the first difference or the file's end\n"
                        "(0 when the program changed the byte itself). Bytes that match several places give a line for\n"
                        "each, with ambiguous=yes; an address that matches no file is refused (exit 1). file=unreferenced\n"
                        "is a run of data sectors that no file of the volume holds (offset counts from its first sector).\n") +
                    dumpForms + matchNote);
    command->callback([&context, settings] {
        guarded(context, settings->args.image.image, [&] {
            RealDiscFiles files;
            DiscImage image = openImage(context, settings->args.image, files);
            IsoVolume volume(image);
            const RamDump dump = loadRamDump(files, settings->args.dump, volume, frontEndDecoders());
            const ResidentMap map = residentMap(image, volume, dump.ram);
            context.run(settings->addresses,
                        {"address", "file", "offset", "lba", "raw", "load", "match", "ambiguous"},
                        [&](const Input& input) {
                            const std::uint32_t address = hexArgument(input.text);
                            const std::vector<AddressSource> found = sourcesOf(map, address);
                            if (found.empty()) throw Refusal(unplacedAddress(address, map));
                            std::vector<Record> records;
                            for (const AddressSource& source : found) {
                                const ImagePlace place =
                                    refusing([&] { return placeOf(image, source.entry, source.offset); });
                                Record record;
                                record.fields = {hexField("address", address), nameField("file", sourceName(source)),
                                                 wideHexField("offset", source.offset), decimalField("lba", place.lba),
                                                 wideHexField("raw", place.raw), hexField("load", source.load),
                                                 decimalField("match", source.match)};
                                if (source.ambiguous) record.fields.push_back(wordField("ambiguous", "yes"));
                                records.push_back(std::move(record));
                            }
                            return Outcome::of(std::move(records));
                        });
        });
    });
}

void addResident(CLI::App& parent, Context& context) {
    auto settings = std::make_shared<DumpArgs>();
    CLI::App* command = parent.add_subcommand(
        "resident", "The map of a dump's RAM: each run that matches a disc file, and the sectors no file holds");
    addDumpArgs(*command, *settings);
    command->footer(std::string(
                        "Example:\n"
                        "  tollivan-cli image resident game.cue battle.state\n"
                        "      prints start=0x800c0000 end=0x800d2000 file=OVL/BATTLE.BIN offset=0x0 load=0x800c0000 differ=12\n"
                        "      a line per run in address order (end is the first address after it; ambiguous=yes where\n"
                        "      another run covers some of the same bytes), then file=unreferenced lba=400 sectors=32\n"
                        "      for each range of data sectors that no file or directory of the volume holds\n"
                        "      (games that keep archives in hidden sectors); runs in them say file=unreferenced\n"
                        "      with lba= of their range. The last line, form=, says what DUMP was read as.\n") +
                    dumpForms + matchNote);
    command->callback([&context, settings] {
        guarded(context, settings->image.image, [&] {
            RealDiscFiles files;
            DiscImage image = openImage(context, settings->image, files);
            IsoVolume volume(image);
            const RamDump dump = loadRamDump(files, settings->dump, volume, frontEndDecoders());
            const ResidentMap map = residentMap(image, volume, dump.ram);
            std::vector<Record> records;
            for (const ResidentRun& run : map.runs) {
                const ResidentSource& source = map.sources[run.source];
                Record record;
                record.fields = {hexField("start", 0x80000000u + run.start), hexField("end", 0x80000000u + run.end),
                                 nameField("file", source.unreferenced ? "unreferenced" : source.entry.path),
                                 wideHexField("offset", run.offsetAt(run.start)),
                                 hexField("load", static_cast<std::uint32_t>(0x80000000u + static_cast<std::uint32_t>(run.load))),
                                 decimalField("differ", static_cast<std::int64_t>(run.differ.size()))};
                if (source.unreferenced) record.fields.push_back(decimalField("lba", source.entry.lba()));
                if (run.ambiguous) record.fields.push_back(wordField("ambiguous", "yes"));
                records.push_back(std::move(record));
            }
            for (const UnreferencedRange& range : map.unreferenced) {
                Record record;
                record.fields = {wordField("file", "unreferenced"), decimalField("lba", range.lba),
                                 decimalField("sectors", range.sectors)};
                records.push_back(std::move(record));
            }
            Record last;
            last.fields = {textField("form", dump.form), decimalField("ram", static_cast<std::int64_t>(dump.ram.size()))};
            records.push_back(std::move(last));
            context.list({"start", "end", "file", "offset", "load", "differ", "lba", "ambiguous", "sectors", "form", "ram"},
                         records);
        });
    });
}

}  // namespace

void addOverlayCommands(CLI::App& image, Context& context) {
    addWhence(image, context);
    addResident(image, context);
}

}  // namespace tollivan::cli
