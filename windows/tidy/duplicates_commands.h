// The commands of the duplicates window and the menu's Find duplicates... and Birthdays
// ahead....
#pragma once

#include "store/folder.h"

class Fl_Widget;

// Find duplicates...: reads the book and shows its first group of friends that are probably one
// person, or says that there is none (or why the book could not be read).
void openDuplicatesWindow(Fl_Widget*, void*);

// Merge: makes one friend of the group shown (tidy/merge.h), then shows the next group. It
// merges only the texts shown: when the book changed since, it says so and reads it again.
void mergeShownDuplicates();

// Skip: the next group, leaving this one as it is.
void skipShownDuplicates();

// Close: hides the window and shows the main window.
void closeDuplicatesWindow();

// Birthdays ahead...: the birthdays and anniversaries of the next 30 days in the report window.
void showBirthdaysAhead(Fl_Widget*, void*);

// The book that the commands work on, opened once at start-up; it must outlive them.
void setTidyBook(const store::Folder& book);
