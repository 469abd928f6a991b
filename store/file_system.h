// The file-system calls that the data file's readers and writers make, gathered in one place.
//
// Every operation on the data file goes through a FileSystem. The default one passes each call
// straight to the POSIX call of the same name; tests derive from it to make any call fail (with
// any errno, once or for good, or write fewer bytes than asked), to stop the process between
// two calls, or to count them.
//
// Each call returns what its POSIX call returns and sets errno the same way. Calls that the
// system may interrupt (read, write, fsync and the like) are retried on EINTR here, so that the
// callers see only real failures.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace store {

class FileSystem {
  public:
    FileSystem() = default;
    virtual ~FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    virtual int open(const char* path, int flags, mode_t mode = 0);
    virtual ssize_t read(int fd, void* buffer, std::size_t count);
    virtual ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset);
    virtual ssize_t write(int fd, const void* buffer, std::size_t count);
    // Copies `count` bytes from `fromFd` at `*fromOffset` (which advances) to `toFd` at its file
    // position, inside the kernel (copy_file_range).
    virtual ssize_t copyFileRange(int fromFd, off_t* fromOffset, int toFd, std::size_t count);
    // Makes [dstOffset, dstOffset + length) of `dstFd` share the blocks of [srcOffset,
    // srcOffset + length) of `srcFd` (ioctl FICLONERANGE): the bytes are the source's, but
    // nothing is copied. Offsets and length must be multiples of the file system's block size,
    // but for a length that reaches the end of the source. A file system without shared blocks
    // refuses with EOPNOTSUPP, EXDEV or EINVAL. The file positions stay where they are.
    virtual int cloneRange(int srcFd, off_t srcOffset, int dstFd, off_t dstOffset, off_t length);
    // Sets the file position of `fd` to `offset` (lseek with SEEK_SET).
    virtual off_t seek(int fd, off_t offset);
    virtual int fsync(int fd);
    // Starts writing the dirty pages of [offset, offset + count) of the file to the disk
    // (sync_file_range; a count of 0 means to the end of the file). With only
    // SYNC_FILE_RANGE_WRITE it waits for nothing and guarantees nothing: fsync still does.
    virtual int syncFileRange(int fd, off_t offset, off_t count, unsigned flags);
    virtual int close(int fd);
    virtual int fstat(int fd, struct stat* status);
    virtual int lstat(const char* path, struct stat* status);
    virtual int fchmod(int fd, mode_t mode);
    virtual int ftruncate(int fd, off_t length);
    virtual int rename(const char* from, const char* to);
    virtual int link(const char* from, const char* to);
    virtual int unlink(const char* path);
    // Flushes the directory `path` itself (its list of names) to the disk: open, fsync, close.
    virtual int syncDirectory(const char* path);
    // Takes or gives back an advisory lock on an open file or folder (flock).
    virtual int flock(int fd, int operation);
};

// The file system of the running program: every call goes to the system.
FileSystem& realFileSystem();

}  // namespace store
