#include "app/open_requests.h"

#include <FL/Fl.H>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace {

// A request holds a few paths: anything longer is no request of the command's.
constexpr std::size_t longestRequest = std::size_t{1} << 20;

std::vector<std::string> pathsOf(const std::string& bytes) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) {
            break;  // a path without its NUL: cut off
        }
        std::string path = bytes.substr(start, end - start);
        start = end + 1;
        struct stat status {};
        if (!path.empty() && path.front() == '/' && ::stat(path.c_str(), &status) == 0 &&
            S_ISREG(status.st_mode) && ::access(path.c_str(), R_OK) == 0) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

// Reads the request `name` in `dir` when it is a regular file of the user's own; false when it
// is none.
bool readRequest(int dir, const char* name, std::string& bytes) {
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
              status.st_uid == ::geteuid() &&
              static_cast<std::size_t>(status.st_size) <= longestRequest;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return ok;
}

struct Listener {
    int dir = -1;
    int watch = -1;
    std::function<void(const std::vector<std::string>&)> open;
};
Listener listener;

void handOver() {
    for (const std::vector<std::string>& paths : takeOpenRequests(listener.dir)) {
        listener.open(paths);
    }
}

void watched(int fd, void* /*data*/) {
    alignas(inotify_event) char events[4096];
    // The events only say that something came: the folder is read whole.
    while (::read(fd, events, sizeof events) > 0) {
    }
    handOver();
}

}  // namespace

std::vector<std::vector<std::string>> takeOpenRequests(int dir) {
    std::vector<std::string> names;
    const int listFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return {};
    }
    DIR* folder = ::fdopendir(listFd);
    if (folder == nullptr) {
        ::close(listFd);
        return {};
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(folder);
    // The command names its requests by the time it wrote them.
    std::sort(names.begin(), names.end());
    std::vector<std::vector<std::string>> requests;
    for (const std::string& name : names) {
        std::string bytes;
        const bool isRequest = readRequest(dir, name.c_str(), bytes);
        struct stat status {};
        const bool isFolder = ::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISDIR(status.st_mode);
        if (!isFolder) {
            ::unlinkat(dir, name.c_str(), 0);
        }
        if (isRequest) {
            std::vector<std::string> paths = pathsOf(bytes);
            if (!paths.empty()) {
                requests.push_back(std::move(paths));
            }
        }
    }
    return requests;
}

bool listenForOpenRequests(std::function<void(const std::vector<std::string>& paths)> open) {
    if (::mkdir(openRequestsFolder, 0700) != 0 && errno != EEXIST) {
        return false;
    }
    const int dir = ::open(openRequestsFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    struct stat status {};
    // The folder must be the user's alone.
    if (::fstat(dir, &status) != 0 || status.st_uid != ::geteuid() ||
        ((status.st_mode & 077) != 0 && ::fchmod(dir, 0700) != 0)) {
        ::close(dir);
        return false;
    }
    // The quorvelin command looks at the lock for a moment when it decides whether to start the
    // program: a start at that moment waits for it.
    bool locked = false;
    for (int i = 0; i < 20 && !locked; ++i) {
        locked = ::flock(dir, LOCK_EX | LOCK_NB) == 0;
        if (!locked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!locked) {
        ::close(dir);
        return false;
    }
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 ||
        ::inotify_add_watch(watch, openRequestsFolder, IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        if (watch >= 0) {
            ::close(watch);
        }
        ::close(dir);
        return false;
    }
    listener.dir = dir;
    listener.watch = watch;
    listener.open = std::move(open);
    Fl::add_fd(watch, FL_READ, watched);
    handOver();
    return true;
}
