#include "store/ui/friend_changes.h"

#include "gui/dialogs.h"
#include "gui/statics.h"
#include "store/rewrite.h"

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

bool removeCurrentRecord() {
    // The number was counted in the file that the browsing pass read, where the friend on
    // display was the last record read.
    const store::RecordStream::Place shown = dataStream.recordPlace();
    return alertOutcome(store::removeRecord(programBook(), recordCounter, &shown));
}

bool replaceCurrentRecord(std::string_view text) {
    const store::RecordStream::Place shown = dataStream.recordPlace();
    return alertOutcome(store::replaceRecord(programBook(), recordCounter, text, &shown));
}
