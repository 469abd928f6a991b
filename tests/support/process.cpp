/*
 * Starts programs directly with fork and execv and follows them by polling, or runs shell lines
 * through popen and gathers their output. A Process records in reaped_ that its exit status was
 * collected; waitExit sets it, and running() and the destructor go by it.
 */
#include "tests/support/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace testing_support {

Process::Process(const std::string& directory, const std::string& executable,
                 const std::vector<std::string>& args) {
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (auto& arg : argv) {
        // Points into argv's strings, so argv must not change before execv.
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        if (chdir(directory.c_str()) != 0) {
            // _exit, unlike exit, does not flush stdio buffers copied from the parent. 127 also
            // reports a failed execv.
            _exit(127);
        }
        execv(executable.c_str(), pointers.data());
        _exit(127);
    }
}

Process::~Process() {
    // Once reaped, the pid may belong to another process and must not be signalled.
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
}

std::optional<int> Process::waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
        // Polled before the deadline is checked, so a timeout of 0 still looks once.
        pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status_)) {
        return WEXITSTATUS(status_);
    }
    return std::nullopt;
}

bool Process::running() {
    if (reaped_) {
        return false;
    }
    // An end by signal also yields no status, so reaped_ decides.
    return !waitExit(std::chrono::milliseconds(0)).has_value() && !reaped_;
}

CommandResult runCommand(const std::string& commandLine) {
    CommandResult result;
    // Tests drive xdotool and the like through the shell on purpose.
    FILE* pipe = popen(commandLine.c_str(), "r");  // NOLINT(cert-env33-c)
    if (pipe == nullptr) {
        return result;
    }
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.output.append(chunk, n);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace testing_support
