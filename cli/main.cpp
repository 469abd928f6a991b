// quorvelin-cli: see cli/cli.h.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/terminal_text.h"

namespace {

// While it lives, `stream` shows what is written to it escaped when `fd` is a terminal
// (cli/terminal_text.h), and as it is anywhere else.
class ShownSafely {
  public:
    ShownSafely(std::ostream& stream, int fd) : stream_(stream), original_(stream.rdbuf()) {
        if (::isatty(fd) == 1) {
            safe_.emplace(original_);
            stream_.rdbuf(&*safe_);
        }
    }
    // The stream gets its own buffer back first; the escaping one then hands on what it holds.
    ~ShownSafely() { stream_.rdbuf(original_); }
    ShownSafely(const ShownSafely&) = delete;
    ShownSafely& operator=(const ShownSafely&) = delete;

  private:
    std::ostream& stream_;
    std::streambuf* original_;
    std::optional<cli::TerminalSafeBuffer> safe_;
};

}  // namespace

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
    const ShownSafely out(std::cout, STDOUT_FILENO);
    const ShownSafely err(std::cerr, STDERR_FILENO);
    return cli::run(args, cli::Io{std::cin, std::cout, std::cerr}, environment);
}
