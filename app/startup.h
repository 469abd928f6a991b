// Start-up checks of the program.
#pragma once

#include <cstddef>

inline constexpr const char* wrongDirectoryText =
    "ERROR!!! Wrong directory: the current directory must be the program directory: please read "
    "the help and the file named README.pdf for details...";

// The stack the program needs: the report run is its deepest user.
inline constexpr std::size_t neededStackBytes = 131072;

// Makes sure the main thread may grow its stack to `bytes`, raising the soft limit where it is
// lower. Returns false when the hard limit forbids it.
bool ensureStackSize(std::size_t bytes);

// Returns only when the help document opens from the current directory; otherwise tells the
// user in an alert and ends the process with status 1.
void checkWorkingDirectory();
