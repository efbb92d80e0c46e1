// hilo, join, decode and refs: MIPS instruction words and the addresses they form.
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/numbers.h"
#include "cli/option_checks.h"
#include "cli/symbol_options.h"
#include "core/numbers/hex_text.h"
#include "core/mips/address_halves.h"
#include "core/mips/disassembler.h"
#include "core/mips/program_image.h"
#include "core/mips/references.h"
#include "core/mips/registers.h"

namespace tollivan::cli {

namespace {

std::string signedHex(std::int32_t value) {
    const auto magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    return (value < 0 ? "-0x" : "0x") + formatHex(magnitude);
}

// An instruction word with all its eight digits.
Field wordHexField(std::uint32_t word) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%08x", static_cast<unsigned>(word));
    return Field{"word", digits, FieldKind::hex, {}};
}

// A 16-bit half: up to 4 hexadecimal digits in any number form; with
// `allowMinus`, optionally after "-" (8000, 0x8000 and -8000 are one half).
std::uint16_t halfArgument(std::string_view text, bool allowMinus) {
    const bool negative = allowMinus && !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const auto magnitude = readHexNumber(text);
    if (!magnitude || *magnitude > (negative ? 0x8000u : 0xFFFFu))
        throw Refusal(allowMinus ? "not a 16-bit half (up to 4 hexadecimal digits, optionally after -)"
                                 : "not a 16-bit half (up to 4 hexadecimal digits)");
    return static_cast<std::uint16_t>(negative ? 0x10000u - *magnitude : *magnitude);
}

void addHilo(CLI::App& app, Context& context) {
    struct Settings {
        std::vector<std::string> values;
        SymbolOptions symbols;
    };
    auto settings = std::make_shared<Settings>();
    auto values = std::shared_ptr<std::vector<std::string>>(settings, &settings->values);
    CLI::App* command = app.add_subcommand(
        "hilo", "The upper and lower halves of ADDRESS for a lui/addiu (or load/store) and a lui/ori pair");
    command->add_option("ADDRESS", *values, "Hexadecimal addresses, or - for standard input")->required();
    addSymbolOptions(*command, settings->symbols);
    command->footer(
        "lo_signed is the number addiu adds: hi carries one more when lo is 8000 or above.\n"
        "Example:\n"
        "  tollivan-cli hilo 80018000\n"
        "    hi=0x8002 lo=0x8000 lo_signed=-0x8000 ori_hi=0x8001 ori_lo=0x8000");
    command->callback([&context, settings, values] {
        const LoadedSymbols loaded = loadSymbols(context, settings->symbols);
        if (!loaded.ok) return;
        const Symbols* symbols = loaded.get();
        context.run(*values, {"hi", "lo", "lo_signed", "ori_hi", "ori_lo"}, [symbols](const Input& input) {
            const mips::AddressHalves halves = mips::splitAddress(addressArgument(input.text, symbols));
            Record record;
            record.fields = {hexField("hi", halves.hi), hexField("lo", halves.lo),
                             wordField("lo_signed", signedHex(halves.loSigned)), hexField("ori_hi", halves.oriHi),
                             hexField("ori_lo", halves.oriLo)};
            return Outcome::of(std::move(record));
        });
    });
}

struct JoinSettings {
    std::vector<std::string> values;
    bool ori = false;
};

void addJoin(CLI::App& app, Context& context) {
    auto settings = std::make_shared<JoinSettings>();
    CLI::App* command =
        app.add_subcommand("join", "The address that lui HI followed by addiu LO (or ori LO) forms");
    command->add_option("HI LO", settings->values,
                        "The two 16-bit halves (LO may be negative for addiu: -8000); or - to read such "
                        "pairs from standard input, one pair per line")
        ->required()
        ->expected(1, 2);
    command->add_flag("--ori", settings->ori, "The lower half is ori's (zero-extended, no carry)");
    command->footer(
        "Examples:\n"
        "  tollivan-cli join 8002 8000          prints 80018000 (also: join 8002 -8000)\n"
        "  tollivan-cli join 8001 8000 --ori    prints 80018000");
    command->callback([&context, settings] {
        std::vector<std::string> inputs = settings->values;
        if (inputs.size() == 2) inputs = {inputs[0] + " " + inputs[1]};
        if (inputs.size() == 1 && inputs[0] != "-" && inputs[0].find(' ') == std::string::npos)
            throw CLI::ValidationError("HI LO", "an LO is needed after HI");
        const bool ori = settings->ori;
        context.run(inputs, {}, [ori](const Input& input) {
            std::istringstream words(input.text);
            std::string hi, lo, rest;
            if (!(words >> hi >> lo) || (words >> rest)) throw Refusal("not a pair of HI and LO");
            const std::uint16_t upper = halfArgument(hi, false);
            const std::uint16_t lower = halfArgument(lo, !ori);
            return Outcome::of(formatHex(ori ? mips::joinOri(upper, lower) : mips::joinAddiu(upper, lower)));
        });
    });
}

// Four bytes as a hex editor shows them ("07801c3c" or "07 80 1c 3c"),
// little-endian, as one word.
std::uint32_t wordFromBytes(const std::string& text) {
    std::string digits;
    for (const char c : text)
        if (c != ' ') digits += c;
    const auto value = digits.size() == 8 ? readHexDigits(digits) : std::nullopt;
    if (!value) throw Refusal("not four bytes (8 hexadecimal digits, as in 07801c3c)");
    const std::uint32_t v = *value;
    return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

struct DecodeSettings {
    std::vector<std::string> values;
    std::string pc = "80010000";
    std::vector<std::string> sets;
    bool bytes = false;
    SymbolOptions symbols;
};

// "REG=VALUE": an ABI register name (or $N) and a hexadecimal value.
void applySetting(mips::Disassembler& disassembler, const std::string& setting) {
    const auto equals = setting.find('=');
    const auto reg = equals == std::string::npos ? std::nullopt : mips::findRegister(setting.substr(0, equals));
    const auto value = equals == std::string::npos ? std::nullopt : readHexNumber(setting.substr(equals + 1));
    if (!reg || !value)
        throw CLI::ValidationError("--set", "\"" + setting + "\" is not REG=VALUE (a register name and a hexadecimal value)");
    disassembler.setRegister(*reg, *value);
}

void addDecode(CLI::App& app, Context& context) {
    auto settings = std::make_shared<DecodeSettings>();
    CLI::App* command = app.add_subcommand(
        "decode", "Decode consecutive 32-bit words as R3000 (PSX) instructions");
    command->add_option("WORD", settings->values, "Hexadecimal instruction words, or - for standard input")
        ->required();
    command->add_option("--pc", settings->pc,
                        "Address of the first word (default 80010000); with --symbols also NAME or NAME+OFFSET")
        ->check(nonEmpty)
        ->type_name("ADDRESS");
    command->add_option("--set", settings->sets, "A register's value before the first word (repeatable)")
        ->allow_extra_args(false)
        ->type_name("REG=VALUE");
    command->add_flag("--bytes", settings->bytes,
                      "Each WORD is its four bytes as a memory dump shows them (little-endian)");
    addSymbolOptions(*command, settings->symbols);
    command->footer(
        "Values put into registers by lui, addiu, ori and addu are followed from word to word;\n"
        "a branch or jump ends them after its delay slot.\n"
        "Examples:\n"
        "  tollivan-cli decode 3c028001 8c440010\n"
        "    pc=0x80010000 word=0x3c028001 asm=\"lui v0, 0x8001\"\n"
        "    pc=0x80010004 word=0x8c440010 asm=\"lw a0, 0x10(v0)\" ea=0x80010010\n"
        "  tollivan-cli decode --bytes 07801c3c    (lui gp, 0x8007)\n"
        "  tollivan-cli decode --set gp=80070000 8f828010");
    command->callback([&context, settings] {
        const LoadedSymbols loaded = loadSymbols(context, settings->symbols);
        if (!loaded.ok) return;
        const Symbols* symbols = loaded.get();
        std::uint32_t pc = 0;
        try {
            pc = addressArgument(settings->pc, symbols);
        } catch (const Refusal& refusal) {
            // A bad option value is a usage error, as CLI11's own checks make it.
            throw CLI::ValidationError("--pc", symbols != nullptr ? refusal.what()
                                                                  : "\"" + settings->pc +
                                                                        "\" is not a hexadecimal number of 1 to 8 digits");
        }
        auto disassembler = std::make_shared<mips::Disassembler>(pc);
        for (const std::string& setting : settings->sets) applySetting(*disassembler, setting);
        const bool bytes = settings->bytes;
        std::vector<std::string> columns = {"pc", "word", "asm", "target", "ea"};
        if (symbols != nullptr) columns = {"pc", "word", "asm", "target", "target_symbol", "ea", "ea_symbol"};
        context.run(settings->values, columns, [disassembler, bytes, symbols](const Input& input) {
            std::uint32_t word = 0;
            try {
                word = bytes ? wordFromBytes(input.text) : hexArgument(input.text);
            } catch (const Refusal&) {
                disassembler->skipWord();
                throw;
            }
            const mips::DecodedLine line = disassembler->next(word);
            Record record;
            record.fields = {hexField("pc", line.pc), wordHexField(line.word), textField("asm", line.text)};
            if (line.target) {
                record.fields.push_back(hexField("target", *line.target));
                addSymbolField(record, "target_symbol", *line.target, symbols);
            }
            if (line.ea) {
                record.fields.push_back(hexField("ea", *line.ea));
                addSymbolField(record, "ea_symbol", *line.ea, symbols);
            }
            return Outcome::of(std::move(record));
        });
    });
}

struct RefsSettings {
    std::string file;
    std::vector<std::string> addresses;
    int window = static_cast<int>(mips::defaultReferenceWindow);
    std::string load;
    SymbolOptions symbols;
};

void addRefs(CLI::App& app, Context& context) {
    auto settings = std::make_shared<RefsSettings>();
    CLI::App* command =
        app.add_subcommand("refs", "Find the code that forms ADDRESS: lui pairs and j/jal");
    command->add_option("FILE", settings->file,
                        "A PS-X EXE (or, with --load, a raw file); at most 8 MiB of code, a development unit's RAM")
        ->required();
    command->add_option("ADDRESS", settings->addresses, "Hexadecimal addresses, or - for standard input")
        ->required();
    command->add_option("--window", settings->window,
                        "How many instructions after a lui its second half may come (default 16)")
        ->check(CLI::Range(1, 65536))
        ->type_name("N");
    command->add_option("--load", settings->load, "FILE is raw code or data loaded whole at ADDRESS")
        ->check(hexNumber)
        ->type_name("ADDRESS");
    addSymbolOptions(*command, settings->symbols);
    command->footer(
        "A pair is a lui followed, before its register is written again, by an addiu, ori, load or\n"
        "store using that register; the scan is linear, a branch or jump ends it after its delay\n"
        "slot. 80012345, a0012345 and 00012345 are one address. Exit status 0 when something is\n"
        "found, 1 when nothing is. Plain output has a line per place found, none for an address not\n"
        "found: with - and several addresses, --format tsv or json names the address in each record.\n"
        "Example:\n"
        "  tollivan-cli refs GAME.EXE 80018000\n"
        "    address=0x80010004 file=0x804 kind=lui+addiu reg=v0 asm=\"addiu v0, v0, -0x8000\"\n"
        "    address=0x80010010 file=0x810 kind=jal asm=\"jal 0x80018000\"");
    command->callback([&context, settings] {
        mips::ProgramImage image;
        try {
            image = settings->load.empty() ? mips::readPsxExe(settings->file)
                                           : mips::readRawProgram(settings->file, *readHexNumber(settings->load));
        } catch (const mips::ImageError& e) {
            context.fail(e.what());
            return;
        }
        const LoadedSymbols loaded = loadSymbols(context, settings->symbols);
        if (!loaded.ok) return;
        const Symbols* symbols = loaded.get();
        // The program's bytes bound the symbols in it; only an EXE is checked against them.
        const AddressSpan program{image.loadAddress, std::uint64_t{image.loadAddress} + image.bytes.size()};
        if (settings->load.empty()) warnIfStale(context, symbols, settings->file, program);
        const auto window = static_cast<unsigned>(settings->window);
        bool found = false;
        std::vector<std::string> columns = {"address", "file", "kind", "reg", "asm"};
        if (symbols != nullptr) columns.push_back("symbol");
        context.run(settings->addresses, columns, [&](const Input& input) {
            std::vector<Record> records;
            for (const mips::Reference& place :
                 mips::findReferences(image, addressArgument(input.text, symbols), window)) {
                Record record;
                record.fields = {hexField("address", place.address), hexField("file", place.fileOffset),
                                 wordField("kind", place.kind)};
                if (place.reg) record.fields.push_back(wordField("reg", mips::registerName(*place.reg)));
                record.fields.push_back(
                    textField("asm", mips::assembly(mips::decode(place.word), place.address)));
                addSymbolField(record, "symbol", place.address, symbols, program);
                records.push_back(std::move(record));
            }
            found = found || !records.empty();
            return Outcome::of(std::move(records));
        });
        if (!found) context.raiseStatus(exitRefused);
    });
}

}  // namespace

void addMipsCommands(CLI::App& app, Context& context) {
    addHilo(app, context);
    addJoin(app, context);
    addDecode(app, context);
    addRefs(app, context);
}

}  // namespace tollivan::cli
