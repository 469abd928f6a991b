// Files handed to the running program by the quorvelin command (`quorvelin FILE...`, which the
// file manager runs for a vCard through the desktop entry). The program's own command line goes
// whole to FLTK, so the command leaves each request as a file in the folder Quorvelin.open of
// the program directory: the absolute paths of the files to open, each closed by a NUL byte.
// It writes the request under a name that starts with '.', then renames it to one that does
// not. The copy of the program that holds the folder's lock (an flock on the folder) watches
// it and shows each request in the import window; when none holds it, the command starts the
// program, which finds the request there at its start.
//
// Only the user can leave a request: the folder is theirs alone (mode 0700), and a request
// that is not a regular file of the user's own is deleted unread. Only the paths of regular
// files that the user may read are opened.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The folder of the requests, in the program directory; the quorvelin command names it too.
inline constexpr const char* openRequestsFolder = "Quorvelin.open";

// The requests in the folder open at `dir` (oldest name first), each read and deleted: the paths
// of each, those that are not absolute paths of regular files the user may read left out. A
// request left with no path is none.
std::vector<std::vector<std::string>> takeOpenRequests(int dir);

// Makes the folder in the current directory when it is missing (mode 0700), takes its lock,
// hands each request in it to `open`, and watches it for the requests to come (the event loop
// calls `open` for each). False, and nothing watched, when the folder cannot be made or another
// running copy holds the lock.
bool listenForOpenRequests(std::function<void(const std::vector<std::string>& paths)> open);
