// quorvelin-cli: see cli/cli.h.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    struct sigaction stop {};
    stop.sa_handler = cli::stopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const cli::Environment environment{home != nullptr ? home : "",
                                       dataHome != nullptr ? dataHome : ""};
    return cli::run(args, cli::Io{std::cin, std::cout, std::cerr}, environment);
}
