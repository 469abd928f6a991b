// Sync now: the book brought in step with its vdir by `quorvelin-cli sync`, run as a child
// process in the background while the windows stay usable; the sync window shows what it says.
#pragma once

#include <string>

class Fl_Widget;

// Whether the book's folder holds the sync's configuration (store::syncConfigName), so that
// the menu offers Sync now.
bool syncConfigured();

// The quorvelin-cli that the sync runs (gui::cliProgram()).
std::string syncProgram();

// Sync now of the menu: starts `quorvelin-cli --dir <the book's folder> sync` and shows its
// lines in the sync window with a busy bar; when it ends, tells whether it was done (exit status
// 0) or failed, with the lines that say why. While a sync runs, it only brings its window up.
void syncNow(Fl_Widget*, void*);

// Whether a sync runs now.
bool syncRunning();

// Close: hides the sync window (only once the sync has ended) and shows the main window.
void closeSyncWindow();
