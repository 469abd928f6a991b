// The trash: the old text of every friend that a Delete or an Update took out of the data file,
// kept for 30 days in "Quorvelin.trash" beside it, so that a mistake can be undone.
//
// The trash is a run of entries, oldest first, each
//
//   Quorvelin-trash <kind> <when> <length>\n<text>\n
//
// where <kind> is "deleted", "changed" or "conflict" (a friend's version that lost a merge with
// the book's, when the other side changed the same lines), <when> the local date and time of the
// change with its offset from UTC (2024-03-01T14:05:09+01:00), <length> the number of bytes of
// <text> in decimal, and <text> the friend's old text byte for byte (any byte value). A reader that
// meets anything else (garbage, an entry cut off at the end of the file) knows the damaged bytes
// and goes on at the next line that starts an entry.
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

namespace store {

// How long an entry stays: older ones are dropped at the next change.
inline constexpr std::time_t trashKeepsSeconds = std::time_t{30} * 24 * 60 * 60;

// The time of the changes. Empty is the system's clock; tests set a fixed one. Returns the
// clock that was set before.
using TrashClock = std::function<std::time_t()>;
TrashClock setTrashClock(TrashClock clock);

struct TrashEntry {
    enum class Kind { deleted, changed, conflict };
    Kind kind = Kind::deleted;
    std::string when;  // as written: 2024-03-01T14:05:09+01:00
    std::time_t time = 0;
    std::string text;
};

// The bytes of one entry, made at `time` in the local time zone.
std::string trashEntryBytes(TrashEntry::Kind kind, std::time_t time, std::string_view text);

// The trash's bytes read: the whole entries in file order, where each lies, and the bytes that
// belong to no whole entry.
struct TrashContents {
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<TrashEntry> entries;
    std::vector<Span> spans;
    std::string damaged;
};
TrashContents parseTrash(std::string_view bytes);

// The trash read inside a change that holds the lock (a missing trash is an empty one); the
// failure when it could not be read.
std::optional<Problem> readTrashContents(const LockHeld& held, Action action,
                                         TrashContents& contents);

// What `quorvelin-cli trash` shows.
struct TrashListing {
    // Read (a missing trash is an empty one), with a note when it holds damaged bytes; or
    // failed.
    Outcome outcome;
    std::vector<TrashEntry> entries;  // newest first: entries[0] is number 1
};
TrashListing listTrash(const Folder& folder);

// The listing as text, one line per entry: its number, what happened, when, and the friend's
// first line that is not blank (control bytes shown as '?', cut at 60 bytes). "The trash is
// empty." when there is none.
std::string trashListingText(const std::vector<TrashEntry>& newestFirst);

// Appends the text of entry `number` (as listTrash numbers them) to the data file and then
// takes the entry out of the trash. Done once the friend is back in the data file, with a
// warning when the entry could not be taken out.
Outcome restoreFromTrash(const Folder& folder, std::size_t number);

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

}  // namespace store
