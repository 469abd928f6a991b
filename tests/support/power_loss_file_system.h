// A file system in memory that knows what a power loss would leave on the disk.
//
// It holds one folder, with regular files: the current directory, and every descriptor the
// program opens on it. Each file has the bytes the
// program sees and the bytes on the disk, which fsync makes equal; the folder has the names the
// program sees, the names on the disk, which a folder flush (syncDirectory) makes equal, and
// the changes of names made since (creations, links, renames, deletions) in their order.
//
// A test lets the program work on it and cuts the power before a chosen call: from that call
// on every call fails with EIO and changes nothing, and disksAfterPowerLoss() tells every disk
// that the cut may have left behind:
//  * any of the folder changes not yet flushed reached the disk, in any combination (a
//    rename is one change: it reaches the disk whole or not at all);
//  * each file whose bytes were not flushed has either its flushed bytes or the bytes that the
//    program last saw (its unflushed writes got lost, or all reached the disk).
// Among them are the disk with nothing unflushed kept and the disk with everything kept (which
// is also what a killed process leaves). Bytes cloned from another file count as written.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/file_system.h"

namespace testing_support {

class PowerLossFileSystem : public store::FileSystem {
  public:
    // The files of the folder by name, with their bytes.
    using Files = std::map<std::string, std::string>;

    // A disk after a power loss: the files, and the inode number of each (which a power loss
    // keeps), so that a program started again finds the same files as the same files.
    struct Disk {
        Files files;
        std::map<std::string, ino_t> inodes;
        bool operator<(const Disk& other) const {
            return files != other.files ? files < other.files : inodes < other.inodes;
        }
    };

    // A folder whose files are all on the disk as given.
    explicit PowerLossFileSystem(const Files& files = {});
    explicit PowerLossFileSystem(const Disk& disk);

    // From now on link() fails with EPERM, as on file systems without hard links.
    void refuseHardLinks() { refuseLinks_ = true; }
    // From now on cloneRange() fails with EOPNOTSUPP, as on file systems that share no blocks.
    void refuseClones() { refuseClones_ = true; }
    // The block size that fstat reports and clones must keep to (4096 unless set).
    void setBlockSize(off_t size) { blockSize_ = size; }

    // Cuts the power just before call number `call` (counted from 1); 0 never cuts it.
    void cutPowerBeforeCall(int call) { cutBefore_ = call; }
    // The calls made so far, the one that met the cut included.
    int calls() const { return calls_; }
    bool powerCut() const { return cut_; }

    // The files as the program sees them now (or saw them when the power went).
    Files files() const;
    // Every disk the power loss may have left (now, when the power has not been cut), each
    // once.
    std::vector<Files> disksAfterPowerLoss() const;
    // The same, with the inode numbers.
    std::vector<Disk> disksWithInodesAfterPowerLoss() const;

    int open(int dir, const char* path, int flags, mode_t mode = 0) override;
    ssize_t read(int fd, void* buffer, std::size_t count) override;
    ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
    ssize_t write(int fd, const void* buffer, std::size_t count) override;
    ssize_t copyFileRange(int fromFd, off_t* fromOffset, int toFd, std::size_t count) override;
    // The cloned bytes are the program's at once and reach the disk as written bytes do: with
    // the next fsync, or maybe before.
    int cloneRange(int srcFd, off_t srcOffset, int dstFd, off_t dstOffset, off_t length) override;
    off_t seek(int fd, off_t offset) override;
    int fsync(int fd) override;
    // Starts writing, guarantees nothing: the bytes reach the disk with fsync only.
    int syncFileRange(int fd, off_t offset, off_t count, unsigned flags) override;
    int close(int fd) override;
    int fstat(int fd, struct stat* status) override;
    int lstat(int dir, const char* path, struct stat* status) override;
    int fchmod(int fd, mode_t mode) override;
    int ftruncate(int fd, off_t length) override;
    int rename(int dir, const char* from, const char* to) override;
    int link(int dir, const char* from, const char* to) override;
    int unlink(int dir, const char* path) override;
    int mkdir(int dir, const char* name, mode_t mode) override;
    int listDirectory(int dir, std::vector<std::string>& names) override;
    int syncDirectory(int dir) override;
    int flock(int fd, int operation) override;

  private:
    struct Inode {
        std::string bytes;   // what the program sees
        std::string onDisk;  // what fsync last put on the disk
        mode_t mode = 0644;
        ino_t number = 0;  // st_ino
    };
    // One change of the folder, which reaches the disk whole or not at all: each name now
    // refers to its inode, or went away (-1). A rename is one change of two names.
    using NameChange = std::vector<std::pair<std::string, int>>;
    struct OpenFile {
        int inode = -1;  // -1: the folder itself
        int flags = 0;
        off_t position = 0;
    };
    struct State {
        std::vector<Inode> inodes;
        std::map<std::string, int> names;        // what the program sees
        std::map<std::string, int> namesOnDisk;  // at the last folder flush
        std::vector<NameChange> pendingNames;    // since then, in order
    };

    // Counts the call; false (errno EIO) once the power is cut.
    bool powerOn();
    // The name in the folder that `path` stands for; empty for the folder itself; false when
    // the path leads out of the folder.
    static bool nameOf(const char* path, std::string& name);
    // Whether `dir` is the folder: an open descriptor of it, or the current directory.
    bool inFolder(int dir);
    int fail(int error);
    OpenFile* openFile(int fd);
    void changeNames(const NameChange& change);

    State state_;
    State atCut_;  // the state when the power went
    std::map<int, OpenFile> open_;
    int nextFd_ = 100;
    int calls_ = 0;
    int cutBefore_ = 0;
    bool cut_ = false;
    bool refuseLinks_ = false;
    ino_t nextNumber_ = 2;
    bool refuseClones_ = false;
    off_t blockSize_ = 4096;
};

}  // namespace testing_support
