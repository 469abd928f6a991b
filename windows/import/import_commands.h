// The commands of the import window, and the ways into it: the main window's menu (a file
// chosen in the file chooser), files and text dropped on the main window, and files handed over
// by the quorvelin command.
#pragma once

#include "store/folder.h"

#include <string>
#include <vector>

#include "windows/import/contact_import.h"

class Fl_Widget;
class Fl_Button;
class Fl_Return_Button;

// Import contacts... of the menu: asks for a contact file, then shows what importing it would do.
void importContacts(Fl_Widget*, void*);

// Shows the import window for the sources: reads them (with a progress bar and Cancel when that
// takes a while) and tells how many friends an import would add, how many are in the book
// already, the cards or rows that cannot be read and the first friends' names. While the window
// is busy with other sources, these wait for it. A source that cannot be read is told in an
// alert.
void previewContacts(std::vector<contacts::ImportSource> sources);

// Import: imports the sources shown, with a progress bar and Cancel, and tells the result.
void startImport(Fl_Return_Button*, void*);

// Cancel: while the sources are read or imported, stops that (an import stopped writes
// nothing); otherwise closes the window.
void cancelImport(Fl_Button*, void*);

// Whether the window is reading or importing (for tests, and for what comes meanwhile).
bool importBusy();

// The book that the commands work on, opened once at start-up; it must outlive them.
void setImportBook(const store::Folder& book);
