/*
 * Locks the folder through a descriptor opened just for that, trying again until the lock is free
 * or the wait is over. Closing the descriptor unlocks, so release() and the destructor share one
 * path, and a second release does nothing.
 */
#include "store/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "store/data_format.h"

namespace store {

namespace {

constexpr auto lockWait = std::chrono::seconds(2);
constexpr auto lockRetry = std::chrono::milliseconds(1);

}  // namespace

FolderLock::~FolderLock() {
    release();
}

void FolderLock::release() {
    if (fd_ >= 0) {
        folder_.fs().close(fd_);  // gives the lock back
        fd_ = -1;
    }
}

// Not to be called while holding: flock treats the new descriptor as a rival, so the call would
// wait for its own lock and fail.
std::optional<Problem> FolderLock::take(Action action) {
    FileSystem& fs = folder_.fs();
    // A descriptor of its own: the lock belongs to this change alone.
    const int fd = fs.open(folder_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return systemFailure(action, "opening the folder of", dataFileName, errno,
                             Aftermath::bookUnchanged);
    }
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    while (fs.flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        // Only a busy lock is worth another try; any other error ends the wait at once.
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            fs.close(fd);
            return systemFailure(
                action, "locking the folder of", dataFileName, error,
                error == EWOULDBLOCK ? Aftermath::otherCopyBusy : Aftermath::bookUnchanged);
        }
        std::this_thread::sleep_for(lockRetry);
    }
    fd_ = fd;
    return std::nullopt;
}

}  // namespace store
