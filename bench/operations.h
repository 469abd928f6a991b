// The program's own operations on the data file of the current directory, run without windows
// through the same functions the windows call. Each prints a short line that tells what it
// did, for checking against the peers' output, and returns the process's exit status.
#pragma once

namespace bench {

// The data file information (length, number of friends, average).
int printStatistics();

// GO! with "make a report" on: the report of every friend that contains `query`. Prints the
// number of friends in it and its length.
int printReport(const char* query);
// GO! with "make a report" off, then Next until the end of the file: every step of a browsing
// pass. Prints the number of friends shown and of records read.
int browse(const char* query);

// Delete on the friend with this number, as the search window's Delete does.
int removeFriend(long long number);
// Update of the friend with this number to `text`, as the search window's Update does.
int updateFriend(long long number, const char* text);
// Delete (with `text` null) or Update to `text` of the friend with this number, as the search
// window makes them while it shows the friend: a browsing pass reads up to the friend first
// (not timed), then the change gets the place where it was read. Prints "changed" or
// "unchanged" and the seconds from the start of the change to its end (the Yes key to the
// finished file).
int changeShownFriend(long long number, const char* text);
// OK in the insert window with `text` in its field.
int appendFriend(const char* text);

}  // namespace bench
