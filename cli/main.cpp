// tollivan-cli: the command-line front end.
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return tollivan::cli::runCli(args, std::cin, std::cout, std::cerr);
}
