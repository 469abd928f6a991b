// Two copies of the program (the windows, quorvelin-cli, a sync) may run at once. Each change of
// the book holds an exclusive advisory lock on the book's folder (a name that no change ever
// moves) from its first look at the files to its last step, so that the changes of two copies
// never mix: one waits for the other, up to two seconds, and then gives up with a message.
//
// A change takes the lock once. The steps inside it take a LockHeld, which only a FolderLock
// that holds the lock hands out, as proof: no step can run outside a change, and none takes
// the lock a second time.
#pragma once

#include <optional>

#include "store/folder.h"
#include "store/outcome.h"

namespace store {

class FolderLock;

// Proof that the folder's lock is held, for the steps of a change.
class LockHeld {
  public:
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;
    const Folder& folder() const { return folder_; }
    FileSystem& fs() const { return folder_.fs(); }
    int dir() const { return folder_.fd(); }

  private:
    friend class FolderLock;
    explicit LockHeld(const Folder& folder) : folder_(folder) {}
    const Folder& folder_;
};

class FolderLock {
  public:
    explicit FolderLock(const Folder& folder) : folder_(folder), held_(folder) {}
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock for `action`; the failure when it cannot (the data file is unchanged).
    std::optional<Problem> take(Action action);
    // Only after take() succeeded.
    const LockHeld& held() const { return held_; }
    bool holds() const { return fd_ >= 0; }
    // Gives the lock back before the end of the lock's life.
    void release();

  private:
    const Folder& folder_;
    LockHeld held_;
    int fd_ = -1;
};

}  // namespace store
