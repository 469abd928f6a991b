// The program's five windows.
#pragma once

// Builds the five windows, hidden, in the order info, report, search, insert, main, and names
// the main window to showMainWindow(), which the other windows call when they close; then the
// windows that the main window's menu opens: import, export, trash and sync.
void makeWindows();
