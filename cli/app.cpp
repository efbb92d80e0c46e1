#include "cli/app.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/numbers.h"
#include "tollivan_commit.h"

namespace tollivan::cli {

namespace {

constexpr const char* description =
    "Tollivan: addresses of PlayStation programs between RAM, PS-X EXE files, "
    "load/store instructions and CD images.\n"
    "Values are hexadecimal (80010000, 0x80010000, $80010000, 80010000h); a single - "
    "reads them from standard input, one per line of at most 4096 bytes. A negative value "
    "is a value even when it starts with a letter (ldst 80010000 -c).\n"
    "Plain output has one line per input, except for refs and header, which write a line "
    "per place found (none when nothing is) and a line per finding and map row; in tsv "
    "and json every record carries its input. JSON writes each byte that is not UTF-8 "
    "as U+FFFD.";

void addGlobalOptions(CLI::App& app, Context& context) {
    app.add_option_function<std::string>(
           "--format",
           [&context](const std::string& name) {
               context.format = name == "tsv" ? Format::tsv : name == "json" ? Format::json : Format::plain;
           },
           "Output: plain (one line per input; refs and header may write more), tsv (with a header "
           "line) or json (JSON Lines, U+FFFD for a byte that is not UTF-8)")
        ->check(CLI::IsMember({"plain", "tsv", "json"}))
        ->type_name("plain|tsv|json");
    app.add_option("--user-index", context.userIndexPath,
                   "The user index file (default: user.ind in the current directory)")
        ->type_name("FILE");
}

// CLI11 reads "-10" as a value but "-c" or "-a000" as an option. A negative
// number is a value wherever it stands (ldst 80010000 -c): such an argument is
// marked before parsing, which CLI11 never takes for an option, and the mark
// is taken off again in the results of every option and in CLI11's messages.
constexpr char valueMark = '\x1f';

void shortNames(CLI::App& app, std::string& names) {
    for (const CLI::Option* option : app.get_options())
        for (const std::string& name : option->get_snames()) names += name;
    for (CLI::App* command : app.get_subcommands({})) shortNames(*command, names);
}

bool isNegativeNumber(const std::string& arg, const std::string& optionLetters) {
    return arg.size() >= 2 && arg[0] == '-' && optionLetters.find(arg[1]) == std::string::npos &&
           readHexNumber(std::string_view(arg).substr(1));
}

std::string unmarked(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), valueMark), text.end());
    return text;
}

void unmarkResults(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) {
        if (option->get_type_size_max() > 0)
            option->transform(CLI::Validator(
                [](std::string& text) {
                    if (!text.empty() && text.front() == valueMark) text.erase(0, 1);
                    return std::string();
                },
                "", ""));
    }
    for (CLI::App* command : app.get_subcommands({})) unmarkResults(*command);
}

// The word where a command was expected ("tollivan-cli bogus"), for which
// CLI11 says only that a command is required.
std::optional<std::string> unknownCommand(const CLI::App& app) {
    if (!app.get_subcommands().empty()) return std::nullopt;
    for (const std::string& arg : app.remaining())
        if (!arg.empty() && arg.front() != '-') return unmarked(arg);
    return std::nullopt;
}

bool standardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err) {
    Context context(in, out, err);
    context.errIsTerminal = &err == &std::cerr && standardErrorIsTerminal();
    CLI::App app(description, "tollivan-cli");
    // The first line is the version alone (help2man titles the manual page with it).
    const std::string commit = TOLLIVAN_COMMIT;
    app.set_version_flag("--version", std::string("tollivan-cli ") + TOLLIVAN_VERSION +
                                          (commit.empty() ? "" : "\ncommit " + commit));
    app.require_subcommand(1, 1);
    app.fallthrough();
    // GNU-style options everywhere: on Windows CLI11 would also read "/name" as
    // an option, and so take a path such as /work/main.exe for one.
    app.allow_windows_style_options(false);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "tollivan-cli: " + unmarked(e.what()) + "\nRun with --help for more information.\n";
    });
    addGlobalOptions(app, context);
    addConversionCommands(app, context);
    addIndexCommands(app, context);
    addDiscCommands(app, context);
    addMipsCommands(app, context);
    addImageCommands(app, context);
    addSymbolCommands(app, context);
    addCheatCommands(app, context);
    addCompletionCommands(app, context);
    // Each group of subcommands (cli/*_commands.cpp) is added here, in the
    // order --help lists them.
    unmarkResults(app);

    try {
        std::string optionLetters;
        shortNames(app, optionLetters);
        std::vector<std::string> reversed;
        for (auto arg = args.rbegin(); arg != args.rend(); ++arg)
            reversed.push_back(isNegativeNumber(*arg, optionLetters) ? valueMark + *arg : *arg);
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        const std::optional<std::string> unknown = e.get_exit_code() != 0 ? unknownCommand(app) : std::nullopt;
        const int code = unknown ? app.exit(CLI::ValidationError(*unknown, "not a command"), out, err)
                                 : app.exit(e, out, err);
        return code == 0 ? exitOk : exitUsage;
    } catch (const std::exception& e) {
        context.fail(std::string("internal error: ") + e.what());
    }
    out.flush();
    if (!out) context.fail("cannot write the output");
    return context.status;
}

}  // namespace tollivan::cli
