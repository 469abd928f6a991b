// Removing and replacing the friend on display in the search window.
#pragma once

#include <string_view>

// Removes record number `recordCounter` from the data file. When that fails, or the change was
// made but could not be tidied up, an alert tells the user why. Returns true when the data file
// was changed. The data file must not be open in `dataStream`; the number counts in the file
// that `dataStream` read last, and when another running copy has put a new file in its place
// since, nothing is removed and the alert says so.
bool removeCurrentRecord();

// Replaces record number `recordCounter` by `text`, which becomes the last record, in one
// rewrite: on failure the data file keeps its previous contents, and an alert tells why. An
// empty text only removes the record. Returns true when the data file was changed. The number
// counts in the file that `dataStream` read last, as for removeCurrentRecord.
bool replaceCurrentRecord(std::string_view text);
