#include "search/ui/show_file_info.h"

#include <string>

#include "gui/dialogs.h"
#include "gui/statics.h"
#include "search/file_info.h"

void showFileInfo(Fl_Button* /*button*/, void* /*data*/) {
    const std::string text = search::fileInfoText(programBook());
    dialogs::message(text.c_str());
}
