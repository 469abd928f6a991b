// The commands of the trash window and the menu's Trash....
#pragma once

#include "store/folder.h"

class Fl_Widget;

// Trash... of the menu: reads the trash as it is now and shows it in the trash window, newest
// entry first (what happened, when, the friend's first line). An unreadable trash is told in an
// alert instead.
void openTrashWindow(Fl_Widget*, void*);

// The selected entry's whole text below the list.
void showTrashEntry();

// Restore: adds the selected entry's friend back at the end of the address book, takes it out
// of the trash and shows the trash again.
void restoreTrashEntry();

// Empty trash: asks, then deletes the trash for good.
void emptyTheTrash();

// Close: hides the window and shows the main window.
void closeTrashWindow();

// The book that the commands work on, opened once at start-up; it must outlive them.
void setTrashBook(const store::Folder& book);
