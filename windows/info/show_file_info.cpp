#include "windows/info/show_file_info.h"

#include <string>

#include "gui/dialogs.h"
#include "search/file_info.h"

namespace {

// The book, opened once at start-up.
const store::Folder* windowBook = nullptr;

}  // namespace

void setFileInfoBook(const store::Folder& book) {
    windowBook = &book;
}

void showFileInfo(Fl_Button* /*button*/, void* /*data*/) {
    const std::string text = search::fileInfoText(*windowBook);
    dialogs::message(text.c_str());
}
