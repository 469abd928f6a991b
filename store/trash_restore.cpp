/*
 * Puts the text of one trash entry back in the book and then drops the entry from the trash, all
 * under one folder lock. The order matters: a failure in between leaves the friend in both places
 * rather than in neither.
 */
#include "store/trash_restore.h"

#include <optional>
#include <string>

#include "store/append.h"
#include "store/identities.h"
#include "store/recovery.h"
#include "store/trash.h"

namespace store {

Outcome restoreFromTrash(const Folder& folder, std::size_t number) {
    constexpr Action action = Action::restoreFriend;
    FolderLock lock(folder);
    std::optional<Problem> failed = lock.take(action);
    if (!failed) {
        failed = beginChange(lock.held(), action);
    }
    ReadTrash trash;
    if (!failed) {
        failed = readTrash(lock.held(), action, trash, Aftermath::bookUnchanged);
    }
    if (failed) {
        return Outcome::failed(*failed);
    }
    const TrashContents& contents = trash.contents;
    const std::size_t count = contents.entries.size();
    if (number < 1 || number > count) {
        Problem p = condition(action, Problem::Kind::noSuchTrashEntry);
        p.number = number;
        p.count = count;
        return Outcome::failed(p);
    }
    // Numbers count from the newest entry, indexes from the oldest: of 5 entries, number 1 is
    // index 4 and number 5 is index 0. The range check above keeps this from wrapping.
    const std::size_t index = count - number;
    // The friend comes back as who it was, when the identities remember it.
    FriendsOfTexts identities({keyOfText(contents.entries[index].text)});
    std::optional<std::string> uid;
    // A failed lookup does not stop the restore; the friend is then appended with an empty uid.
    if (!findInIdentities(lock.held(), action, identities)) {
        uid = identities.goneLast(0);
    }
    Outcome restored =
        appendFriend(lock.held(), contents.entries[index].text, action, uid.value_or(""));
    if (restored.failed()) {
        return restored;
    }
    std::size_t left = 0;
    const std::string kept = keptEntries(trash.bytes, contents, {index}, left);
    if (std::optional<Problem> notTaken =
            rewriteTrash(lock.held(), action, kept, contents.damaged, dataFileMode(lock.held()))) {
        // The append has already succeeded, so this problem is added as a warning instead of
        // failing the restore.
        notTaken->warning = true;
        notTaken->after = Aftermath::entryMayStay;
        return restored.add(*notTaken);
    }
    if (!contents.damaged.empty()) {
        restored.add(damagedNote(contents.damaged.size(), left));
    }
    // The entry has left the trash by now, so an append that had nothing to do still counts as
    // done.
    return restored.status() == Outcome::Status::nothingToDo ? Outcome::done() : restored;
}

}  // namespace store
