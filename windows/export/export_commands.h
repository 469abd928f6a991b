// The commands of the export window and the menu's Export contacts....
#pragma once

#include "store/folder.h"

class Fl_Widget;

// Export contacts... of the menu: asks for the file to write (the save chooser) and shows the
// export window with it, the format taken from the name's extension (.vcf or .csv).
void exportContacts(Fl_Widget*, void*);

// Choose...: asks for another file.
void chooseExportFile();

// A format was chosen: a name that ends in the other format's extension gets this one's.
void formatChosen();

// Export: writes every friend to the file in the format chosen, closes the window and tells how
// many friends went to which file, or why none did (the window then stays).
void runExport();

// Cancel: closes the window; nothing is written.
void cancelExport();

// The book that the commands work on, opened once at start-up; it must outlive them.
void setExportBook(const store::Folder& book);
