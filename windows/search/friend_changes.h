// Removing and replacing the friend on display in the search window.
#pragma once

#include <string_view>

#include "store/folder.h"
#include "windows/search/browsing.h"

// Removes the record on display in `browsing` (its number) from the data file of `book`. When
// that fails, or the change was made but could not be tidied up, an alert tells the user why.
// Returns true when the data file was changed. The data file must not be open in the browsing
// stream; the number counts in the file that the stream read last, and when another running copy
// has put a new file in its place since, nothing is removed and the alert says so.
bool removeCurrentRecord(const store::Folder& book, const Browsing& browsing);

// Replaces the record on display in `browsing` by `text`, which becomes the last record, in one
// rewrite: on failure the data file keeps its previous contents, and an alert tells why. An
// empty text only removes the record. Returns true when the data file was changed. The number
// counts in the file that the browsing stream read last, as for removeCurrentRecord.
bool replaceCurrentRecord(const store::Folder& book, const Browsing& browsing,
                          std::string_view text);
