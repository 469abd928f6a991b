// Both objects are defined in this one file so that they are constructed in this order, the
// stream first, and destroyed in the reverse order when the process ends.
#include "gui/statics.h"

#include "resources/logo.xpm"
#include "store/data_format.h"

store::RecordStream dataStream;
Fl_Pixmap logoPixmap(logo_xpm);

std::int64_t recordCounter = 0;

store::Folder programBook() {
    return store::Folder(store::realFileSystem(), store::programFolder);
}
