// Runs tollivan-cli in-process with a given standard input and keeps what it wrote.
#ifndef TOLLIVAN_TESTS_CLI_RUN_H
#define TOLLIVAN_TESTS_CLI_RUN_H

#include <sstream>
#include <string>
#include <vector>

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

}  // namespace tollivan::testing

#endif
