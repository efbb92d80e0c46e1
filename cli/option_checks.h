// Checks of option values that the subcommands share, for CLI11's ->check().
#ifndef TOLLIVAN_CLI_OPTION_CHECKS_H
#define TOLLIVAN_CLI_OPTION_CHECKS_H

#include <CLI/CLI.hpp>

#include "cli/numbers.h"

namespace tollivan::cli {

// A value that readHexNumber takes.
inline const CLI::Validator hexNumber(
    [](std::string& text) -> std::string {
        return readHexNumber(text) ? std::string()
                                   : "\"" + text + "\" is not a hexadecimal number of 1 to 8 digits";
    },
    "HEX", "hexadecimal number");

// A value that readInteger takes.
inline const CLI::Validator integerNumber(
    [](std::string& text) -> std::string {
        return readInteger(text) ? std::string() : "\"" + text + "\" is not a 32-bit integer";
    },
    "INTEGER", "integer");

// A file or entry name: an empty one would quietly stand for no option at all.
inline const CLI::Validator nonEmpty(
    [](std::string& text) -> std::string { return text.empty() ? "the value is empty" : std::string(); }, "", "");

}  // namespace tollivan::cli

#endif
