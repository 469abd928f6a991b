// Adding a friend: the text and its separator '|' in one write at the end of the data file
// (the writing rule: the text's bytes, then one '|', nothing else), flushed before it counts as
// done. When that fails, the file is cut back to its previous length, so that no half friend
// stays behind. The data file stays the same file, and no friend in it moves. Then the friend's
// identity goes into the identity file (store/identities.h); should the process stop in
// between, the friend gets one when the identities are next worked out.
#pragma once

#include <string_view>

#include "store/folder.h"
#include "store/folder_lock.h"
#include "store/outcome.h"

namespace store {

// Appends `text` and its separator to the data file in `folder`, creating the file when it is
// missing: a change of its own. An empty text is no friend: nothing to do.
Outcome appendFriend(const Folder& folder, std::string_view text);

// The same as one step of a change that holds the lock already (a restore from the trash), told
// as `action`; the friend takes `uid` (a friend's who was gone) or, when it is empty, a new one.
Outcome appendFriend(const LockHeld& held, std::string_view text, Action action,
                     std::string_view uid = {});

}  // namespace store
