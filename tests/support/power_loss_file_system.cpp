/*
 * Plays the system calls on tables in memory: a descriptor leads to an OpenFile, which holds an
 * index into state_.inodes, and a name in state_.names leads to the same kind of index. Each call
 * first passes powerOn(), which counts it and refuses it once the power is cut, so no later step
 * can alter the state. Writes change an inode's `bytes` alone and name changes queue up in
 * pendingNames; the flushes move both to the disk side. The disk listings then combine what was
 * still unflushed, from the snapshot taken at the cut or from the present state.
 */
#include "tests/support/power_loss_file_system.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace testing_support {

PowerLossFileSystem::PowerLossFileSystem(const Files& files)
    : PowerLossFileSystem(Disk{files, {}}) {}

// Given inode numbers are kept and files without one get fresh numbers. With numbers 2 and 7
// given, nextNumber_ becomes 8, so that a file created later cannot pass for one of the old ones.
PowerLossFileSystem::PowerLossFileSystem(const Disk& disk) {
    for (const auto& [name, number] : disk.inodes) {
        nextNumber_ = std::max(nextNumber_, number + 1);
    }
    for (const auto& [name, bytes] : disk.files) {
        const auto given = disk.inodes.find(name);
        const ino_t number = given != disk.inodes.end() ? given->second : nextNumber_++;
        // The bytes go in twice, as seen and as on the disk, so a starting file counts as flushed.
        state_.inodes.push_back(Inode{bytes, bytes, 0644, number});
        state_.names[name] = static_cast<int>(state_.inodes.size()) - 1;
    }
    state_.namesOnDisk = state_.names;
}

// A cut before call 3 lets calls 1 and 2 run; the third is counted, saves the snapshot and fails,
// and later ones fail without being counted. A cutBefore_ of 0 matches nothing, because calls_ is
// at least 1 when compared.
bool PowerLossFileSystem::powerOn() {
    if (cut_) {
        errno = EIO;
        return false;
    }
    ++calls_;
    if (calls_ == cutBefore_) {
        cut_ = true;
        atCut_ = state_;
        errno = EIO;
        return false;
    }
    return true;
}

bool PowerLossFileSystem::nameOf(const char* path, std::string& name) {
    std::string p(path);
    // Strips leading "./" as often as it occurs: "././a" gives "a", and "./" alone ends up empty,
    // which stands for the folder. Any slash left after that makes the path one that this file
    // system does not hold.
    while (p.rfind("./", 0) == 0) {
        p.erase(0, 2);
    }
    if (p == "." || p.empty()) {
        name.clear();
        return true;
    }
    if (p.find('/') != std::string::npos) {
        return false;
    }
    name = p;
    return true;
}

bool PowerLossFileSystem::inFolder(int dir) {
    if (dir == AT_FDCWD) {
        return true;
    }
    const OpenFile* folder = openFile(dir);
    return folder != nullptr && folder->inode < 0;
}

int PowerLossFileSystem::fail(int error) {
    errno = error;
    return -1;
}

// The pointer leads into open_ itself, so callers move the file position through it. It is valid
// until that descriptor is closed.
PowerLossFileSystem::OpenFile* PowerLossFileSystem::openFile(int fd) {
    const auto it = open_.find(fd);
    return it == open_.end() ? nullptr : &it->second;
}

// Applies the change to the names the program sees and queues it as one element. Names that must
// reach the disk together have to come in a single call, because the disk listings keep or drop
// whole elements. Replaying all of pendingNames on namesOnDisk gives names again.
void PowerLossFileSystem::changeNames(const NameChange& change) {
    for (const auto& [name, inode] : change) {
        if (inode < 0) {
            state_.names.erase(name);
        } else {
            state_.names[name] = inode;
        }
    }
    state_.pendingNames.push_back(change);
}

PowerLossFileSystem::Files PowerLossFileSystem::files() const {
    const State& s = cut_ ? atCut_ : state_;
    Files files;
    for (const auto& [name, inode] : s.names) {
        files[name] = s.inodes[static_cast<std::size_t>(inode)].bytes;
    }
    return files;
}

std::vector<PowerLossFileSystem::Files> PowerLossFileSystem::disksAfterPowerLoss() const {
    // Disks that differ in inode numbers alone collapse into one here, since the set compares just
    // names and bytes.
    std::set<Files> disks;
    for (const Disk& disk : disksWithInodesAfterPowerLoss()) {
        disks.insert(disk.files);
    }
    return {disks.begin(), disks.end()};
}

std::vector<PowerLossFileSystem::Disk> PowerLossFileSystem::disksWithInodesAfterPowerLoss() const {
    const State& s = cut_ ? atCut_ : state_;
    // The files whose bytes on the disk may be either of two.
    std::vector<std::size_t> unflushed;
    // A file whose two versions are equal is left out: both choices would give the same disk and
    // only double the work.
    for (std::size_t i = 0; i < s.inodes.size(); ++i) {
        if (s.inodes[i].bytes != s.inodes[i].onDisk) {
            unflushed.push_back(i);
        }
    }
    std::set<Disk> disks;
    const std::size_t changes = s.pendingNames.size();
    // Each bit of `kept` says whether the pending change of that position reached the disk. With
    // two changes it runs from 0 to 3, and 2 (binary 10) keeps the second without the first. The
    // work doubles with each pending change and each unflushed file: 3 changes and 2 files make 8
    // * 4 = 32 combinations before duplicates go.
    for (std::size_t kept = 0; kept < (std::size_t{1} << changes); ++kept) {
        std::map<std::string, int> names = s.namesOnDisk;
        for (std::size_t c = 0; c < changes; ++c) {
            if (((kept >> c) & 1U) == 0) {
                continue;
            }
            // A kept change may rest on one that was lost. If "t" was created and renamed to "a"
            // and just the rename is kept, "a" gets the inode and erasing "t" finds nothing, which
            // does no harm.
            for (const auto& [name, inode] : s.pendingNames[c]) {
                if (inode < 0) {
                    names.erase(name);
                } else {
                    names[name] = inode;
                }
            }
        }
        for (std::size_t mask = 0; mask < (std::size_t{1} << unflushed.size()); ++mask) {
            Disk disk;
            for (const auto& [name, inode] : names) {
                const auto i = static_cast<std::size_t>(inode);
                const auto at = std::find(unflushed.begin(), unflushed.end(), i);
                // The bit belongs to the inode, not to the name, so two hard links to one file
                // show the same version of its bytes on a given disk.
                const bool reached =
                    at != unflushed.end() &&
                    ((mask >> static_cast<std::size_t>(at - unflushed.begin())) & 1U) != 0;
                disk.files[name] = reached ? s.inodes[i].bytes : s.inodes[i].onDisk;
                disk.inodes[name] = s.inodes[i].number;
            }
            disks.insert(disk);
        }
    }
    return {disks.begin(), disks.end()};
}

int PowerLossFileSystem::open(int dir, const char* path, int flags, mode_t mode) {
    if (!powerOn()) {
        return -1;
    }
    std::string name;
    if (!inFolder(dir)) {
        return fail(EBADF);
    }
    if (!nameOf(path, name)) {
        return fail(ENOENT);
    }
    if (name.empty()) {
        if ((flags & O_ACCMODE) != O_RDONLY) {
            return fail(EISDIR);
        }
        // The inode -1 marks a descriptor of the folder. The calls that need a file's bytes test
        // for it before they use the value as an index.
        open_[nextFd_] = OpenFile{-1, flags, 0};
        return nextFd_++;
    }
    if ((flags & O_DIRECTORY) != 0) {
        return fail(state_.names.count(name) != 0 ? ENOTDIR : ENOENT);
    }
    auto it = state_.names.find(name);
    if (it == state_.names.end()) {
        if ((flags & O_CREAT) == 0) {
            return fail(ENOENT);
        }
        // The new file is empty on both sides and its name is a pending change. Flushing the
        // file's bytes alone therefore does not secure it: until the folder is flushed, some disks
        // lack the name.
        state_.inodes.push_back(Inode{"", "", static_cast<mode_t>(mode & 07777), nextNumber_++});
        changeNames({{name, static_cast<int>(state_.inodes.size()) - 1}});
        it = state_.names.find(name);
    } else if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        return fail(EEXIST);
    }
    // Taken after the push_back above, which may move the inodes and would leave an earlier
    // reference dangling.
    Inode& inode = state_.inodes[static_cast<std::size_t>(it->second)];
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) {
        // Clears what the program sees but not onDisk, so until an fsync a power loss can bring
        // the old content back.
        inode.bytes.clear();
    }
    // Numbers count up and are not given out again, so using a descriptor after its close gets
    // EBADF and does not reach another file.
    open_[nextFd_] = OpenFile{it->second, flags, 0};
    return nextFd_++;
}

ssize_t PowerLossFileSystem::read(int fd, void* buffer, std::size_t count) {
    if (!powerOn()) {
        return -1;
    }
    OpenFile* file = openFile(fd);
    if (file == nullptr || (file->flags & O_ACCMODE) == O_WRONLY) {
        return fail(EBADF);
    }
    if (file->inode < 0) {
        return fail(EISDIR);
    }
    const std::string& bytes = state_.inodes[static_cast<std::size_t>(file->inode)].bytes;
    const auto at = static_cast<std::size_t>(file->position);
    // At or past the end this is 0, the usual end of file. With 10 bytes, position 8 and a count
    // of 4, it is 2.
    const std::size_t n = at >= bytes.size() ? 0 : std::min(count, bytes.size() - at);
    std::memcpy(buffer, bytes.data() + at, n);
    file->position += static_cast<off_t>(n);
    return static_cast<ssize_t>(n);
}

ssize_t PowerLossFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
    if (!powerOn()) {
        return -1;
    }
    OpenFile* file = openFile(fd);
    if (file == nullptr || (file->flags & O_ACCMODE) == O_WRONLY || offset < 0) {
        return fail(file == nullptr ? EBADF : EINVAL);
    }
    if (file->inode < 0) {
        return fail(EISDIR);
    }
    const std::string& bytes = state_.inodes[static_cast<std::size_t>(file->inode)].bytes;
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = at >= bytes.size() ? 0 : std::min(count, bytes.size() - at);
    // Unlike read, this leaves the descriptor's position where it was.
    std::memcpy(buffer, bytes.data() + at, n);
    return static_cast<ssize_t>(n);
}

ssize_t PowerLossFileSystem::write(int fd, const void* buffer, std::size_t count) {
    if (!powerOn()) {
        return -1;
    }
    OpenFile* file = openFile(fd);
    if (file == nullptr || (file->flags & O_ACCMODE) == O_RDONLY || file->inode < 0) {
        return fail(EBADF);
    }
    std::string& bytes = state_.inodes[static_cast<std::size_t>(file->inode)].bytes;
    // Appending goes to the present end at each write, whatever seek or another descriptor did in
    // between.
    if ((file->flags & O_APPEND) != 0) {
        file->position = static_cast<off_t>(bytes.size());
    }
    const auto at = static_cast<std::size_t>(file->position);
    // A position past the end leaves a gap of zero bytes: 2 bytes written at position 5 of a
    // 3-byte file make it 7 long, with bytes 3 and 4 zero. A write inside the file keeps what
    // follows it.
    if (bytes.size() < at + count) {
        bytes.resize(at + count);
    }
    bytes.replace(at, count, static_cast<const char*>(buffer), count);
    file->position += static_cast<off_t>(count);
    return static_cast<ssize_t>(count);
}

ssize_t PowerLossFileSystem::copyFileRange(int fromFd, off_t* fromOffset, int toFd,
                                           std::size_t count) {
    if (!powerOn()) {
        return -1;
    }
    OpenFile* from = openFile(fromFd);
    OpenFile* to = openFile(toFd);
    if (from == nullptr || to == nullptr || from->inode < 0 || to->inode < 0 ||
        (from->flags & O_ACCMODE) == O_WRONLY || (to->flags & O_ACCMODE) == O_RDONLY) {
        return fail(EBADF);
    }
    if ((to->flags & O_APPEND) != 0) {
        return fail(EBADF);  // as Linux does
    }
    // A copy, not a reference: both descriptors may lead to the same file, and the resize below
    // would then change the source while it is being read.
    const std::string source = state_.inodes[static_cast<std::size_t>(from->inode)].bytes;
    // The source is read at *fromOffset and its descriptor's position stays unused, while the
    // target is written at its own position. Both advance by the bytes copied, so a caller can
    // loop until 0 comes back at the end of the source.
    const auto at = static_cast<std::size_t>(*fromOffset);
    const std::size_t n = at >= source.size() ? 0 : std::min(count, source.size() - at);
    std::string& target = state_.inodes[static_cast<std::size_t>(to->inode)].bytes;
    const auto position = static_cast<std::size_t>(to->position);
    if (target.size() < position + n) {
        target.resize(position + n);
    }
    target.replace(position, n, source, at, n);
    to->position += static_cast<off_t>(n);
    *fromOffset += static_cast<off_t>(n);
    return static_cast<ssize_t>(n);
}

int PowerLossFileSystem::cloneRange(int srcFd, off_t srcOffset, int dstFd, off_t dstOffset,
                                    off_t length) {
    if (!powerOn()) {
        return -1;
    }
    OpenFile* from = openFile(srcFd);
    OpenFile* to = openFile(dstFd);
    if (from == nullptr || to == nullptr || from->inode < 0 || to->inode < 0 ||
        (from->flags & O_ACCMODE) == O_WRONLY || (to->flags & O_ACCMODE) == O_RDONLY ||
        (to->flags & O_APPEND) != 0) {
        return fail(EBADF);
    }
    // Comes before the range checks, so once clones are refused even a misaligned range reports
    // EOPNOTSUPP.
    if (refuseClones_) {
        return fail(EOPNOTSUPP);
    }
    const std::string source = state_.inodes[static_cast<std::size_t>(from->inode)].bytes;
    const auto sourceSize = static_cast<off_t>(source.size());
    // As FICLONERANGE: whole blocks, but for a range that reaches the end of the source.
    const bool toTheEnd = srcOffset + length == sourceSize;
    // With blocks of 4096 and a source of 10000 bytes, 1808 bytes from 8192 are accepted because
    // they end at 10000; the same length from 0 gets EINVAL. An empty range is refused too.
    if (srcOffset < 0 || dstOffset < 0 || length <= 0 || srcOffset + length > sourceSize ||
        srcOffset % blockSize_ != 0 || dstOffset % blockSize_ != 0 ||
        (!toTheEnd && length % blockSize_ != 0)) {
        return fail(EINVAL);
    }
    std::string& target = state_.inodes[static_cast<std::size_t>(to->inode)].bytes;
    const auto at = static_cast<std::size_t>(dstOffset);
    const auto n = static_cast<std::size_t>(length);
    if (target.size() < at + n) {
        target.resize(at + n);
    }
    target.replace(at, n, source, static_cast<std::size_t>(srcOffset), n);
    return 0;
}

off_t PowerLossFileSystem::seek(int fd, off_t offset) {
    if (!powerOn()) {
        return -1;
    }
    OpenFile* file = openFile(fd);
    if (file == nullptr || file->inode < 0 || offset < 0) {
        return fail(file == nullptr ? EBADF : EINVAL);
    }
    // Offsets count from the start and may lie past the end; the file itself grows only when
    // something is written there.
    file->position = offset;
    return offset;
}

int PowerLossFileSystem::fsync(int fd) {
    if (!powerOn()) {
        return -1;
    }
    OpenFile* file = openFile(fd);
    if (file == nullptr) {
        return fail(EBADF);
    }
    if (file->inode < 0) {
        // On a folder descriptor this does the same as syncDirectory. The queue is emptied along
        // with the copy, since its changes are now part of namesOnDisk.
        state_.namesOnDisk = state_.names;
        state_.pendingNames.clear();
        return 0;
    }
    Inode& inode = state_.inodes[static_cast<std::size_t>(file->inode)];
    // Covers the bytes alone; the file's name may still be pending.
    inode.onDisk = inode.bytes;
    return 0;
}

int PowerLossFileSystem::syncFileRange(int fd, off_t /*offset*/, off_t /*count*/,
                                       unsigned /*flags*/) {
    if (!powerOn()) {
        return -1;
    }
    const OpenFile* file = openFile(fd);
    return file == nullptr || file->inode < 0 ? fail(EBADF) : 0;
}

int PowerLossFileSystem::close(int fd) {
    if (!powerOn()) {
        return -1;
    }
    return open_.erase(fd) == 1 ? 0 : fail(EBADF);
}

int PowerLossFileSystem::fstat(int fd, struct stat* status) {
    if (!powerOn()) {
        return -1;
    }
    const OpenFile* file = openFile(fd);
    if (file == nullptr) {
        return fail(EBADF);
    }
    *status = {};
    if (file->inode < 0) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    const Inode& inode = state_.inodes[static_cast<std::size_t>(file->inode)];
    status->st_mode = S_IFREG | inode.mode;
    status->st_size = static_cast<off_t>(inode.bytes.size());
    status->st_ino = state_.inodes[static_cast<std::size_t>(file->inode)].number;
    status->st_blksize = static_cast<blksize_t>(blockSize_);
    // Counts the names that lead to this inode now: 2 after a link, and 0 for a file deleted while
    // still open.
    status->st_nlink = static_cast<nlink_t>(
        std::count_if(state_.names.begin(), state_.names.end(),
                      [&](const auto& entry) { return entry.second == file->inode; }));
    return 0;
}

int PowerLossFileSystem::lstat(int dir, const char* path, struct stat* status) {
    if (!powerOn()) {
        return -1;
    }
    std::string name;
    if (!inFolder(dir)) {
        return fail(EBADF);
    }
    if (!nameOf(path, name)) {
        return fail(ENOENT);
    }
    *status = {};
    if (name.empty()) {
        status->st_mode = S_IFDIR | 0755;
        return 0;
    }
    const auto it = state_.names.find(name);
    if (it == state_.names.end()) {
        return fail(ENOENT);
    }
    const Inode& inode = state_.inodes[static_cast<std::size_t>(it->second)];
    status->st_mode = S_IFREG | inode.mode;
    status->st_size = static_cast<off_t>(inode.bytes.size());
    // The same number that fstat reports, so a caller can tell whether a name still leads to the
    // file it has open.
    status->st_ino = state_.inodes[static_cast<std::size_t>(it->second)].number;
    return 0;
}

int PowerLossFileSystem::fchmod(int fd, mode_t mode) {
    if (!powerOn()) {
        return -1;
    }
    OpenFile* file = openFile(fd);
    if (file == nullptr) {
        return fail(EBADF);
    }
    if (file->inode >= 0) {
        // The mode is not part of a Disk; a file system started from one gives its files 0644.
        state_.inodes[static_cast<std::size_t>(file->inode)].mode = mode & 07777;
    }
    return 0;
}

int PowerLossFileSystem::ftruncate(int fd, off_t length) {
    if (!powerOn()) {
        return -1;
    }
    OpenFile* file = openFile(fd);
    if (file == nullptr || file->inode < 0 || (file->flags & O_ACCMODE) == O_RDONLY) {
        return fail(file == nullptr ? EBADF : EINVAL);
    }
    // Cuts the file or extends it with zero bytes. Descriptor positions stay put, and onDisk keeps
    // the former content until an fsync.
    state_.inodes[static_cast<std::size_t>(file->inode)].bytes.resize(
        static_cast<std::size_t>(length));
    return 0;
}

int PowerLossFileSystem::rename(int dir, const char* from, const char* to) {
    if (!powerOn()) {
        return -1;
    }
    std::string source;
    std::string target;
    if (!inFolder(dir)) {
        return fail(EBADF);
    }
    if (!nameOf(from, source) || !nameOf(to, target) || source.empty() || target.empty()) {
        return fail(ENOENT);
    }
    const auto it = state_.names.find(source);
    if (it == state_.names.end()) {
        return fail(ENOENT);
    }
    const int inode = it->second;
    if (source != target) {
        // Both names go in one change, so no disk shows the file under both or under neither
        // because of this rename. An existing target is simply pointed at the new inode. Renaming
        // a name to itself succeeds and queues nothing.
        changeNames({{target, inode}, {source, -1}});
    }
    return 0;
}

int PowerLossFileSystem::link(int dir, const char* from, const char* to) {
    if (!powerOn()) {
        return -1;
    }
    std::string source;
    std::string target;
    if (!inFolder(dir)) {
        return fail(EBADF);
    }
    if (!nameOf(from, source) || !nameOf(to, target) || source.empty() || target.empty()) {
        return fail(ENOENT);
    }
    const auto it = state_.names.find(source);
    if (it == state_.names.end()) {
        return fail(ENOENT);
    }
    if (refuseLinks_) {
        return fail(EPERM);
    }
    if (state_.names.count(target) != 0) {
        return fail(EEXIST);
    }
    // Both names share one inode index, so a write through either is seen through the other.
    changeNames({{target, it->second}});
    return 0;
}

int PowerLossFileSystem::unlink(int dir, const char* path) {
    if (!powerOn()) {
        return -1;
    }
    std::string name;
    if (!inFolder(dir)) {
        return fail(EBADF);
    }
    if (!nameOf(path, name) || name.empty()) {
        return fail(name.empty() ? EISDIR : ENOENT);
    }
    if (state_.names.count(name) == 0) {
        return fail(ENOENT);
    }
    // Only the name goes. The inode stays in state_.inodes, because open descriptors still use it
    // and a disk on which the deletion was lost needs its bytes; removing it would also shift the
    // indices of the others.
    changeNames({{name, -1}});
    return 0;
}

int PowerLossFileSystem::mkdir(int /*dir*/, const char* /*name*/, mode_t /*mode*/) {
    if (!powerOn()) {
        return -1;
    }
    return fail(EPERM);  // one folder only
}

int PowerLossFileSystem::listDirectory(int dir, std::vector<std::string>& names) {
    if (!powerOn()) {
        return -1;
    }
    const OpenFile* folder = openFile(dir);
    if (dir != AT_FDCWD && (folder == nullptr || folder->inode >= 0)) {
        return fail(folder == nullptr ? EBADF : ENOTDIR);
    }
    names.clear();
    // Names come in the map's sorted order, without "." and "..".
    for (const auto& entry : state_.names) {
        names.push_back(entry.first);
    }
    return 0;
}

int PowerLossFileSystem::syncDirectory(int dir) {
    if (!powerOn()) {
        return -1;
    }
    const OpenFile* folder = openFile(dir);
    // Needs an open descriptor of the folder: AT_FDCWD, which listDirectory takes, gets EBADF
    // here.
    if (folder == nullptr || folder->inode >= 0) {
        return fail(folder == nullptr ? EBADF : ENOTDIR);
    }
    state_.namesOnDisk = state_.names;
    state_.pendingNames.clear();
    return 0;
}

int PowerLossFileSystem::flock(int fd, int /*operation*/) {
    if (!powerOn()) {
        return -1;
    }
    // Keeps no lock, so locking never conflicts, even between two descriptors of one file.
    return openFile(fd) == nullptr ? fail(EBADF) : 0;
}

}  // namespace testing_support
