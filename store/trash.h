// The trash: the old text of every friend that a Delete or an Update took out of the data file,
// kept for 30 days in "Quorvelin.trash" beside it, so that a mistake can be undone.
//
// Its format is store/trash_format.h, its listing store/trash_listing.h, a restore
// store/trash_restore.h.
//
// Every change of the trash happens under the folder's lock (store/folder_lock.h), begins with
// the recovery of what a cut-off change left (store/recovery.h), and every write goes through
// store/durable_file.h, flushed before the change that needs it goes on:
//  * A Delete or an Update first writes its journal ("Quorvelin.change": which file the data
//    file is, how long the trash is), then appends the friend's old text to the trash in one
//    write and flushes it (and the folder, when the trash is made). Only then does the rewrite
//    of the data file start; when it fails, the trash is cut back to its old length (or removed
//    when the change made it). When the process or the power dies before the data file was
//    replaced, the recovery does the same from the journal. So the friend is in the book or in
//    the trash, and it is in both only while a change runs.
//  * When entries older than 30 days are to go, or the trash is damaged, the trash is first
//    written afresh under "Quorvelin.trash.new", flushed and renamed over the old one; damaged
//    bytes are first appended to "Quorvelin.trash.damaged" and flushed, and the user is told.
//  * A restore appends the entry's text to the data file and only then takes the entry out of
//    the trash: a crash in between leaves the friend in both places.
//  * An empty trash is no file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/folder.h"
#include "store/folder_lock.h"
#include "store/outcome.h"
#include "store/trash_format.h"

namespace store {

// How long an entry stays: older ones are dropped at the next change.
inline constexpr std::time_t trashKeepsSeconds = std::time_t{30} * 24 * 60 * 60;

// The time of the changes. Empty is the system's clock; tests set a fixed one. Returns the
// clock that was set before.
using TrashClock = std::function<std::time_t()>;
TrashClock setTrashClock(TrashClock clock);

// The trash read inside a change that holds the lock (a missing trash is an empty one); the
// failure when it could not be read.
std::optional<Problem> readTrashContents(const LockHeld& held, Action action,
                                         TrashContents& contents);

// Inside a change that holds the lock: takes the entries numbered `entries` (as parseTrash reads
// the trash, counted from 0) out of the trash, which is written afresh (store/durable_file.h).
std::optional<Problem> takeOutOfTrash(const LockHeld& held, Action action,
                                      const std::vector<std::size_t>& entries);

// Removes the trash for good; nothing to do when there was none.
Outcome emptyTrash(const Folder& folder);

// The old texts of the friends that a change of the book takes out, kept in the trash while it
// runs: prepare(), then the change's journal, then keep(); takeBack() when the change failed.
class TrashedFriends {
  public:
    TrashedFriends(const LockHeld& held, Action action);
    ~TrashedFriends();
    TrashedFriends(const TrashedFriends&) = delete;
    TrashedFriends& operator=(const TrashedFriends&) = delete;

    // Reads the trash and, when entries have expired or it is damaged, first writes it afresh
    // with the whole entries that stay (a change of its own, which stands whatever becomes of the
    // change of the book). `before` gets the trash's status then; none when there is no trash.
    // A trash made gets `mode`.
    std::optional<Problem> prepare(mode_t mode, std::optional<struct stat>& before);

    struct Entry {
        TrashEntry::Kind kind = TrashEntry::Kind::deleted;
        std::string text;
    };
    // Appends the entries in one write, flushed (the folder too when the trash is made). On
    // failure the trash is as prepare() left it.
    std::optional<Problem> keep(const std::vector<Entry>& entries);

    // Takes the entries out again; false when that failed, and the trash may hold copies of
    // friends still in the book.
    bool takeBack();

    // After a change that was made: the entries stay.
    void close();

    // Adds to `outcome` the word about damaged bytes, when the trash had any.
    void tell(Outcome& outcome);

  private:
    const LockHeld& held_;
    Action action_;
    mode_t mode_ = 0600;
    struct Appended;
    std::unique_ptr<Appended> appended_;  // the trash, holding the entries
    std::optional<Problem> note_;         // the word about damaged bytes
};

// For the trash's listing and restore, which read and write the trash as a change does.

// The trash read for a change: its bytes and what they hold, or the failure.
struct ReadTrash {
    std::string bytes;
    bool exists = false;
    TrashContents contents;
};
std::optional<Problem> readTrash(const LockHeld& held, Action action, ReadTrash& trash,
                                 Aftermath after);

// The note that the trash held damaged bytes, which were kept aside.
Problem damagedNote(std::size_t damagedBytes, std::size_t wholeEntries);

// The entries of `contents` to keep in a trash written afresh: the whole ones not older than
// the keeping time, but for those at `dropped` (indexes); `count` gets how many.
std::string keptEntries(std::string_view bytes, const TrashContents& contents,
                        const std::vector<std::size_t>& dropped, std::size_t& count);

// Writes the trash afresh with `kept` (an empty trash is no file), after the damaged bytes
// have been appended to the file that keeps them. Returns the failure.
std::optional<Problem> rewriteTrash(const LockHeld& held, Action action, const std::string& kept,
                                    std::string_view damaged, mode_t mode);

// The data file's permissions, which a trash made afresh takes (0600 when it has none).
mode_t dataFileMode(const LockHeld& held);

}  // namespace store
