#include "store/friend_changes.h"

#include "app/dialogs.h"
#include "app/statics.h"
#include "store/data_file.h"

namespace {

bool report(const store::Outcome& outcome) {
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
    return report(store::removeRecord(store::realFileSystem(), recordCounter, &shown));
}

bool replaceCurrentRecord(std::string_view text) {
    const store::RecordStream::Place shown = dataStream.recordPlace();
    return report(store::replaceRecord(store::realFileSystem(), recordCounter, text, &shown));
}
