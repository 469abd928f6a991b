#include "windows/search/friend_changes.h"

#include "gui/dialogs.h"
#include "store/book_change.h"

namespace {

// Shows the outcome's message, when there is one, in an alert; returns whether the data file
// changed.
bool alertOutcome(const store::Outcome& outcome) {
    if (outcome.hasMessage()) {
        dialogs::alert(outcome.message().c_str());
    }
    return outcome.changed();
}

}  // namespace

bool removeCurrentRecord(const store::Folder& book, const Browsing& browsing) {
    // The number was counted in the file that the browsing pass read, where the friend on
    // display was the last record read.
    const store::RecordStream::Place shown = browsing.stream().recordPlace();
    return alertOutcome(store::removeRecord(book, browsing.number(), &shown));
}

bool replaceCurrentRecord(const store::Folder& book, const Browsing& browsing,
                          std::string_view text) {
    const store::RecordStream::Place shown = browsing.stream().recordPlace();
    return alertOutcome(store::replaceRecord(book, browsing.number(), text, &shown));
}
