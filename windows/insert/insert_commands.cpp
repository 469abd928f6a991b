#include "windows/insert/insert_commands.h"

#include <string_view>

#include "gui/dialogs.h"
#include "gui/show_main_window.h"
#include "store/append.h"
#include "windows/insert/insert_window.h"

namespace {

// The book, opened once at start-up.
const store::Folder* windowBook = nullptr;

}  // namespace

void setInsertBook(const store::Folder& book) {
    windowBook = &book;
}

void openInsertWindow(Fl_Button* /*button*/, void* /*data*/) {
    insertText->value("");
    insertWindow->show();
}

void cancelInsert(Fl_Button* /*button*/, void* /*data*/) {
    insertWindow->hide();
    showMainWindow();
}

void appendRecord(Fl_Return_Button* /*button*/, void* /*data*/) {
    insertWindow->hide();
    showMainWindow();
    // size() rather than the C string: every byte the user typed goes into the file.
    const std::string_view text(insertText->value(), static_cast<std::size_t>(insertText->size()));
    const store::Outcome outcome = store::appendFriend(*windowBook, text);
    if (outcome.failed()) {
        insertWindow->show();
    }
    if (outcome.hasMessage()) {
        dialogs::alert(outcome.message().c_str());
    }
}
