// --symbols FILE (repeatable), --symbols-format and --strict, which the
// commands that take or print addresses share, and what they load: names for
// the addresses a command prints, and addresses for the names it is given.
#ifndef TOLLIVAN_CLI_SYMBOL_OPTIONS_H
#define TOLLIVAN_CLI_SYMBOL_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "core/symbols/symbol_table.h"

namespace tollivan::cli {

struct SymbolOptions {
    std::vector<std::string> files;
    std::string format;  // empty: recognised from each file's text
    bool strict = false;
};

void addSymbolOptions(CLI::App& command, SymbolOptions& options);

// What a name, NAME+OFFSET or NAME-OFFSET stands for.
struct NamedAddress {
    std::uint32_t address = 0;
    const Symbol* symbol = nullptr;
    bool hasOffset = false;
};

// The symbol files of one command line.
class Symbols {
public:
    Symbols(std::vector<std::string> files, SymbolTable table) : files_(std::move(files)), table_(std::move(table)) {}

    const SymbolTable& table() const { return table_; }
    // "FILE:LINE" of a symbol.
    std::string origin(const Symbol& symbol) const;

    // NAME, NAME+OFFSET or NAME-OFFSET (OFFSET hexadecimal); Refusal for an
    // unknown name (with the nearest names) or one that names several places
    // (with each of them).
    NamedAddress resolve(std::string_view text) const;

    // "main+0x10", or nothing when no symbol contains the address.
    std::optional<std::string> nameOf(std::uint32_t address, const std::optional<AddressSpan>& loaded = {}) const;

    // One line about the functions that cannot be code of an EXE loaded at
    // `loaded`, or nothing when they all can.
    std::optional<std::string> staleWarning(const AddressSpan& loaded) const;

private:
    std::vector<std::string> files_;
    SymbolTable table_;
};

// Reads the files of `options`. nullopt with nothing to do when none is
// given; a line a reader cannot read is reported on the error stream as
// "tollivan-cli: FILE:LINE: ..." and the rest read. `ok` false (status 1 set)
// when a file cannot be read, or, with --strict, when a line could not be.
struct LoadedSymbols {
    bool ok = true;
    std::optional<Symbols> symbols;
    const Symbols* get() const { return symbols ? &*symbols : nullptr; }
};
LoadedSymbols loadSymbols(Context& context, const SymbolOptions& options);

// KEY=NAME, or KEY="NAME" when the name has blanks or '=' (a demangled C++
// name of a map: symbol="Draw(__object *, GsOT *)+0x10").
Field symbolNameField(const std::string& key, std::string name);

// Adds KEY=NAME+0xOFF to `record` when a symbol contains `address`.
void addSymbolField(Record& record, const std::string& key, std::uint32_t address, const Symbols* symbols,
                    const std::optional<AddressSpan>& loaded = {});

// The loaded part of a PS-X EXE from its header; nullopt after the failure
// was reported through the context.
std::optional<AddressSpan> exeLoadedPart(Context& context, const std::string& path);

// Writes the stale-symbols warning for the EXE at `loaded` to the error stream.
void warnIfStale(Context& context, const Symbols* symbols, const std::string& exeName, const AddressSpan& loaded);

}  // namespace tollivan::cli

#endif
