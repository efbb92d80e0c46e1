// Shell completions of tollivan-cli, written from its own command tree (the
// commands, options and arguments that CLI11 parses), so that they name
// exactly what --help names.
#ifndef TOLLIVAN_CLI_COMPLETIONS_H
#define TOLLIVAN_CLI_COMPLETIONS_H

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tollivan::cli {

// What an option's value or an argument is, for completing it. An argument
// or value named IMAGE, IN, ORIGINAL or PATCHED is a disc image; FILE, a
// name ending in FILE, DUMP, PATCH or a name with an extension (OUT.ppf) is
// a file; DIR a folder; a type name listing its words (plain|tsv|json) or an
// option checked against a set gives those words.
struct CompletionValue {
    enum class Kind { none, words, file, image, dir } kind = Kind::none;
    std::vector<std::string> words;
};

struct CompletionOption {
    std::vector<std::string> names;  // --format, -c
    bool takesValue = false;
    CompletionValue value;
};

struct CompletionCommand {
    std::string path;                      // "" for the program, "image ls"
    std::vector<std::string> subcommands;  // in the order --help lists them
    std::vector<CompletionOption> options; // its own and those of the commands above it
    std::vector<CompletionValue> arguments;
    bool lastArgumentRepeats = false;
};

// The disc images an image argument completes to.
extern const char* const imageExtensions[5];

std::vector<CompletionCommand> completionTable(const CLI::App& program);

std::string bashCompletion(const std::vector<CompletionCommand>& table);
std::string zshCompletion(const std::vector<CompletionCommand>& table);
std::string fishCompletion(const std::vector<CompletionCommand>& table);

}  // namespace tollivan::cli

#endif
