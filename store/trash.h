// The trash: the old text of every friend that a Delete or an Update took out of the data file,
// kept for 30 days in "Quorvelin.trash" beside it, so that a mistake can be undone.
//
// The trash is a run of entries, oldest first, each
//
//   Quorvelin-trash <kind> <when> <length>\n<text>\n
//
// where <kind> is "deleted" or "changed", <when> the local date and time of the change with
// its offset from UTC (2024-03-01T14:05:09+01:00), <length> the number of bytes of <text> in
// decimal, and <text> the friend's old text byte for byte (any byte value). A reader that meets
// anything else (garbage, an entry cut off at the end of the file) knows the damaged bytes and
// goes on at the next line that starts an entry.
//
// Every change of the trash happens under the folder's lock (store/change_lock.h), and every
// write is flushed before the change that needs it goes on:
//  * A rewrite of the data file that removes a friend first appends the entry to the trash in
//    one write and flushes it (and the folder, when the trash is made). Only then does the
//    rewrite start; when it fails, the trash is cut back to its old length (or removed when the
//    change made it). So a crash leaves the friend in the book, in the trash or in both.
//  * When entries older than 30 days are to go, or the trash is damaged, the trash is written
//    afresh under "Quorvelin.trash.new", flushed and renamed over the old one instead; damaged
//    bytes are first appended to "Quorvelin.trash.damaged" and flushed, and the user is told.
//  * A restore appends the entry's text to the data file (appendFriend) and only then takes the
//    entry out of the trash: a crash in between leaves the friend in both places.
//  * An empty trash is no file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/data_file.h"
#include "store/file_system.h"

namespace store {

// How long an entry stays: older ones are dropped at the next change.
inline constexpr std::time_t trashKeepsSeconds = std::time_t{30} * 24 * 60 * 60;

// The time of the changes. Empty is the system's clock; tests set a fixed one. Returns the
// clock that was set before.
using TrashClock = std::function<std::time_t()>;
TrashClock setTrashClock(TrashClock clock);

struct TrashEntry {
    enum class Kind { deleted, changed };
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

// What `quorvelin-cli trash` shows.
struct TrashListing {
    // The trash could be read (a missing trash is an empty one).
    bool read = false;
    std::vector<TrashEntry> entries;  // newest first: entries[0] is number 1
    // A failure (read is false) or a word about damaged bytes for the user; empty otherwise.
    std::string message;
};
TrashListing listTrash(FileSystem& fs);

// The listing as text, one line per entry: its number, what happened, when, and the friend's
// first line that is not blank (control bytes shown as '?', cut at 60 bytes). "The trash is
// empty." when there is none.
std::string trashListingText(const std::vector<TrashEntry>& newestFirst);

// Appends the text of entry `number` (as listTrash numbers them) to the data file and then
// takes the entry out of the trash. changed is true once the friend is back in the data file;
// the message then warns when the entry could not be taken out.
Outcome restoreFromTrash(FileSystem& fs, std::size_t number);

// Removes the trash for good. changed is false without a message when there was none.
Outcome emptyTrash(FileSystem& fs);

// The old text of a friend that a rewrite of the data file removes, kept in the trash while
// the rewrite runs.
class TrashedFriend {
  public:
    explicit TrashedFriend(FileSystem& fs) : fs_(fs) {}
    ~TrashedFriend();
    TrashedFriend(const TrashedFriend&) = delete;
    TrashedFriend& operator=(const TrashedFriend&) = delete;

    // Under the folder's lock, with the data file checked: keeps `text`, the old text of the
    // friend that the rewrite removes, in the trash, on disk, as `changed` or deleted. Gives the
    // files `mode`. Returns the failure for the user (which starts with `what` and says that the
    // data file is unchanged), or an empty string.
    std::string keep(std::string_view text, bool changed, mode_t mode, const char* what);

    // The end of the rewrite, whose outcome is given: when it failed, the entry is taken out
    // again. Adds to the message what the user needs to know about the trash.
    Outcome finish(Outcome outcome);

  private:
    FileSystem& fs_;
    int fd_ = -1;                   // the trash, holding the entry
    std::uint64_t keptLength_ = 0;  // its length without the entry; 0: remove it
    std::string note_;              // the word about damaged bytes
};

}  // namespace store
