// A file system for tests that passes every call to the real one, counts and names them, and
// can make any of them fail: from call number `failAt` on, once or for good, with an errno, or
// by writing only half of what was asked. `beforeCall` runs before each call (for example to
// stop the process there). It can also play a file system without hard links or without the
// in-kernel copy, and one that shares blocks between files (a clone then copies the bytes, as
// far as the program can tell the same) or refuses to.
//
// Flushes (fsync and the folder's) are counted and can fail, but are only passed on when
// `realFlushes` is set: these tests stop processes, they do not cut the power, so what the
// flushes would keep safe is in the page cache either way, and the tests run much faster.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "store/file_system.h"

namespace testing_support {

enum class Call {
    open,
    read,
    pread,
    write,
    copyFileRange,
    cloneRange,
    seek,
    fsync,
    close,
    fstat,
    lstat,
    fchmod,
    ftruncate,
    rename,
    link,
    unlink,
    mkdir,
    listDirectory,
    syncDirectory,
    flock
};

inline const char* callName(Call call) {
    static const char* const names[] = {
        "open",  "read",   "pread", "write",         "copyFileRange", "cloneRange", "seek",
        "fsync", "close",  "fstat", "lstat",         "fchmod",        "ftruncate",  "rename",
        "link",  "unlink", "mkdir", "listDirectory", "syncDirectory", "flock"};
    return names[static_cast<int>(call)];
}

// Calls that can be made to write fewer bytes than asked.
inline bool canBeShort(Call call) {
    return call == Call::write || call == Call::copyFileRange;
}

struct Fault {
    int failAt = -1;  // the number of the first failing call, counted from 0; -1 for none
    int error = EIO;
    bool forGood = false;     // every later call fails too (with `error`)
    bool shortWrite = false;  // call `failAt` writes half of its bytes and reports that
};

class ScriptedFileSystem : public store::FileSystem {
  public:
    Fault fault;
    bool noLinks = false;
    bool noKernelCopy = false;
    // Clones: passed to the real file system (which may refuse them), refused with EOPNOTSUPP,
    // or made by copying the bytes.
    enum class Clones { real, refused, copied };
    Clones clones = Clones::real;
    bool realFlushes = false;
    std::function<void(int number, Call call)> beforeCall;

    std::vector<Call> calls;  // every call made, in order
    // The reads through descriptors opened on the file named `watchedName` (the data file).
    const char* watchedName = "Quorvelin.dat";
    int watchedReads = 0;
    bool faultHit = false;

    int open(int dir, const char* path, int flags, mode_t mode) override {
        const int fd = gate(Call::open) ? -1 : FileSystem::open(dir, path, flags, mode);
        if (fd >= 0 && std::strcmp(path, watchedName) == 0) {
            watchedFds_.push_back(fd);
        }
        return fd;
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        if (std::find(watchedFds_.begin(), watchedFds_.end(), fd) != watchedFds_.end()) {
            ++watchedReads;
        }
        return gate(Call::read) ? -1 : FileSystem::read(fd, buffer, count);
    }
    ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override {
        return gate(Call::pread) ? -1 : FileSystem::pread(fd, buffer, count, offset);
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override {
        if (gate(Call::write)) {
            return shortNow_ ? FileSystem::write(fd, buffer, count / 2) : -1;
        }
        return FileSystem::write(fd, buffer, count);
    }
    ssize_t copyFileRange(int fromFd, off_t* fromOffset, int toFd, std::size_t count) override {
        if (gate(Call::copyFileRange)) {
            return shortNow_ ? FileSystem::copyFileRange(fromFd, fromOffset, toFd, count / 2) : -1;
        }
        if (noKernelCopy) {
            errno = ENOSYS;
            return -1;
        }
        return FileSystem::copyFileRange(fromFd, fromOffset, toFd, count);
    }
    int cloneRange(int srcFd, off_t srcOffset, int dstFd, off_t dstOffset, off_t length) override {
        if (gate(Call::cloneRange)) {
            return -1;
        }
        if (clones == Clones::refused) {
            errno = EOPNOTSUPP;
            return -1;
        }
        if (clones == Clones::real) {
            return FileSystem::cloneRange(srcFd, srcOffset, dstFd, dstOffset, length);
        }
        loff_t from = srcOffset;
        loff_t to = dstOffset;
        for (off_t left = length; left > 0;) {
            const ssize_t n =
                ::copy_file_range(srcFd, &from, dstFd, &to, static_cast<std::size_t>(left), 0);
            if (n <= 0) {
                errno = n == 0 ? EINVAL : errno;
                return -1;
            }
            left -= n;
        }
        return 0;
    }
    off_t seek(int fd, off_t offset) override {
        return gate(Call::seek) ? -1 : FileSystem::seek(fd, offset);
    }
    int fsync(int fd) override {
        if (gate(Call::fsync)) {
            return -1;
        }
        return realFlushes ? FileSystem::fsync(fd) : 0;
    }
    int close(int fd) override {
        watchedFds_.erase(std::remove(watchedFds_.begin(), watchedFds_.end(), fd),
                          watchedFds_.end());
        if (gate(Call::close)) {
            // A failing close still releases the descriptor, as on Linux.
            const int error = errno;
            FileSystem::close(fd);
            errno = error;
            return -1;
        }
        return FileSystem::close(fd);
    }
    int fstat(int fd, struct stat* status) override {
        return gate(Call::fstat) ? -1 : FileSystem::fstat(fd, status);
    }
    int lstat(int dir, const char* path, struct stat* status) override {
        return gate(Call::lstat) ? -1 : FileSystem::lstat(dir, path, status);
    }
    int fchmod(int fd, mode_t mode) override {
        return gate(Call::fchmod) ? -1 : FileSystem::fchmod(fd, mode);
    }
    int ftruncate(int fd, off_t length) override {
        return gate(Call::ftruncate) ? -1 : FileSystem::ftruncate(fd, length);
    }
    int rename(int dir, const char* from, const char* to) override {
        return gate(Call::rename) ? -1 : FileSystem::rename(dir, from, to);
    }
    int link(int dir, const char* from, const char* to) override {
        if (gate(Call::link)) {
            return -1;
        }
        if (noLinks) {
            errno = EPERM;
            return -1;
        }
        return FileSystem::link(dir, from, to);
    }
    int unlink(int dir, const char* path) override {
        return gate(Call::unlink) ? -1 : FileSystem::unlink(dir, path);
    }
    int mkdir(int dir, const char* path, mode_t mode) override {
        return gate(Call::mkdir) ? -1 : FileSystem::mkdir(dir, path, mode);
    }
    int listDirectory(int dir, std::vector<std::string>& names) override {
        return gate(Call::listDirectory) ? -1 : FileSystem::listDirectory(dir, names);
    }
    int syncDirectory(int dir) override {
        if (gate(Call::syncDirectory)) {
            return -1;
        }
        return realFlushes ? FileSystem::syncDirectory(dir) : 0;
    }
    int flock(int fd, int operation) override {
        return gate(Call::flock) ? -1 : FileSystem::flock(fd, operation);
    }

  private:
    std::vector<int> watchedFds_;
    // Counts the call; true when it is to fail (errno is then set), or to be short.
    bool gate(Call call) {
        const int number = static_cast<int>(calls.size());
        calls.push_back(call);
        if (beforeCall) {
            beforeCall(number, call);
        }
        shortNow_ = false;
        if (fault.failAt < 0 || number < fault.failAt ||
            (number > fault.failAt && !fault.forGood)) {
            return false;
        }
        faultHit = true;
        if (number == fault.failAt && fault.shortWrite) {
            shortNow_ = true;
            return true;
        }
        errno = fault.error;
        return true;
    }

    bool shortNow_ = false;
};

}  // namespace testing_support
