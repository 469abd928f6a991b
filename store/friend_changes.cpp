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
    return report(store::removeRecord(store::realFileSystem(), recordCounter));
}

bool replaceCurrentRecord(std::string_view text) {
    return report(store::replaceRecord(store::realFileSystem(), recordCounter, text));
}
