/*
 * Owns the folder's descriptor from construction to destruction; after a failed open, fd_ stays
 * negative and nothing is closed.
 */
#include "store/folder.h"

#include <fcntl.h>

#include <cerrno>

namespace store {

Folder::Folder(FileSystem& fs, const std::string& path) : fs_(&fs), path_(path) {
    fd_ = fs.open(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
    }
}

Folder::~Folder() {
    if (fd_ >= 0) {
        fs_->close(fd_);
    }
}

Folder::Folder(Folder&& other) noexcept
    : fs_(other.fs_), path_(std::move(other.path_)), fd_(other.fd_), error_(other.error_) {
    // Otherwise both destructors would close the same descriptor.
    other.fd_ = -1;
}

}  // namespace store
