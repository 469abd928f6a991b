#include "store/append.h"

#include <string>

#include "store/data_format.h"
#include "store/durable_file.h"
#include "store/identities.h"
#include "store/recovery.h"

namespace store {

Outcome appendFriend(const Folder& folder, std::string_view text) {
    if (text.empty()) {
        return Outcome::nothingToDo();
    }
    FolderLock lock(folder);
    if (std::optional<Problem> busy = lock.take(Action::addFriend)) {
        return Outcome::failed(*busy);
    }
    if (std::optional<Problem> stop = beginChange(lock.held(), Action::addFriend)) {
        return Outcome::failed(*stop);
    }
    return appendFriend(lock.held(), text, Action::addFriend);
}

Outcome appendFriend(const LockHeld& held, std::string_view text, Action action,
                     std::string_view uid) {
    if (text.empty()) {
        return Outcome::nothingToDo();
    }
    // A final piece at the book's end becomes the start of the friend's record.
    const std::string piece = finalPieceOfBook(held);
    AppendFile file(held.folder(), dataFileName, action);
    if (std::optional<Problem> failed = file.open({})) {
        return Outcome::failed(*failed);
    }
    std::string bytes;
    bytes.reserve(text.size() + 1);
    bytes.append(text);
    bytes.push_back(separator);
    if (std::optional<Problem> failed = file.append(bytes)) {
        // Take off what reached the file, so that no half friend stays behind.
        failed->after = file.cutBack() ? Aftermath::bookUnchanged : Aftermath::textPieceAtEnd;
        return Outcome::failed(*failed);
    }
    file.close();
    // The friend is in the book. Its identity goes into the identity file now; should that
    // fail (a folder that takes no new file, say), the friend gets one when the identities are
    // next worked out, as a friend an editor added does, so the add is told as done.
    (void)appendIdentities(
        held, action,
        changeLine(action == Action::restoreFriend ? ChangeKind::restore : ChangeKind::add) +
            identityLine(uid.empty() ? newUid() : std::string(uid), keyOfAppended(piece, text)));
    return Outcome::done();
}

}  // namespace store
