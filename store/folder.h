// The book's folder, opened once: the data file and every file kept beside it are named
// relative to it (openat and its family), never to the current directory, so that nothing
// needs to change directory to work on a book and a book renamed or moved while it is open
// stays the one that was opened.
#pragma once

#include <string>

#include "store/file_system.h"

namespace store {

class Folder {
  public:
    // Opens the folder at `path` (absolute, or relative to the current directory) through
    // `fs`. ok() tells whether it opened; error() why not.
    Folder(FileSystem& fs, const std::string& path);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&&) = delete;

    bool ok() const { return fd_ >= 0; }
    int error() const { return error_; }
    FileSystem& fs() const { return *fs_; }
    // The open folder, for the calls of `fs` that name a file in it.
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

  private:
    FileSystem* fs_;
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace store
