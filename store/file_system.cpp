/*
 * Forwards the store's file operations to Linux, one virtual method a call, so that a derived
 * class can stand in for any of them. Calls that a signal may interrupt go through
 * retryOnInterrupt(); the others are made once. Two functions combine several calls:
 * listDirectory() talks to the system directly, while readWholeFile() works through the FileSystem
 * it is given, so a derived one sees its steps.
 */
#include "store/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace store {

namespace {

// Repeats a call for as long as a signal interrupts it.
template <typename Call>
auto retryOnInterrupt(Call call) {
    for (;;) {
        auto result = call();
        // The result is tested first, since a successful call leaves errno as it was, perhaps
        // still EINTR from the round before.
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace

int FileSystem::open(int dir, const char* name, int flags, mode_t mode) {
    return retryOnInterrupt([&] { return ::openat(dir, name, flags, mode); });
}

ssize_t FileSystem::read(int fd, void* buffer, std::size_t count) {
    return retryOnInterrupt([&] { return ::read(fd, buffer, count); });
}

ssize_t FileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
    return retryOnInterrupt([&] { return ::pread(fd, buffer, count, offset); });
}

ssize_t FileSystem::write(int fd, const void* buffer, std::size_t count) {
    // Only an interrupted call is repeated, not a short one: a count below `count` is returned as
    // success, and the caller has to write the rest.
    return retryOnInterrupt([&] { return ::write(fd, buffer, count); });
}

ssize_t FileSystem::copyFileRange(int fromFd, off_t* fromOffset, int toFd, std::size_t count) {
    // The null target offset makes the kernel write at the position of `toFd` and advance it, so a
    // seek() beforehand decides where the copy lands.
    return retryOnInterrupt(
        [&] { return ::copy_file_range(fromFd, fromOffset, toFd, nullptr, count, 0); });
}

int FileSystem::cloneRange(int srcFd, off_t srcOffset, int dstFd, off_t dstOffset, off_t length) {
    // The request is made on the target descriptor and names the source inside the structure. A
    // length of 0 means up to the end of the source, not nothing.
    file_clone_range range{};
    range.src_fd = srcFd;
    range.src_offset = static_cast<__u64>(srcOffset);
    range.src_length = static_cast<__u64>(length);
    range.dest_offset = static_cast<__u64>(dstOffset);
    return retryOnInterrupt([&] { return ::ioctl(dstFd, FICLONERANGE, &range); });
}

off_t FileSystem::seek(int fd, off_t offset) {
    return ::lseek(fd, offset, SEEK_SET);
}

int FileSystem::fsync(int fd) {
    return retryOnInterrupt([&] { return ::fsync(fd); });
}

int FileSystem::syncFileRange(int fd, off_t offset, off_t count, unsigned flags) {
    return retryOnInterrupt([&] { return ::sync_file_range(fd, offset, count, flags); });
}

// close is not repeated: Linux has released the descriptor even when it reports EINTR.
int FileSystem::close(int fd) {
    return ::close(fd);
}

int FileSystem::fstat(int fd, struct stat* status) {
    return ::fstat(fd, status);
}

int FileSystem::lstat(int dir, const char* name, struct stat* status) {
    return ::fstatat(dir, name, status, AT_SYMLINK_NOFOLLOW);
}

int FileSystem::fchmod(int fd, mode_t mode) {
    return retryOnInterrupt([&] { return ::fchmod(fd, mode); });
}

int FileSystem::ftruncate(int fd, off_t length) {
    return retryOnInterrupt([&] { return ::ftruncate(fd, length); });
}

int FileSystem::rename(int dir, const char* from, const char* to) {
    return ::renameat(dir, from, dir, to);
}

int FileSystem::link(int dir, const char* from, const char* to) {
    // Unlike rename(), this fails with EEXIST when `to` is taken. With flags 0 a symbolic link is
    // linked itself, not its target.
    return ::linkat(dir, from, dir, to, 0);
}

int FileSystem::unlink(int dir, const char* name) {
    return ::unlinkat(dir, name, 0);
}

int FileSystem::mkdir(int dir, const char* name, mode_t mode) {
    return ::mkdirat(dir, name, mode);
}

int FileSystem::listDirectory(int dir, std::vector<std::string>& names) {
    // Names gathered before a failing readdir stay in the list, so it counts only when 0 is
    // returned.
    names.clear();
    // A descriptor of its own: the listing reads through it, and closedir closes it.
    const int fd =
        retryOnInterrupt([&] { return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        return -1;
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        // Saved because close may overwrite the errno that the caller is to see.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared every round because the work in between may set it.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    const int error = errno;
    ::closedir(listing);
    errno = error;
    return error == 0 ? 0 : -1;
}

int FileSystem::syncDirectory(int dir) {
    return retryOnInterrupt([&] { return ::fsync(dir); });
}

int FileSystem::flock(int fd, int operation) {
    return retryOnInterrupt([&] { return ::flock(fd, operation); });
}

FileSystem& realFileSystem() {
    static FileSystem system;
    return system;
}

int readWholeFile(FileSystem& fs, int fd, std::string& bytes) {
    struct stat status {};
    if (fs.fstat(fd, &status) != 0) {
        return errno;
    }
    // Checked before reading, since a pipe or device could block, or end at once and pass for an
    // empty file.
    if (!S_ISREG(status.st_mode)) {
        return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    }
    // The size only spares reallocations: the loop runs until read gives 0, so a file that grew
    // meanwhile is still read to its end. Reading starts at the current position of `fd`, which
    // must therefore be at the start.
    bytes.reserve(bytes.size() + static_cast<std::size_t>(status.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = fs.read(fd, chunk, sizeof chunk);
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace store
