// sym: the names of addresses and the addresses of names, from the symbol
// files of --symbols, and a listing of everything they hold.
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/numbers.h"
#include "cli/option_checks.h"
#include "cli/symbol_options.h"

namespace tollivan::cli {

namespace {

Record listRecord(const Symbol& symbol) {
    Record record;
    record.fields = {symbolNameField("name", symbol.name), hexField("address", symbol.address)};
    if (symbol.size) record.fields.push_back(hexField("size", *symbol.size));
    return record;
}

// Names given to several places and sized symbols that run into the next:
// remarks about the files, on the error stream, so that the listing stays one
// line a symbol.
void reportListFindings(Context& context, const Symbols& symbols) {
    for (const auto& places : symbols.table().duplicateNames()) {
        context.err << "tollivan-cli: warning: \"" << terminalText(places.front()->name) << "\" names " << places.size()
                    << " places:";
        for (const Symbol* symbol : places)
            context.err << ' ' << hexField("", symbol->address).value << " (" << symbols.origin(*symbol) << ')';
        context.err << '\n';
    }
    for (const SymbolOverlap& overlap : symbols.table().overlaps()) {
        context.err << "tollivan-cli: warning: " << terminalText(overlap.first->name) << " ("
                    << symbols.origin(*overlap.first) << ", size " << hexField("", *overlap.first->size).value
                    << ") runs into " << terminalText(overlap.second->name) << " at "
                    << hexField("", overlap.second->address).value << " (" << symbols.origin(*overlap.second)
                    << ")\n";
    }
}

void addSym(CLI::App& app, Context& context) {
    struct Settings {
        std::vector<std::string> values;
        SymbolOptions symbols;
        std::string exe;
        bool list = false;
    };
    auto settings = std::make_shared<Settings>();
    CLI::App* command = app.add_subcommand("sym", "Names of addresses and addresses of names, from symbol files");
    command->add_option("VALUE", settings->values,
                        "Hexadecimal addresses, names, NAME+OFFSET or NAME-OFFSET (sym:NAME for a name that "
                        "reads as a number), or - for standard input");
    addSymbolOptions(*command, settings->symbols);
    command->add_option("--exe", settings->exe,
                        "The PS-X EXE the symbols describe: no symbol without a size reaches past its loaded "
                        "part, and functions that do not fit it are reported")
        ->check(nonEmpty)
        ->type_name("FILE");
    command->add_flag("--list", settings->list, "Every symbol read, one line each, in address order");
    command->footer(
        "Symbols are looked up by the RAM byte an address reaches: 80010010, 00010010, a0010010 and\n"
        "80210010 find the same name. A name at an address no symbol covers is refused.\n"
        "Examples:\n"
        "  tollivan-cli sym --symbols symbol_addrs.txt 80010010 main main+10\n"
        "    address=0x80010010 symbol=main+0x10\n"
        "    name=main address=0x80010000 size=0x30\n"
        "    address=0x80010010 symbol=main+0x10\n"
        "  tollivan-cli sym --symbols game.map --list");
    command->callback([&context, settings] {
        if (settings->symbols.files.empty()) throw CLI::ValidationError("--symbols", "sym needs a symbol file");
        if (settings->values.empty() == !settings->list)
            throw CLI::ValidationError("VALUE", "give values or --list, not both");
        const LoadedSymbols loaded = loadSymbols(context, settings->symbols);
        if (!loaded.ok) return;
        const Symbols& symbols = *loaded.get();
        std::optional<AddressSpan> exe;
        if (!settings->exe.empty()) {
            exe = exeLoadedPart(context, settings->exe);
            if (!exe) return;
            warnIfStale(context, &symbols, settings->exe, *exe);
        }
        if (settings->list) {
            std::vector<Record> records;
            for (const Symbol* symbol : symbols.table().byPlace()) records.push_back(listRecord(*symbol));
            context.list({"name", "address", "size"}, records);
            reportListFindings(context, symbols);
            return;
        }
        context.run(settings->values, {"name", "address", "size", "symbol"}, [&](const Input& input) {
            Record record;
            const bool marked = input.text.rfind("sym:", 0) == 0;
            const auto number = marked ? std::nullopt : readHexNumber(input.text);
            if (number) {
                const auto name = symbols.nameOf(*number, exe);
                if (!name) throw Refusal("no symbol contains this address");
                record.fields = {hexField("address", *number), symbolNameField("symbol", *name)};
                return Outcome::of(std::move(record));
            }
            const NamedAddress named = symbols.resolve(marked ? std::string_view(input.text).substr(4) : input.text);
            if (named.hasOffset) {
                record.fields = {hexField("address", named.address)};
                addSymbolField(record, "symbol", named.address, &symbols, exe);
            } else {
                record = listRecord(*named.symbol);
            }
            return Outcome::of(std::move(record));
        });
    });
}

}  // namespace

void addSymbolCommands(CLI::App& app, Context& context) { addSym(app, context); }

}  // namespace tollivan::cli
