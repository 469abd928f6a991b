/*
 * Shows search::fileInfoText() of the data file in a message box; the relative name resolves
 * against the current directory.
 */
#include "app/show_file_info.h"

#include <string>

#include "app/dialogs.h"
#include "search/file_info.h"

namespace {

const char* const dataFileName = "Quorvelin.dat";

}  // namespace

void showFileInfo(Fl_Button* /*button*/, void* /*data*/) {
    const std::string text = search::fileInfoText(dataFileName);
    dialogs::message(text.c_str());
}
