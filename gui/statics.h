// The objects that live for the whole run of the program.
#pragma once

#include <FL/Fl_Pixmap.H>

#include <cstdint>

#include "store/folder.h"
#include "store/record_stream.h"

// The browsing stream over the data file; start-up also uses it once to probe the help document.
extern store::RecordStream dataStream;
// The banner of the main window, made from the logo compiled into the program.
extern Fl_Pixmap logoPixmap;
// The number of the record on display during a browsing pass, counted from 1 by the reading
// rule; 0 at start-up. Delete and Update remove the record with this number.
extern std::int64_t recordCounter;

// The book of the window program: the current directory, its program directory, opened afresh
// for each command, so that every file is named relative to it as the program starts there.
store::Folder programBook();
