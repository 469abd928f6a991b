// What every change of the files in the program directory begins with: the folder's lock, a
// lone backup of the data file put back, an import that was cut off undone. Also the form of the
// messages that the changes give, and the one way they write.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/data_file.h"
#include "store/file_system.h"

namespace store {

// "<what> <doing> <file> failed: <reason>.\n<state>", where `what` is either a failure ("The
// friend could not be added:") or a change made with a warning ("The friend was removed, but").
std::string describeFailure(const char* what, const char* doing, const char* file, int error,
                            const char* state);

inline Outcome failedOutcome(std::string message) {
    return Outcome{false, std::move(message)};
}

// Writes all of `size` bytes, going on after a short write; false with `error` set when a write
// fails or makes no progress. `written` counts the bytes that did reach the file.
bool writeAll(FileSystem& fs, int fd, const char* data, std::size_t size, std::size_t& written,
              int& error);

// The durable append of a change: writes `bytes` at the file's position and flushes them, and
// the folder too when the file was `created` by this change. Returns nullptr when all is on the
// disk; otherwise what failed ("writing", "flushing", "flushing the folder of"), with `error`
// set. `written` counts the bytes that reached the file.
const char* writeAndFlush(FileSystem& fs, int fd, std::string_view bytes, bool created,
                          std::size_t& written, int& error);

// Two copies of the program may run at once. Each change of the data file holds an exclusive
// advisory lock on the folder that holds it (a name that no change ever moves) from its first
// look at the files to its last step, so that the changes of two copies never mix: one waits
// for the other, up to two seconds, and then gives up with a message.
//
// Within one process the lock may be taken again while it is held through the same FileSystem
// (a restore from the trash appends the friend, which takes the lock itself): the inner take
// makes no call and the lock goes back when the outer one ends.
class FolderLock {
  public:
    explicit FolderLock(FileSystem& fs) : fs_(fs) {}
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Empty when the lock is held; otherwise the failure for the user, which starts with
    // `what` and says that the data file is unchanged.
    std::string take(const char* what);

  private:
    FileSystem& fs_;
    int fd_ = -1;
    bool inner_ = false;
};

// When the data file is missing and the backup is present, a change was cut off after it had
// moved the data file aside: the backup becomes the data file again. Fails when it cannot tell,
// so that no new data file is started beside a backup that holds the friends.
Outcome putBackLoneBackup(FileSystem& fs, const char* what);

// The journal that an import writes beside the data file before it appends (appendJournalName):
// the data file's length before the import, and which file it is.
std::string journalText(std::uint64_t length, const struct stat& status);

// When an import was cut off (its journal is still there), its friends are cut off the data
// file: back to the recorded length, when the data file is still the file the journal names and
// at least that long. Then the journal goes. changed is true when friends were cut off.
Outcome cutOffUnfinishedImport(FileSystem& fs, const char* what);

// Every change starts here: it takes the folder's lock, puts a lone backup back and undoes an
// import that was cut off. Returns the
// failure that stops the change, if there is one.
std::optional<Outcome> beginChange(FileSystem& fs, FolderLock& lock, const char* what);

}  // namespace store
