// Where ram2exe and exe2ram take their index from: the standard one, a value,
// a PS-X EXE's header or an entry of the user index file.
#ifndef TOLLIVAN_CLI_INDEX_SOURCE_H
#define TOLLIVAN_CLI_INDEX_SOURCE_H

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command.h"

namespace tollivan::cli {

struct IndexSource {
    std::string value;      // --index
    std::string exePath;    // --exe
    std::string entryName;  // --entry
};

void addIndexSourceOptions(CLI::App& command, IndexSource& source);

// The index of the PS-X EXE at `path`, by the dialog's "Get index"; nullopt
// after its refusal was reported through the context.
std::optional<std::uint32_t> exeIndex(Context& context, const std::string& path);

// The index chosen; nullopt after a failure reported through the context
// (a PS-X EXE that the dialog's "Get index" refuses, a missing entry).
std::optional<std::uint32_t> resolveIndex(Context& context, const IndexSource& source);

}  // namespace tollivan::cli

#endif
