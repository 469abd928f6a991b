// Running the real program and other commands from tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A child process started in a given directory; killed when the object goes away if it still
// runs.
class Process {
  public:
    Process(const std::string& directory, const std::string& executable,
            const std::vector<std::string>& args = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the process to end; returns its exit status, or nothing when it was still
    // running after `timeout` or ended by a signal.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool running();

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

struct CommandResult {
    int status = -1;
    std::string output;  // standard output
};

// Runs a shell command line and collects its standard output.
CommandResult runCommand(const std::string& commandLine);

// Quotes a string for the shell.
std::string shellQuote(const std::string& text);

}  // namespace testing_support
