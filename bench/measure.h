// Timing a command as a child process: wall-clock time from its start to its end, and its peak
// resident memory as the kernel counted it.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Measurement {
    double seconds = 0;
    // The largest peak resident set of the commands run, in KiB. The kernel never gives less
    // than the size of the process that started the command (the child is a copy of it until
    // it runs its program), which is why the tool that measures is small and has no shared
    // libraries: its floor of about 1.5 MiB lies below what the commands themselves use.
    long peakKb = 0;
    int status = 0;  // the exit status of the last command run; -1 when it could not run or
                     // ended by a signal
};

struct RunOptions {
    std::string directory;   // where the commands run; empty for the current directory
    std::string outputPath;  // where their standard output goes; empty to keep it
};

// Runs the commands one after the other, each when the one before it ended with status 0, as
// the shell's && does. The time runs from the start of the first to the end of the last.
Measurement measureCommands(const std::vector<std::vector<std::string>>& commands,
                            const RunOptions& options);

// The wall clock, in seconds from an arbitrary start.
double now();

}  // namespace bench
