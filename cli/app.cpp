#include "cli/app.h"

#include <exception>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/command.h"

namespace tollivan::cli {

namespace {

constexpr const char* description =
    "Tollivan: addresses of PlayStation programs between RAM, PS-X EXE files, "
    "load/store instructions and CD images.\n"
    "Values are hexadecimal (80010000, 0x80010000, $80010000, 80010000h); a single - "
    "reads them from standard input, one per line.";

void addGlobalOptions(CLI::App& app, Context& context) {
    app.add_option_function<std::string>(
           "--format",
           [&context](const std::string& name) {
               context.format = name == "tsv" ? Format::tsv : name == "json" ? Format::json : Format::plain;
           },
           "Output: plain (one line per input), tsv (with a header line) or json (JSON Lines)")
        ->check(CLI::IsMember({"plain", "tsv", "json"}));
    app.add_option("--user-index", context.userIndexPath,
                   "The user index file (default: user.ind in the current directory)")
        ->type_name("FILE");
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err) {
    Context context(in, out, err);
    CLI::App app(description, "tollivan-cli");
    app.set_version_flag("--version", std::string("tollivan-cli ") + TOLLIVAN_VERSION);
    app.require_subcommand(1, 1);
    app.fallthrough();
    // GNU-style options everywhere: on Windows CLI11 would also read "/name" as
    // an option, and so take a path such as /work/main.exe for one.
    app.allow_windows_style_options(false);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("tollivan-cli: ") + e.what() + "\nRun with --help for more information.\n";
    });
    addGlobalOptions(app, context);
    addConversionCommands(app, context);
    addIndexCommands(app, context);
    addDiscCommands(app, context);
    addMipsCommands(app, context);
    // Each group of subcommands (cli/*_commands.cpp) is added here, in the
    // order --help lists them.

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, out, err);
        return code == 0 ? exitOk : exitUsage;
    } catch (const std::exception& e) {
        context.fail(std::string("internal error: ") + e.what());
    }
    out.flush();
    if (!out) context.fail("cannot write the output");
    return context.status;
}

}  // namespace tollivan::cli
