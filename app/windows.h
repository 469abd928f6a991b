// The program's windows.
#pragma once

#include "store/folder.h"

// Builds the five windows, hidden, in the order info, report, search, insert, main, and names
// the main window to showMainWindow(), which the other windows call when they close; then the
// windows that the main window's menu opens: import, export, trash and sync.
void makeWindows();

// Hands the book, opened once at start-up, to every window that reads or changes it. It must
// outlive the windows' commands.
void handBookToWindows(const store::Folder& book);
