// msf, sector, raw, disc, where and header: CD positions, the memory map and
// the whole PS-X EXE header. The rules are the portable code's (psx/); this
// file reads the command line and writes what they give.
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/numbers.h"
#include "cli/option_checks.h"
#include "cli/symbol_options.h"
#include "core/psx/cd_position.h"
#include "core/psx/exe_header.h"
#include "core/psx/memory_map.h"
#include "core/psx/ram_to_disc.h"

namespace tollivan::cli {

namespace {

// Value or refusal: a refusal refuses the one input. A copy, so that it
// outlives the Checked it came in.
template <typename T>
T accepted(const Checked<T>& checked) {
    if (!checked) throw Refusal(checked.reason());
    return *checked;
}

std::string bareHex(std::uint64_t value) { return hexWithPrefix(value).substr(2); }

Field wideHexField(std::string key, std::uint64_t value) {
    return Field{std::move(key), hexWithPrefix(value), FieldKind::hex, {}};
}

// --mode, --sector-size and, where the command has it, --bin-start.
struct ImageOptions {
    std::string mode = "m2f1";
    std::uint32_t sectorSize = rawSectorSize;
    std::string binStart = "0";
};

void addImageOptions(CLI::App& command, ImageOptions& options, bool withBinStart) {
    command.add_option("--mode", options.mode, "Sector form: m1, m2f1 (PSX data, the default) or m2f2")
        ->check(CLI::IsMember({"m1", "m2f1", "m2f2"}))
        ->type_name("m1|m2f1|m2f2");
    command.add_option("--sector-size", options.sectorSize,
                       "Bytes a sector in the image: 2352 (raw, the default), 2336 (Mode 2 without sync "
                       "and header) or 2048 (user data only)")
        ->type_name("2352|2336|2048");
    if (withBinStart)
        command.add_option("--bin-start", options.binStart, "LBA of the image's first sector (default 0)")
            ->check(integerNumber)
            ->type_name("LBA");
}

// The layout the options describe; a bad one is a usage error, as any bad
// option value is.
SectorLayout imageLayout(const ImageOptions& options) {
    const Checked<SectorLayout> layout = SectorLayout::of(*sectorModeNamed(options.mode), options.sectorSize);
    if (!layout)
        throw CLI::ValidationError("--mode " + options.mode + " --sector-size " + std::to_string(options.sectorSize),
                                   layout.reason());
    return *layout;
}

std::int64_t lbaOption(const char* option, const std::string& text) {
    const Checked<std::int64_t> lba = checkLba(*readInteger(text), "LBA");
    if (!lba) throw CLI::ValidationError(std::string(option) + " " + text, lba.reason());
    return *lba;
}

void addMsf(CLI::App& app, Context& context) {
    struct Settings {
        std::vector<std::string> values;
        bool bcd = false;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = app.add_subcommand("msf", "Minute:second:frame of LBAs, and LBAs of MM:SS:FF");
    command->add_option("VALUE", settings->values,
                        "Decimal LBAs (-150 to 449849), MM:SS:FF, \"MM SS FF\" as BCD header bytes, or - "
                        "for standard input")
        ->required();
    command->add_flag("--bcd", settings->bcd, "Write an LBA's time as the three packed BCD header bytes");
    command->footer(
        "Examples:\n"
        "  tollivan-cli msf 16            prints 00:02:16\n"
        "  tollivan-cli msf --bcd 16      prints 00 02 16\n"
        "  tollivan-cli msf 01:00:00      prints 4350\n"
        "  tollivan-cli msf -150          prints 00:00:00");
    command->callback([&context, settings] {
        context.run(settings->values, {}, [&](const Input& input) {
            if (input.text.find_first_of(": ") != std::string::npos)
                return Outcome::of(std::to_string(*lbaFromMsf(accepted(readMsf(input.text)))));
            const Msf msf = accepted(msfFromLba(integerArgument(input.text)));
            return Outcome::of(settings->bcd ? bcdText(msf) : msfText(msf));
        });
    });
}

void addSector(CLI::App& app, Context& context) {
    struct Settings {
        std::vector<std::string> offsets;
        ImageOptions image;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = app.add_subcommand("sector", "The sector, and the part of it, that holds a byte of an image");
    command->add_option("OFFSET", settings->offsets, "Hexadecimal byte offsets in the image, or - for standard input")
        ->required();
    addImageOptions(*command, settings->image, false);
    command->footer(
        "Example:\n"
        "  tollivan-cli sector 9318    prints lba=16 byte=0x18 part=data data=0x0");
    command->callback([&context, settings] {
        const std::optional<SectorLayout> layout = imageLayout(settings->image);
        context.run(settings->offsets, {"lba", "byte", "part", "data"}, [&](const Input& input) {
            const SectorByte found = layout->locate(hexArgument(input.text));
            Record record;
            record.fields = {decimalField("lba", found.lba), hexField("byte", found.byte),
                             wordField("part", sectorPartName(found.part))};
            if (found.dataOffset) record.fields.push_back(hexField("data", *found.dataOffset));
            return Outcome::of(record);
        });
    });
}

void addRaw(CLI::App& app, Context& context) {
    struct Settings {
        std::vector<std::string> values;
        ImageOptions image;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = app.add_subcommand(
        "raw", "The image position of user-data byte DATA_OFFSET (default 0) counted from sector LBA");
    command->add_option("LBA DATA_OFFSET", settings->values,
                        "A decimal LBA and a hexadecimal offset into the data that starts there (it runs on "
                        "into the following sectors); or - to read such lines from standard input")
        ->required()
        ->expected(1, 2);
    addImageOptions(*command, settings->image, true);
    command->footer(
        "Examples:\n"
        "  tollivan-cli raw 16                 prints 9318\n"
        "  tollivan-cli raw --mode m1 16       prints 9310\n"
        "  tollivan-cli raw 0 0x8000           prints 9318 (offset 8000 of an ISO image)\n"
        "  tollivan-cli raw 24 0x1800          byte 1800 of a file that starts at LBA 24");
    command->callback([&context, settings] {
        const std::optional<SectorLayout> layout = imageLayout(settings->image);
        const std::optional<std::int64_t> binStart = lbaOption("--bin-start", settings->image.binStart);
        std::vector<std::string> inputs = settings->values;
        if (inputs.size() == 2) inputs = {inputs[0] + " " + inputs[1]};
        context.run(inputs, {}, [&](const Input& input) {
            std::istringstream words(input.text);
            std::string lba, offset, rest;
            if (!(words >> lba) || (words >> offset && words >> rest))
                throw Refusal("not an LBA and an optional DATA_OFFSET");
            const std::uint32_t dataOffset = offset.empty() ? 0 : hexArgument(offset);
            return Outcome::of(bareHex(accepted(layout->imagePosition(integerArgument(lba), dataOffset, *binStart))));
        });
    });
}

void addDisc(CLI::App& app, Context& context) {
    struct Settings {
        std::vector<std::string> addresses;
        std::string lba;
        std::string exe;
        std::string load;
        ImageOptions image;
        SymbolOptions symbols;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = app.add_subcommand(
        "disc", "From RAM addresses to the file offset, sector and image position of the byte loaded there");
    command->add_option("ADDRESS", settings->addresses, "Hexadecimal RAM addresses, or - for standard input")
        ->required();
    command->add_option("--lba", settings->lba, "LBA of the file's first sector")
        ->required()
        ->check(integerNumber)
        ->type_name("N");
    CLI::Option* exe = command->add_option("--exe", settings->exe,
                                           "The file is this PS-X EXE: its header gives the load address and the "
                                           "size of the loaded part")
                           ->type_name("FILE");
    CLI::Option* load = command->add_option("--load", settings->load,
                                            "The file is raw data or an overlay loaded whole at this address")
                            ->check(hexNumber)
                            ->type_name("ADDRESS");
    exe->excludes(load);
    load->excludes(exe);
    addImageOptions(*command, settings->image, true);
    addSymbolOptions(*command, settings->symbols);
    command->footer(
        "The mirrors of the 2 MiB RAM are the RAM (80210000 is 80010000); the BIOS ROM, the\n"
        "scratchpad and the I/O ports hold no file.\n"
        "Example:\n"
        "  tollivan-cli disc 80010000 --lba 24 --load 80010000\n"
        "      prints file=0x0 lba=24 raw=0xdc98");
    command->callback([&context, settings] {
        if (settings->exe.empty() == settings->load.empty())
            throw CLI::ValidationError("--exe/--load", "give one of --exe FILE and --load ADDRESS");
        const std::optional<SectorLayout> layout = imageLayout(settings->image);
        const std::optional<std::int64_t> binStart = lbaOption("--bin-start", settings->image.binStart);
        const std::optional<std::int64_t> fileLba = lbaOption("--lba", settings->lba);
        LoadedFile file = loadedData(settings->load.empty() ? 0 : *readHexNumber(settings->load));
        std::optional<AddressSpan> exe;
        if (!settings->exe.empty()) {
            const Checked<ExeReport> report = inspectExeFile(settings->exe);
            if (!report) {
                context.fail(settings->exe + ": " + report.reason());
                return;
            }
            if (!report->header.identified)
                context.err << "tollivan-cli: warning: " << terminalText(settings->exe) << ": " << missingIdentifierWarning
                            << '\n';
            file = loadedExe(report->header);
            exe = AddressSpan{report->header.t_addr, std::uint64_t{report->header.t_addr} + report->header.t_size};
        }
        const LoadedSymbols loaded = loadSymbols(context, settings->symbols);
        if (!loaded.ok) return;
        const Symbols* symbols = loaded.get();
        if (exe) warnIfStale(context, symbols, settings->exe, *exe);
        std::vector<std::string> columns = {"file", "lba", "raw"};
        if (symbols != nullptr) columns.push_back("symbol");
        context.run(settings->addresses, columns, [&](const Input& input) {
            const std::uint32_t address = addressArgument(input.text, symbols);
            const DiscPosition position = accepted(discPositionOf(address, file, *fileLba, *layout, *binStart));
            Record record;
            record.fields = {hexField("file", position.fileOffset), decimalField("lba", position.lba),
                             wideHexField("raw", position.raw)};
            addSymbolField(record, "symbol", address, symbols, exe);
            return Outcome::of(record);
        });
    });
}

void addWhere(CLI::App& app, Context& context) {
    struct Settings {
        std::vector<std::string> addresses;
        std::string ram = "2";
        SymbolOptions symbols;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = app.add_subcommand("where", "What an address is: segment, physical address, region, RAM mirror");
    command->add_option("ADDRESS", settings->addresses, "Hexadecimal addresses, or - for standard input")->required();
    command->add_option("--ram", settings->ram,
                        "MiB of main RAM: 2 (retail, mirrored in the first 8 MiB; the default) or 8 (a "
                        "development unit)")
        ->check(CLI::IsMember({"2", "8"}))
        ->type_name("2|8");
    addSymbolOptions(*command, settings->symbols);
    command->footer(
        "Example:\n"
        "  tollivan-cli where 80212345\n"
        "      prints segment=kseg0 physical=0x212345 region=ram ram=0x12345 mirror=1\n"
        "  tollivan-cli where --symbols symbol_addrs.txt main+10\n"
        "      adds symbol=main+0x10");
    command->callback([&context, settings] {
        const std::uint32_t ramSize = settings->ram == "8" ? developmentRamSize : retailRamSize;
        const LoadedSymbols loaded = loadSymbols(context, settings->symbols);
        if (!loaded.ok) return;
        const Symbols* symbols = loaded.get();
        std::vector<std::string> columns = {"segment", "physical", "region", "ram", "mirror"};
        if (symbols != nullptr) columns.push_back("symbol");
        context.run(settings->addresses, columns, [&](const Input& input) {
            const std::uint32_t address = addressArgument(input.text, symbols);
            const AddressPlace place = locateAddress(address, ramSize);
            Record record;
            record.fields.push_back(wordField("segment", segmentName(place.segment)));
            if (place.physical) record.fields.push_back(hexField("physical", *place.physical));
            record.fields.push_back(wordField("region", regionName(place.region)));
            if (place.ram) record.fields.push_back(hexField("ram", *place.ram));
            if (place.mirror) record.fields.push_back(decimalField("mirror", *place.mirror));
            addSymbolField(record, "symbol", address, symbols);
            return Outcome::of(record);
        });
    });
}

// The header's addresses that a symbol may name: each gets KEY_symbol=.
constexpr const char* headerAddressKeys[] = {"pc0", "gp0", "t_addr", "d_addr", "b_addr", "s_addr"};

Record headerRecord(const ExeReport& report, bool withPicture, const Symbols* symbols) {
    const ExeHeader& header = report.header;
    Record record;
    Field region = textField("region", header.region);
    region.jsonValue = regionMarkerName(regionMarkerOf(header.region));
    record.fields = {
        wideHexField("size", report.fileSize),
        wordField("magic", header.identified ? "ok" : "missing"),
        hexField("pc0", header.pc0),
        hexField("gp0", header.gp0),
        hexField("t_addr", header.t_addr),
        hexField("t_size", header.t_size),
        hexField("d_addr", header.d_addr),
        hexField("d_size", header.d_size),
        hexField("b_addr", header.b_addr),
        hexField("b_size", header.b_size),
        hexField("s_addr", header.s_addr),
        hexField("s_size", header.s_size),
        region,
        report.index ? hexField("index", *report.index) : wordField("index", "none"),
    };
    const AddressSpan loaded{header.t_addr, std::uint64_t{header.t_addr} + header.t_size};
    const std::uint32_t addresses[] = {header.pc0, header.gp0, header.t_addr, header.d_addr, header.b_addr, header.s_addr};
    for (std::size_t k = 0; k < std::size(addresses); ++k)
        addSymbolField(record, std::string(headerAddressKeys[k]) + "_symbol", addresses[k], symbols, loaded);
    for (const ExeFinding& finding : report.findings)
        record.findings.push_back(Finding{finding.isError, finding.rule, finding.explanation});
    if (symbols != nullptr) {
        if (const auto stale = symbols->staleWarning(loaded)) record.findings.push_back(Finding{false, "symbols", *stale});
    }
    if (withPicture) {
        const RamPicture picture = drawRamPicture(header);
        record.extraLines.push_back(picture.line);
        record.extraLines.insert(record.extraLines.end(), picture.legend.begin(), picture.legend.end());
    }
    return record;
}

void addHeader(CLI::App& app, Context& context) {
    struct Settings {
        std::vector<std::string> files;
        bool map = false;
        SymbolOptions symbols;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = app.add_subcommand(
        "header", "The whole PS-X EXE header, checked as loaders check it (exit status 1 on an error)");
    command->add_option("FILE", settings->files, "PS-X EXE files, or - to read their names from standard input")
        ->required();
    command->add_flag("--map", settings->map,
                      "Add a picture of the 2 MiB RAM, 32 KiB a character: BIOS area, loaded part, BSS, stack");
    addSymbolOptions(*command, settings->symbols);
    command->footer(
        "Example:\n"
        "  tollivan-cli header --map SLUS_123.45\n"
        "      prints size=0x... magic=ok pc0=0x... ... index=0xf800, a line per finding\n"
        "      (warning: RULE: explanation, or error: ...) and the picture\n"
        "Plain output has several lines per file; --format tsv (one row per file, the findings in a\n"
        "column) or json (one object per file) keeps one line per file, with its name.");
    command->callback([&context, settings] {
        const LoadedSymbols loaded = loadSymbols(context, settings->symbols);
        if (!loaded.ok) return;
        const Symbols* symbols = loaded.get();
        std::vector<std::string> columns = {"size", "magic", "pc0", "gp0", "t_addr", "t_size", "d_addr", "d_size",
                                            "b_addr", "b_size", "s_addr", "s_size", "region", "index"};
        if (symbols != nullptr)
            for (const char* key : headerAddressKeys) columns.push_back(std::string(key) + "_symbol");
        columns.push_back("findings");
        context.run(settings->files, columns, [&](const Input& input) {
            return Outcome::of(headerRecord(accepted(inspectExeFile(input.text)), settings->map, symbols));
        });
    });
}

}  // namespace

void addDiscCommands(CLI::App& app, Context& context) {
    addMsf(app, context);
    addSector(app, context);
    addRaw(app, context);
    addDisc(app, context);
    addWhere(app, context);
    addHeader(app, context);
}

}  // namespace tollivan::cli
