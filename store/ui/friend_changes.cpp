#include "store/ui/friend_changes.h"

#include "app/dialogs.h"
#include "app/statics.h"
#include "store/data_file.h"

namespace {

// Shows the outcome's message, when there is one, in an alert; returns whether the data file
// changed.
bool alertOutcome(const store::Outcome& outcome) {
    if (!outcome.message.empty()) {
        dialogs::alert(outcome.message.c_str());
    }
    return outcome.changed;
}

}  // namespace

bool removeCurrentRecord() {
    // The number was counted in the file that the browsing pass read, where the friend on
    // display was the last record read.
    const store::RecordStream::Place shown = dataStream.recordPlace();
    return alertOutcome(store::removeRecord(store::realFileSystem(), recordCounter, &shown));
}

bool replaceCurrentRecord(std::string_view text) {
    const store::RecordStream::Place shown = dataStream.recordPlace();
    return alertOutcome(store::replaceRecord(store::realFileSystem(), recordCounter, text, &shown));
}
