// Both objects are defined in this one file so that they are constructed in this order, the
// stream first, and destroyed in the reverse order when the process ends.
#include "app/statics.h"

#include "resources/logo.xpm"

store::RecordStream dataStream;
Fl_Pixmap logoPixmap(logo_xpm);

std::int64_t recordCounter = 0;
