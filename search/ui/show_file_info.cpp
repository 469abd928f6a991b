/*
 * Builds the data file's information text afresh at each call and shows it as a message.
 */
#include "search/ui/show_file_info.h"

#include <string>

#include "app/dialogs.h"
#include "search/file_info.h"
#include "store/data_file.h"

void showFileInfo(Fl_Button* /*button*/, void* /*data*/) {
    const std::string text = search::fileInfoText(store::dataFileName);
    dialogs::message(text.c_str());
}
