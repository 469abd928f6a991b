#include "search/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace search {

namespace {

// Writes all of `text` to `fd`; returns 0 or the errno of the failed write.
int writeAll(int fd, std::string_view text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Closes `fd`; returns 0 or the errno of the failed close.
int closeChecked(int fd) {
    return ::close(fd) == 0 ? 0 : errno;
}

// The file a path leads to: symbolic links resolved where they can be.
std::string resolvedTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : path;
}

// Writes straight into an existing device or pipe: there is nothing to rename there.
int writeInPlace(const std::string& target, const ContentsWriter& produce) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int written = produce([fd](std::string_view piece) { return writeAll(fd, piece); });
    const int closed = closeChecked(fd);
    return written != 0 ? written : closed;
}

// Creates a new, empty file beside `target` under a name of its own; returns its descriptor
// (and the name in `tempName`), or -1 with errno set.
int createTempBeside(const std::string& target, std::string& tempName) {
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Leave room in the name for the prefix and the suffix.
    if (base.size() > 200) {
        base.resize(200);
    }
    const std::string stem = folder + "." + base + ".saving-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = stem;
        tempName += std::to_string(attempt);
        // 0666 as a new file gets it; the umask takes off what the user wants taken off.
        const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

int saveText(const std::string& path, std::string_view text) {
    return saveStreamed(
        path, [text](const std::function<int(std::string_view)>& write) { return write(text); });
}

int saveStreamed(const std::string& path, const ContentsWriter& produce) {
    const std::string target = resolvedTarget(path);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            return EISDIR;
        }
        if (!S_ISREG(existing.st_mode)) {
            return writeInPlace(target, produce);
        }
        // The new text takes the old file's place only where the old file could be written.
        const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) {
            return errno;
        }
        ::close(probe);
    } else if (errno != ENOENT) {
        return errno;
    }

    std::string tempName;
    const int fd = createTempBeside(target, tempName);
    if (fd < 0) {
        return errno;
    }
    int error = produce([fd](std::string_view piece) { return writeAll(fd, piece); });
    if (error == 0 && exists) {
        // Keep the old file's permissions; where that is not allowed the new file keeps the
        // default ones, which is no reason to refuse the save.
        (void)::fchmod(fd, existing.st_mode & 07777);
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    const int closed = closeChecked(fd);
    if (error == 0) {
        error = closed;
    }
    if (error == 0 && ::rename(tempName.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(tempName.c_str());
    }
    return error;
}

}  // namespace search
