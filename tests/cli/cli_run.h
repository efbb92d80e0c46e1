// Runs tollivan-cli in-process with a given standard input and keeps what it wrote.
#ifndef TOLLIVAN_TESTS_CLI_RUN_H
#define TOLLIVAN_TESTS_CLI_RUN_H

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/app.h"

namespace tollivan::testing {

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

// One command line and what it must write and return; a table of them is run
// by the parameterised test CliCaseTest.WritesResultsAndRefusals.
struct CliCase {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
};

inline void PrintTo(const CliCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << a << ' ';
}

class CliCaseTest : public ::testing::TestWithParam<CliCase> {};

}  // namespace tollivan::testing

#endif
