// The commands of the insert window and the main window's New.
#pragma once

#include "store/folder.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>

// New: empties the text field and shows the insert window.
void openInsertWindow(Fl_Button*, void*);
// Cancel: hides the insert window and writes nothing; the text stays until the next New.
void cancelInsert(Fl_Button*, void*);
// OK: hides the insert window, shows the main window and appends the text as a new friend.
// An empty text writes nothing. When the text cannot be stored the insert window comes back
// with the text in it, and an alert tells why.
void appendRecord(Fl_Return_Button*, void*);

// The book that the commands work on, opened once at start-up; it must outlive them.
void setInsertBook(const store::Folder& book);
