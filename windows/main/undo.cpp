#include "windows/main/undo.h"

#include <string>

#include "gui/dialogs.h"
#include "store/undo.h"

namespace {

// The book, opened once at start-up.
const store::Folder* windowBook = nullptr;

}  // namespace

void setUndoBook(const store::Folder& book) {
    windowBook = &book;
}

void undoLastChange() {
    const store::Undone undone = store::undoLastChange(*windowBook);
    if (undone.outcome.failed()) {
        dialogs::alert(undone.outcome.message().c_str());
        return;
    }
    // Done, done with a warning (the change was taken back, tidying up after it was not), or
    // nothing to take back: the words say which.
    std::string said = undone.said;
    if (undone.outcome.hasMessage()) {
        said += (said.empty() ? "" : "\n") + undone.outcome.message();
    }
    dialogs::message(said.c_str());
}
