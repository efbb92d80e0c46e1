// ram2exe, exe2ram, ldst and lba: the dialog's four conversions, with its own
// operations, index sources and messages.
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/index_source.h"
#include "cli/numbers.h"
#include "cli/option_checks.h"
#include "cli/symbol_options.h"
#include "core/numbers/address_operation.h"
#include "core/numbers/hex_text.h"
#include "core/numbers/number_forms.h"

namespace tollivan::cli {

namespace {

// Runs one of the dialog's conversions. The operation keeps its inputs and
// error record for one call only, as after each Calc in the dialog.
std::uint32_t convert(AddressOperation& operation, std::uint32_t value, std::uint32_t index) {
    operation.setInputs(value, index);
    try {
        const std::uint32_t result = operation.calculate();
        operation.clearInputs();
        return result;
    } catch (...) {
        operation.clearInputs();
        operation.clearError();
        throw;
    }
}

// The immediate of a load/store, in the core's forms (fff0, 0xfff0 and -10 are one offset).
std::uint32_t offsetArgument(std::string_view text) {
    if (const auto offset = readLoadStoreOffset(text)) return *offset;
    throw Refusal(notOffsetMessage);
}

struct ExeConversion {
    std::vector<std::string> values;
    IndexSource source;
    SymbolOptions symbols;
};

void addExeConversion(CLI::App& app, Context& context, const char* name, const char* help,
                      const char* valueName, const char* example,
                      std::unique_ptr<AddressOperation> operation, bool takesAddresses) {
    auto settings = std::make_shared<ExeConversion>();
    CLI::App* command = app.add_subcommand(name, help);
    command->add_option(valueName, settings->values, "Hexadecimal values, or - for standard input")
        ->required();
    addIndexSourceOptions(*command, settings->source);
    if (takesAddresses) addSymbolOptions(*command, settings->symbols);
    command->footer(example);
    std::shared_ptr<AddressOperation> shared(std::move(operation));
    command->callback([&context, settings, shared] {
        const std::optional<std::uint32_t> index = resolveIndex(context, settings->source);
        if (!index) return;
        const LoadedSymbols loaded = loadSymbols(context, settings->symbols);
        if (!loaded.ok) return;
        const Symbols* symbols = loaded.get();
        if (symbols != nullptr && !settings->source.exePath.empty()) {
            const std::optional<AddressSpan> exe = exeLoadedPart(context, settings->source.exePath);
            if (!exe) return;
            warnIfStale(context, symbols, settings->source.exePath, *exe);
        }
        context.run(settings->values, {}, [&](const Input& input) {
            return Outcome::of(formatHex(convert(*shared, addressArgument(input.text, symbols), *index)));
        });
    });
}

void addLoadStore(CLI::App& app, Context& context) {
    struct Settings {
        std::vector<std::string> values;
        SymbolOptions symbols;
    };
    auto settings = std::make_shared<Settings>();
    auto values = std::shared_ptr<std::vector<std::string>>(settings, &settings->values);
    CLI::App* command = app.add_subcommand(
        "ldst", "The address a load/store instruction reaches: BASE plus its 16-bit OFFSET");
    command->add_option("BASE OFFSET", *values,
                        "The base register's value and the instruction's offset; or - to read "
                        "such pairs from standard input, one pair per line")
        ->required()
        ->expected(1, 2);
    addSymbolOptions(*command, settings->symbols);
    command->footer("OFFSET runs from -8000 to ffff; a negative one is a value even when it starts with a\n"
                    "letter (-c).\n"
                    "Example:\n  tollivan-cli ldst 80010000 fff0    prints 8000fff0 (as does -10)");
    command->callback([&context, settings, values] {
        std::vector<std::string> inputs = *values;
        if (inputs.size() == 2) inputs = {inputs[0] + " " + inputs[1]};
        if (inputs.size() == 1 && inputs[0] != "-" && inputs[0].find(' ') == std::string::npos)
            throw CLI::ValidationError("BASE OFFSET", "an OFFSET is needed after BASE");
        const LoadedSymbols loaded = loadSymbols(context, settings->symbols);
        if (!loaded.ok) return;
        const Symbols* symbols = loaded.get();
        LoadStoreOperation operation;
        context.run(inputs, {}, [&](const Input& input) {
            std::istringstream words(input.text);
            std::string base, offset, rest;
            if (!(words >> base >> offset) || (words >> rest))
                throw Refusal("not a pair of BASE and OFFSET");
            return Outcome::of(formatHex(convert(operation, addressArgument(base, symbols), offsetArgument(offset))));
        });
    });
}

void addCdLba(CLI::App& app, Context& context) {
    auto values = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand(
        "lba", "The sector (LBA, decimal) of a byte offset in a raw image of 2352-byte sectors");
    command->add_option("OFFSET", *values, "Hexadecimal byte offsets, or - for standard input")
        ->required();
    command->footer("Example:\n  tollivan-cli lba 2ee00000    prints 334367");
    command->callback([&context, values] {
        CdLbaOperation operation;
        context.run(*values, {}, [&](const Input& input) {
            return Outcome::of(formatNumber(convert(operation, hexArgument(input.text), 0), 10));
        });
    });
}

}  // namespace

void addConversionCommands(CLI::App& app, Context& context) {
    addExeConversion(app, context, "ram2exe", "PS-X EXE file offsets of RAM addresses", "ADDRESS",
                     "Example:\n  tollivan-cli ram2exe 80010000    prints 800 (standard index f800)",
                     std::make_unique<RamToExeOperation>(), true);
    addExeConversion(app, context, "exe2ram", "RAM addresses of PS-X EXE file offsets", "OFFSET",
                     "Example:\n  tollivan-cli exe2ram 800    prints 80010000 (standard index f800)",
                     std::make_unique<ExeToRamOperation>(), false);
    addLoadStore(app, context);
    addCdLba(app, context);
}

}  // namespace tollivan::cli
