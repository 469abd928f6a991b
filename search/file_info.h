// The data file statistics: its length, the number of friends in it and the average number of
// bytes a friend takes, as the four lines of text that File Info shows.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string>

#include "store/folder.h"

namespace search {

// The length of the file in bytes, from a seek to its end; 0 when it cannot be opened (missing,
// unreadable) or is no regular file (a directory, a pipe, a device). `path` is taken from the
// open folder `dir` (AT_FDCWD: the current directory).
std::uint64_t dataFileLength(const char* path, int dir = AT_FDCWD);

// The number of records in the file, by the reading rule that every reader uses: empty records
// are passed over, long records count once, and bytes after the last '|' without a '|' of
// their own are no record. 0 when the file cannot be opened. A read error ends the count there.
std::uint64_t countRecords(const char* path, int dir = AT_FDCWD);

// The statistics text for a file of `length` bytes holding `records` records: four lines, the
// last without a line feed. The average is the length divided by the count, the quotient cut;
// it is "0" when there are no records.
std::string fileInfoText(std::uint64_t length, std::uint64_t records);

// The statistics text of the file at `path`, measured and counted afresh.
std::string fileInfoText(const char* path);
// The statistics text of the data file of the book in `folder`.
std::string fileInfoText(const store::Folder& folder);

}  // namespace search
