#include "cli/symbol_options.h"

#include <algorithm>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/numbers.h"
#include "cli/option_checks.h"
#include "core/numbers/hex_text.h"
#include "core/files/regular_file.h"
#include "core/psx/exe_header.h"

namespace tollivan::cli {

namespace {

// The largest symbol file read: a GNU ld map of a whole game with its
// libraries stays well below it.
constexpr std::size_t largestSymbolFile = 64 * 1024 * 1024;

std::string hex(std::uint64_t value) { return "0x" + formatHex(static_cast<std::uint32_t>(value)); }

std::string placesOf(const Symbols& symbols, const std::vector<const Symbol*>& list) {
    std::string text;
    for (const Symbol* symbol : list)
        text += (text.empty() ? "" : ", ") + hex(symbol->address) + " (" + symbols.origin(*symbol) + ")";
    return text;
}

}  // namespace

void addSymbolOptions(CLI::App& command, SymbolOptions& options) {
    command.add_option("--symbols", options.files,
                       "A symbol file (splat symbol_addrs.txt, GNU ld map, nm output, ADDRESS NAME lines or a "
                       "PsyQ .MAP): addresses are answered with names and names are taken for addresses "
                       "(repeatable)")
        ->allow_extra_args(false)
        ->check(nonEmpty)
        ->type_name("FILE");
    command.add_option("--symbols-format", options.format,
                       "The format of the symbol files, when their text does not tell it")
        ->check(CLI::IsMember({"splat", "map", "nm", "plain", "psyq"}))
        ->type_name("splat|map|nm|plain|psyq");
    command.add_flag("--strict", options.strict,
                     "A line of a symbol file that cannot be read, or a duplicate splat name, is an error: "
                     "exit status 1 and no answers");
}

std::string Symbols::origin(const Symbol& symbol) const {
    return files_[symbol.file] + ":" + std::to_string(symbol.line);
}

NamedAddress Symbols::resolve(std::string_view text) const {
    // One place, or a refusal that lists them; nullptr for an unknown name.
    const auto placeOf = [&](std::string_view name) -> const Symbol* {
        const std::vector<const Symbol*> places = table_.named(name);
        if (places.size() > 1)
            throw Refusal("\"" + std::string(name) + "\" names " + std::to_string(places.size()) +
                          " places: " + placesOf(*this, places) + "; give the address instead");
        return places.empty() ? nullptr : places.front();
    };
    if (const Symbol* symbol = placeOf(text)) return {symbol->address, symbol, false};
    std::string_view name = text;
    const std::size_t sign = text.find_last_of("+-");
    const auto offset = sign != std::string_view::npos && sign > 0 ? readHexNumber(text.substr(sign + 1)) : std::nullopt;
    if (offset) {
        name = text.substr(0, sign);
        if (const Symbol* symbol = placeOf(name)) {
            const std::int64_t address = text[sign] == '+' ? std::int64_t{symbol->address} + *offset
                                                           : std::int64_t{symbol->address} - *offset;
            if (address < 0 || address > 0xFFFFFFFF) throw Refusal("the offset takes the address past 32 bits");
            return {static_cast<std::uint32_t>(address), symbol, true};
        }
    }
    std::string message = "not a number, and no symbol is named \"" + std::string(name) + "\"";
    const std::vector<std::string> near = table_.closestNames(name);
    for (std::size_t k = 0; k < near.size(); ++k) message += (k == 0 ? "; closest: " : ", ") + near[k];
    throw Refusal(message);
}

std::optional<std::string> Symbols::nameOf(std::uint32_t address, const std::optional<AddressSpan>& loaded) const {
    const auto hit = table_.containing(address, loaded);
    if (!hit) return std::nullopt;
    return table_.describe(*hit, loaded);
}

std::optional<std::string> Symbols::staleWarning(const AddressSpan& loaded) const {
    const StaleFunctions stale = table_.staleFunctions(loaded);
    if (stale.outside + stale.unaligned == 0) return std::nullopt;
    return std::to_string(stale.outside + stale.unaligned) + " of " + std::to_string(stale.functions) +
           " functions do not fit the EXE (" + std::to_string(stale.outside) + " outside its loaded part " +
           hex(loaded.start) + "-" + hex(loaded.end - 1) + ", " + std::to_string(stale.unaligned) +
           " off a word boundary): the symbol file may be older or newer than the EXE, and its names off by "
           "some bytes";
}

LoadedSymbols loadSymbols(Context& context, const SymbolOptions& options) {
    LoadedSymbols loaded;
    if (options.files.empty()) return loaded;
    const std::optional<SymbolFormat> format =
        options.format.empty() ? std::nullopt : symbolFormatNamed(options.format);
    std::vector<SymbolFile> files;
    bool unread = false;
    for (const std::string& path : options.files) {
        const FileStart start = readFileStart(path, largestSymbolFile);
        if (!start.ok() || start.size > largestSymbolFile) {
            context.fail("cannot read " + path + ": " +
                         (start.ok() ? "larger than " + std::to_string(largestSymbolFile >> 20) + " MiB" : start.failure));
            loaded.ok = false;
            continue;
        }
        SymbolFile file = format ? readSymbolFile(start.bytes, *format) : readSymbolFile(start.bytes);
        for (const SymbolFileProblem& problem : file.problems) {
            context.err << "tollivan-cli: " << path;
            if (problem.line != 0) context.err << ':' << problem.line;
            context.err << ": " << terminalText(problem.message) << '\n';
            unread = true;
        }
        files.push_back(std::move(file));
    }
    if (!loaded.ok) return loaded;
    if (unread && options.strict) {
        context.raiseStatus(exitRefused);
        loaded.ok = false;
        return loaded;
    }
    loaded.symbols.emplace(options.files, SymbolTable(std::move(files)));
    return loaded;
}

Field symbolNameField(const std::string& key, std::string name) {
    const bool word = std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == '=' || c == '"';
    });
    return word ? wordField(key, std::move(name)) : textField(key, std::move(name));
}

void addSymbolField(Record& record, const std::string& key, std::uint32_t address, const Symbols* symbols,
                    const std::optional<AddressSpan>& loaded) {
    if (symbols == nullptr) return;
    if (const auto name = symbols->nameOf(address, loaded)) record.fields.push_back(symbolNameField(key, *name));
}

std::optional<AddressSpan> exeLoadedPart(Context& context, const std::string& path) {
    const Checked<ExeReport> report = inspectExeFile(path);
    if (!report) {
        context.fail(path + ": " + report.reason());
        return std::nullopt;
    }
    return AddressSpan{report->header.t_addr, std::uint64_t{report->header.t_addr} + report->header.t_size};
}

void warnIfStale(Context& context, const Symbols* symbols, const std::string& exeName, const AddressSpan& loaded) {
    if (symbols == nullptr) return;
    if (const auto warning = symbols->staleWarning(loaded))
        context.err << "tollivan-cli: warning: " << exeName << ": symbols: " << terminalText(*warning) << '\n';
}

}  // namespace tollivan::cli
