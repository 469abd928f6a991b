// The program's own operations on the data file of the current directory, run without windows
// through the same functions the windows call. Each prints a short line that tells what it
// did, for checking against the peers' output, and returns the process's exit status.
#pragma once

namespace bench {

// The data file information (length, number of friends, average).
int printStatistics();

}  // namespace bench
