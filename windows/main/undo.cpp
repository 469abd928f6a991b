#include "store/ui/undo.h"

#include <string>

#include "gui/dialogs.h"
#include "gui/statics.h"
#include "store/undo.h"

void undoLastChange() {
    const store::Undone undone = store::undoLastChange(programBook());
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
