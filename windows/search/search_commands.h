// The commands of the search window. Each works on the window's widgets and on its browsing
// state, and is called from the window's buttons.
#pragma once

#include "store/folder.h"
#include "windows/search/browsing.h"

// The window's browsing state: the stream dataStream and the number recordCounter.
const Browsing& searchBrowsing();

// The book that the window browses and changes, opened once at start-up; it must outlive every
// command of the window.
void setSearchBook(const store::Folder& book);

// Query mode to browsing mode: the query area becomes inactive, the results area active, and
// dataStream is opened on the data file (left failed, without a word, when it cannot be).
void startBrowsing();

// Ends a browsing pass: closes the browsing stream, returns the window to query mode with an empty
// result, hides it and shows the main window. The query and the two toggles stay as they are.
void stopBrowsing();

// One step of a browsing pass (Next): shows the next friend that contains the query. At the end
// of the file it says " End of file!" and ends the pass; a read error is told and ends it too.
void searchNext();

// GO!: starts a browsing pass at the first friend that contains the query, or, with "make a
// report" on, gathers every such friend into the report window.
void runQuery();

// Delete: asks, then removes the friend on display from the data file and ends the pass. A
// failed removal is told (by the data file's code) and the pass ends all the same.
void deleteCurrentFriend();

// Update: asks, then replaces the friend on display by the edited text, which moves to the end
// of the data file, and ends the pass. An emptied text removes the friend.
void updateCurrentFriend();
