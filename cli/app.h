// tollivan-cli as a function: arguments and streams in, exit status out, so
// that the tests run it in-process exactly as main() does.
#ifndef TOLLIVAN_CLI_APP_H
#define TOLLIVAN_CLI_APP_H

#include <iosfwd>
#include <string>
#include <vector>

namespace tollivan::cli {

// `args` without the program name.
int runCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err);

}  // namespace tollivan::cli

#endif
