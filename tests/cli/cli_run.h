// Runs tollivan-cli in-process with a given standard input and keeps what it wrote.
#ifndef TOLLIVAN_TESTS_CLI_RUN_H
#define TOLLIVAN_TESTS_CLI_RUN_H

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/app.h"

namespace tollivan::testing {

// A number as the program writes an address or a byte position: "0x1f800".
inline std::string hex(std::uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline CliRun runCli(const std::vector<std::string>& args, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    CliRun run;
    run.status = cli::runCli(args, in, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// One command line, with what it reads on standard input, and what it must
// write and return; a table of them is run by the parameterised test
// CliCaseTest.WritesResultsAndRefusals.
struct CliCase {
    CliCase(std::vector<std::string> arguments, std::string output, std::string errors, int exitStatus,
            std::string input = {})
        : args(std::move(arguments)), out(std::move(output)), err(std::move(errors)), status(exitStatus),
          in(std::move(input)) {}

    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
    std::string in;
};

inline void PrintTo(const CliCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << a << ' ';
}

class CliCaseTest : public ::testing::TestWithParam<CliCase> {};

}  // namespace tollivan::testing

#endif
