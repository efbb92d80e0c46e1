// completions: the shell completions of tollivan-cli, written from the
// program's own command tree (cli/completions.h).
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/completions.h"

namespace tollivan::cli {

void addCompletionCommands(CLI::App& app, Context& context) {
    auto shell = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand("completions", "The shell completions of tollivan-cli, to standard output");
    command->add_option("SHELL", *shell, "The shell")->required()->check(CLI::IsMember({"bash", "zsh", "fish"}))
        ->type_name("bash|zsh|fish");
    command->footer(
        "The Debian package installs them where the shells look. Elsewhere, for example:\n"
        "  tollivan-cli completions bash > ~/.local/share/bash-completion/completions/tollivan-cli\n"
        "  tollivan-cli completions zsh > ~/.zfunc/_tollivan-cli      (with fpath+=~/.zfunc before compinit)\n"
        "  tollivan-cli completions fish > ~/.config/fish/completions/tollivan-cli.fish");
    command->callback([&context, &app, shell] {
        const std::vector<CompletionCommand> table = completionTable(app);
        context.out << (*shell == "bash" ? bashCompletion(table) : *shell == "zsh" ? zshCompletion(table) : fishCompletion(table));
    });
}

}  // namespace tollivan::cli
