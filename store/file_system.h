// The file-system calls that the book's readers and writers make, gathered in one place.
//
// Every operation on the book's files goes through a FileSystem. The default one passes each
// call straight to the POSIX call of the same name; tests derive from it to make any call fail
// (with any errno, once or for good, or write fewer bytes than asked), to stop the process
// between two calls, to count them, or to play a disk that loses power.
//
// Files are named relative to an open folder (`dir`, as openat and its family take it), never
// to the current directory: the book is opened on its folder once (store/folder.h). AT_FDCWD
// is accepted where a caller has no folder open (opening the folder itself).
//
// Each call returns what its POSIX call returns and sets errno the same way. Calls that the
// system may interrupt (read, write, fsync and the like) are retried on EINTR here, so that the
// callers see only real failures.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace store {

class FileSystem {
  public:
    FileSystem() = default;
    virtual ~FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    virtual int open(int dir, const char* name, int flags, mode_t mode = 0);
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
    // The status of `name` in `dir` itself, a symbolic link not followed (fstatat with
    // AT_SYMLINK_NOFOLLOW).
    virtual int lstat(int dir, const char* name, struct stat* status);
    virtual int fchmod(int fd, mode_t mode);
    virtual int ftruncate(int fd, off_t length);
    // Renames `from` to `to`, both in `dir`, replacing `to` (renameat).
    virtual int rename(int dir, const char* from, const char* to);
    // Gives the file `from` in `dir` the second name `to` there (linkat).
    virtual int link(int dir, const char* from, const char* to);
    virtual int unlink(int dir, const char* name);
    // Makes the folder `name` in `dir` (mkdirat).
    virtual int mkdir(int dir, const char* name, mode_t mode);
    // The names in the open folder `dir` ("." and ".." left out), in no set order; -1 with errno
    // set when it cannot be read.
    virtual int listDirectory(int dir, std::vector<std::string>& names);
    // Flushes the open folder `dir` itself (its list of names) to the disk.
    virtual int syncDirectory(int dir);
    // Takes or gives back an advisory lock on an open file or folder (flock).
    virtual int flock(int fd, int operation);
};

// The file system of the running program: every call goes to the system.
FileSystem& realFileSystem();

// Reads the whole of the open file `fd` into `bytes` (added to what it holds), through `fs`.
// 0, or the errno of the failure: EISDIR or EINVAL when `fd` is a folder or another file that is
// no regular file, which is not read. The caller closes `fd`.
int readWholeFile(FileSystem& fs, int fd, std::string& bytes);

}  // namespace store
