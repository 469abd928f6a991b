#include "store/change_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace store {

namespace {

// The folder that holds the data file.
constexpr const char* folder = ".";

constexpr auto lockWait = std::chrono::seconds(2);
constexpr auto lockRetry = std::chrono::milliseconds(1);

// The file system through which this process holds the lock, and how many takes hold it.
FileSystem* holder = nullptr;
int holds = 0;

}  // namespace

std::string failure(const char* what, const char* doing, const char* file, int error,
                    const char* state) {
    std::string text = what;
    text += ' ';
    text += doing;
    text += ' ';
    text += file;
    text += " failed: ";
    text += std::strerror(error);
    text += '.';
    if (state != nullptr && *state != '\0') {
        text += '\n';
        text += state;
    }
    return text;
}

bool writeAll(FileSystem& fs, int fd, const char* data, std::size_t size, std::size_t& written,
              int& error) {
    written = 0;
    while (written < size) {
        const ssize_t n = fs.write(fd, data + written, size - written);
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) {
            error = ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

FolderLock::~FolderLock() {
    if (inner_) {
        --holds;
        return;
    }
    if (fd_ >= 0) {
        holder = nullptr;
        holds = 0;
        fs_.close(fd_);  // gives the lock back
    }
}

std::string FolderLock::take(const char* what) {
    if (holds > 0 && holder == &fs_) {
        inner_ = true;
        ++holds;
        return {};
    }
    fd_ = fs_.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        return failure(what, "opening the folder of", dataFileName, errno,
                       "Quorvelin.dat is as it was before.");
    }
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    while (fs_.flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            return failure(what, "locking the folder of", dataFileName, error,
                           error == EWOULDBLOCK
                               ? "Another running Quorvelin is changing it: please try "
                                 "again in a moment. Quorvelin.dat is as it was before."
                               : "Quorvelin.dat is as it was before.");
        }
        std::this_thread::sleep_for(lockRetry);
    }
    holder = &fs_;
    holds = 1;
    return {};
}

Outcome putBackLoneBackup(FileSystem& fs, const char* what) {
    struct stat status {};
    if (fs.lstat(dataFileName, &status) == 0) {
        return {};
    }
    if (errno != ENOENT) {
        return failed(failure(what, "looking for", dataFileName, errno, nullptr));
    }
    if (fs.lstat(backupFileName, &status) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return failed(failure(what, "looking for", backupFileName, errno, nullptr));
    }
    if (fs.rename(backupFileName, dataFileName) != 0) {
        return failed(failure(what, "putting back the backup", backupFileName, errno,
                              "Your friends are kept in Quorvelin.BAK: please rename it to "
                              "Quorvelin.dat."));
    }
    if (fs.syncDirectory(folder) != 0) {
        return {true, failure("Quorvelin.BAK was put back as Quorvelin.dat, but",
                              "flushing the folder of", dataFileName, errno, nullptr)};
    }
    return {true, {}};
}

std::optional<Outcome> beginChange(FileSystem& fs, FolderLock& lock, const char* what) {
    if (std::string problem = lock.take(what); !problem.empty()) {
        return failed(std::move(problem));
    }
    Outcome recovered = putBackLoneBackup(fs, what);
    if (!recovered.changed && !recovered.message.empty()) {
        return recovered;
    }
    return std::nullopt;
}

}  // namespace store
