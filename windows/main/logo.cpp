#include "windows/main/logo.h"

#include "resources/logo.xpm"

// Constructed right after the browsing stream (windows/search/browsing.cpp, the lower number)
// and destroyed before it.
Fl_Pixmap logoPixmap __attribute__((init_priority(1001))) (logo_xpm);
