#include "store/ui/insert_commands.h"

#include <string_view>

#include "app/dialogs.h"
#include "app/show_main_window.h"
#include "store/data_file.h"
#include "store/ui/insert_window.h"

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
    const store::Outcome outcome = store::appendFriend(store::realFileSystem(), text);
    if (!outcome.changed && !outcome.message.empty()) {
        insertWindow->show();
    }
    if (!outcome.message.empty()) {
        dialogs::alert(outcome.message.c_str());
    }
}
