// The trash's listing: what `quorvelin-cli trash` and the Trash window show.
#pragma once

#include <string>
#include <vector>

#include "store/folder.h"
#include "store/outcome.h"
#include "store/trash_format.h"

namespace store {

// What `quorvelin-cli trash` shows.
struct TrashListing {
    // Read (a missing trash is an empty one), with a note when it holds damaged bytes; or
    // failed.
    Outcome outcome;
    std::vector<TrashEntry> entries;  // newest first: entries[0] is number 1
};
TrashListing listTrash(const Folder& folder);

// The listing as text, one line per entry: its number, what happened, when, and the friend's
// first line that is not blank (control bytes shown as '?', cut at 60 bytes). "The trash is
// empty." when there is none.
std::string trashListingText(const std::vector<TrashEntry>& newestFirst);

}  // namespace store
