/*
 * Runs commands one at a time as child processes and measures them together: one span of time for
 * all, and the largest peak memory of any. Each is spawned with the optional directory and output
 * file applied in the child, then waited for with wait4, which also returns that child's own
 * resource usage.
 */
#include "bench/measure.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <ctime>

extern char** environ;

namespace bench {

double now() {
    // The monotonic clock does not jump when the system time is set, so differences stay valid.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

namespace {

// Starts one command; returns its process id, or -1.
pid_t start(const std::vector<std::string>& command, const RunOptions& options) {
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) {
        // The pointers refer to the strings in `command`, which must live until the spawn returns.
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so a relative output path is resolved inside this
    // directory.
    if (!options.directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    }
    if (!options.outputPath.empty()) {
        // Appending lets each command's output follow that of the one before.
        posix_spawn_file_actions_addopen(&actions, 1, options.outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

}  // namespace

Measurement measureCommands(const std::vector<std::vector<std::string>>& commands,
                            const RunOptions& options) {
    Measurement result;
    const double begin = now();
    for (const std::vector<std::string>& command : commands) {
        const pid_t pid = start(command, options);
        if (pid < 0) {
            result.status = -1;
            break;
        }
        int status = 0;
        rusage usage{};
        pid_t waited = 0;
        do {
            // A signal can interrupt the wait while the child still runs, so it is repeated.
            waited = wait4(pid, &status, 0, &usage);
        } while (waited < 0 && errno == EINTR);
        if (waited != pid) {
            result.status = -1;
            break;
        }
        if (usage.ru_maxrss > result.peakKb) {
            result.peakKb = usage.ru_maxrss;
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (result.status != 0) {
            break;
        }
    }
    result.seconds = now() - begin;
    return result;
}

}  // namespace bench
