// Undo: the newest change to the book taken back, whoever made it (the windows, quorvelin-cli, a
// sync run). The identity file tells every change and what it did to each friend
// (store/identities.h), the trash holds the texts a change took out (store/trash.h):
//  * a friend the change added leaves the book again (its text goes to the trash);
//  * a friend the change deleted comes back, with its identity, and leaves the trash;
//  * a friend the change changed gets its old text back, keeping its identity.
// An import, a merge or a sync run is taken back as a whole. A friend that changed again since
// (or whose old text is no longer in the trash) is not touched, and Undo says so and changes
// nothing. Each undo is one change of the book (store/book_change.h), and the next Undo takes back
// the change before.
#pragma once

#include <string>

#include "store/folder.h"
#include "store/outcome.h"

namespace store {

struct Undone {
    Outcome outcome;  // done, nothing to do (no change left to take back), or failed
    // What was taken back, or why nothing was, for a person: "the Delete of Ann Smith".
    std::string said;
};

Undone undoLastChange(const Folder& folder);

}  // namespace store
