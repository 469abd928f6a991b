// Undo: takes back the last change of the address book.
#pragma once

#include "store/folder.h"

// Undo of the menu and Ctrl+Z in the main window: takes back the last change made to the book
// (an added, deleted or changed friend, an import, a restore) and tells what it took back, or
// that there is nothing to take back.
void undoLastChange();

// The book that the commands work on, opened once at start-up; it must outlive them.
void setUndoBook(const store::Folder& book);
