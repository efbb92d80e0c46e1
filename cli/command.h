// The frame every subcommand runs in: where its inputs come from, how its
// results and refusals are written, and the exit status they add up to.
#ifndef TOLLIVAN_CLI_COMMAND_H
#define TOLLIVAN_CLI_COMMAND_H

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/record.h"

namespace CLI {
class App;
}

namespace tollivan::cli {

enum class Format { plain, tsv, json };

enum ExitStatus : int { exitOk = 0, exitRefused = 1, exitUsage = 2 };

// One value to work on: a command-line argument (line 0) or a line of
// standard input (its number, counting from 1).
struct Input {
    std::string text;
    std::size_t line = 0;
};

using Handler = std::function<Outcome(const Input& input)>;

// Settings shared by all subcommands and the streams they use.
struct Context {
    Context(std::istream& in, std::ostream& out, std::ostream& err);

    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    Format format = Format::plain;
    std::string userIndexPath = "user.ind";
    int status = exitOk;
    // Whether `err` is the standard error of a terminal: progress lines go
    // there only then.
    bool errIsTerminal = false;

    // Runs `handler` for each input: each element of `inputs`, or, when it is
    // the single element "-", each line of `in` (blank lines and lines starting
    // with '#' are skipped and counted). `columns` names the fields of a
    // record for the tsv header; empty for commands with a single result,
    // whose columns are input, result and message. A Refusal or a
    // tollivan::error from the handler refuses that input only.
    void run(const std::vector<std::string>& inputs, const std::vector<std::string>& columns,
             const Handler& handler);

    // Records that answer no input (a listing): in tsv and JSON without the
    // input and message columns. A listing written a batch at a time gives
    // `header` false after its first batch.
    void list(const std::vector<std::string>& columns, const std::vector<Record>& records, bool header = true);

    // A failure that is not about one input ("cannot read FILE: ..."):
    // written to `err` as "tollivan-cli: TEXT", status 1.
    void fail(const std::string& text);

    // Raises the exit status to `value` when it is higher.
    void raiseStatus(int value);
};

// Each group of subcommands adds itself to the program.
void addConversionCommands(CLI::App& app, Context& context);
void addIndexCommands(CLI::App& app, Context& context);
void addDiscCommands(CLI::App& app, Context& context);
void addMipsCommands(CLI::App& app, Context& context);
void addImageCommands(CLI::App& app, Context& context);
void addSymbolCommands(CLI::App& app, Context& context);
void addCheatCommands(CLI::App& app, Context& context);
void addCompletionCommands(CLI::App& app, Context& context);

}  // namespace tollivan::cli

#endif
