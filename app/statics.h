// The objects that live for the whole run of the program.
#pragma once

#include <FL/Fl_Pixmap.H>

#include "store/record_stream.h"

// The browsing stream over the data file; start-up also uses it once to probe the help document.
extern store::RecordStream dataStream;
// The banner of the main window, made from the logo compiled into the program.
extern Fl_Pixmap logoPixmap;
