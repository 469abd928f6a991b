// The banner of the main window, made from the logo compiled into the program.
#pragma once

#include <FL/Fl_Pixmap.H>

extern Fl_Pixmap logoPixmap;
