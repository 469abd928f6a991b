#include "store/file_system.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace

int FileSystem::open(const char* path, int flags, mode_t mode) {
    return retryOnInterrupt([&] { return ::open(path, flags, mode); });
}

ssize_t FileSystem::read(int fd, void* buffer, std::size_t count) {
    return retryOnInterrupt([&] { return ::read(fd, buffer, count); });
}

ssize_t FileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
    return retryOnInterrupt([&] { return ::pread(fd, buffer, count, offset); });
}

ssize_t FileSystem::write(int fd, const void* buffer, std::size_t count) {
    return retryOnInterrupt([&] { return ::write(fd, buffer, count); });
}

ssize_t FileSystem::copyFileRange(int fromFd, off_t* fromOffset, int toFd, std::size_t count) {
    return retryOnInterrupt(
        [&] { return ::copy_file_range(fromFd, fromOffset, toFd, nullptr, count, 0); });
}

int FileSystem::cloneRange(int srcFd, off_t srcOffset, int dstFd, off_t dstOffset, off_t length) {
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

int FileSystem::lstat(const char* path, struct stat* status) {
    return ::lstat(path, status);
}

int FileSystem::fchmod(int fd, mode_t mode) {
    return retryOnInterrupt([&] { return ::fchmod(fd, mode); });
}

int FileSystem::ftruncate(int fd, off_t length) {
    return retryOnInterrupt([&] { return ::ftruncate(fd, length); });
}

int FileSystem::rename(const char* from, const char* to) {
    return ::rename(from, to);
}

int FileSystem::link(const char* from, const char* to) {
    return ::link(from, to);
}

int FileSystem::unlink(const char* path) {
    return ::unlink(path);
}

int FileSystem::syncDirectory(const char* path) {
    const int fd =
        retryOnInterrupt([&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        return -1;
    }
    if (retryOnInterrupt([&] { return ::fsync(fd); }) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return ::close(fd);
}

int FileSystem::flock(int fd, int operation) {
    return retryOnInterrupt([&] { return ::flock(fd, operation); });
}

FileSystem& realFileSystem() {
    static FileSystem system;
    return system;
}

}  // namespace store
