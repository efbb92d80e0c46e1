#include "cli/index_source.h"

#include <CLI/CLI.hpp>

#include "cli/option_checks.h"
#include "cli/user_index.h"
#include "core/numbers/error.h"
#include "core/index/exe_index.h"
#include "core/index/index_list.h"

namespace tollivan::cli {

void addIndexSourceOptions(CLI::App& command, IndexSource& source) {
    auto* value = command.add_option("--index", source.value, "The index: the RAM address of the file's byte 0 (default f800)")
                      ->check(hexNumber)
                      ->type_name("VALUE");
    auto* exe = command.add_option("--exe", source.exePath, "Take the index from this PS-X EXE's header")
                    ->check(nonEmpty)
                    ->type_name("FILE");
    auto* entry = command.add_option("--entry", source.entryName,
                                     "Take the index of the entry of that name in the user index file")
                      ->check(nonEmpty)
                      ->type_name("NAME");
    value->excludes(exe)->excludes(entry);
    exe->excludes(entry);
}

std::optional<std::uint32_t> exeIndex(Context& context, const std::string& path) {
    PsxExeFile file;
    file.path = path;
    IndexList list;
    error globalError;
    try {
        return file.loadIndex(list, globalError);
    } catch (const error& record) {
        context.fail(path + ": " + reportedMessage(record));
        return std::nullopt;
    }
}

std::optional<std::uint32_t> resolveIndex(Context& context, const IndexSource& source) {
    if (!source.value.empty()) return readHexNumber(source.value);
    if (!source.exePath.empty()) return exeIndex(context, source.exePath);
    if (!source.entryName.empty()) {
        IndexList list;
        if (!readUserIndex(context, list)) return std::nullopt;
        for (const IndexEntry& entry : list.entries())
            if (entry.name == source.entryName) return entry.value;
        context.fail("no entry named \"" + source.entryName + "\" in " + context.userIndexPath);
        return std::nullopt;
    }
    return standardIndexValue;
}

}  // namespace tollivan::cli
