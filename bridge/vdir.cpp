/*
 * Keeps a folder of vCard files: it makes and opens the folder, locks it against another run, and
 * lists, reads, writes and deletes cards in it. File operations go through the given FileSystem
 * and are relative to the opened folder; problems name files by the vdir's path. A caller checks
 * problem() after construction, before any other method, since they use folder_ unchecked. Writes
 * and deletions are made durable together by a flush() after the last of them.
 */
#include "bridge/vdir.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "store/durable_file.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace bridge {

namespace {

constexpr std::string_view cardExtension = ".vcf";
constexpr std::string_view temporaryExtension = ".tmp";
// Leaves room for both extensions: 200 + 4 for ".vcf" + 4 for ".tmp" is 208 bytes, under the usual
// limit of 255 for a file name.
constexpr std::size_t longestPlainName = 200;

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Makes `path` and the folders above it that are missing, as mkdir -p does.
int makeFolders(store::FileSystem& fs, const std::string& path) {
    // The search starts at 1 to pass over a leading slash: "/a/b" makes "/a", then "/a/b". A
    // folder that exists already (EEXIST) counts as made, also when another process was quicker.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (!part.empty() && fs.mkdir(AT_FDCWD, part.c_str(), 0700) != 0 && errno != EEXIST) {
            return errno;
        }
        if (slash == std::string::npos) {
            return 0;
        }
    }
}

}  // namespace

std::string inVdir(const store::Folder& vdir, std::string_view name) {
    std::string path = vdir.path();
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

// The extension must come last and in lower case: "x.vcf.tmp", a card still being written, is
// none, and neither is a hidden file.
bool isCardName(std::string_view name) {
    return !name.empty() && name.front() != '.' && endsWith(name, cardExtension) &&
           name.size() > cardExtension.size();
}

std::string cardNameFor(std::string_view uid) {
    // A leading dot would give a name that isCardName refuses, so the card would not be found
    // again. A slash is not among the allowed characters, so a UID cannot point outside the
    // folder.
    bool plain = !uid.empty() && uid.size() <= longestPlainName && uid.front() != '.';
    for (const char c : uid) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '+' || c == '-';
        plain = plain && allowed;
    }
    if (plain) {
        return std::string(uid) + std::string(cardExtension);
    }
    // 10 characters of prefix, 16 digits and the final zero make 27, within the 40. The same UID
    // gives the same name at each run.
    char name[40];
    (void)std::snprintf(name, sizeof name, "quorvelin-%016llx",
                        static_cast<unsigned long long>(XXH3_64bits(uid.data(), uid.size())));
    return std::string(name) + std::string(cardExtension);
}

Vdir::Vdir(store::FileSystem& fs, const std::string& path) : fs_(fs), path_(path) {
    if (const int error = makeFolders(fs, path); error != 0) {
        problem_ = store::systemFailure(store::Action::syncVdir, "making the folder", path, error);
        return;
    }
    folder_.emplace(fs, path);
    if (!folder_->ok()) {
        problem_ = store::systemFailure(store::Action::syncVdir, "opening the folder", path,
                                        folder_->error());
    }
}

// Closing the descriptor also releases the lock, so the lock lasts as long as the object.
Vdir::~Vdir() {
    if (lockFd_ >= 0) {
        fs_.close(lockFd_);
    }
}

// Call it at most once per object: lockFd_ holds a single descriptor, and the destructor closes
// just that one.
std::optional<store::Problem> Vdir::lock(store::Action action) {
    lockFd_ = fs_.open(folder_->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd_ < 0) {
        return store::systemFailure(action, "opening the folder", path_, errno);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // LOCK_NB returns at once, which makes the time limit possible: a try every 5 ms until the
    // deadline. Only a lock still held by another run is reported as otherRunBusy; other errors
    // end the wait immediately.
    while (fs_.flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            return store::systemFailure(
                action, "locking the folder", path_, error,
                error == EWOULDBLOCK ? store::Aftermath::otherRunBusy : store::Aftermath::none);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// After a failure `found` may hold the cards met so far, so it is not to be used as the whole
// collection.
std::optional<store::Problem> Vdir::cards(store::Action action, std::vector<Card>& found) {
    found.clear();
    std::vector<std::string> names;
    if (fs_.listDirectory(folder_->fd(), names) != 0) {
        return store::systemFailure(action, "reading the folder", path_, errno);
    }
    for (std::string& name : names) {
        if (!isCardName(name)) {
            continue;  // "*.tmp", files without an extension, the collection's own files
        }
        Card card;
        // lstat does not follow links, so a symbolic link named like a card is no regular file and
        // is passed over below.
        if (fs_.lstat(folder_->fd(), name.c_str(), &card.status) != 0) {
            if (errno == ENOENT) {
                continue;  // gone since it was listed
            }
            return store::systemFailure(action, "looking at", inVdir(*folder_, name), errno);
        }
        if (!S_ISREG(card.status.st_mode)) {
            continue;
        }
        card.name = std::move(name);
        found.push_back(std::move(card));
    }
    return std::nullopt;
}

std::optional<store::Problem> Vdir::read(store::Action action, const std::string& name,
                                         std::string& bytes, bool& vanished) {
    bytes.clear();
    vanished = false;
    // O_NOFOLLOW refuses a link put in the card's place since the listing, and O_NONBLOCK keeps
    // the open from hanging on a named pipe.
    const int fd =
        fs_.open(folder_->fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            vanished = true;
            return std::nullopt;
        }
        return store::systemFailure(action, "opening", inVdir(*folder_, name), errno);
    }
    const int error = store::readWholeFile(fs_, fd, bytes);
    fs_.close(fd);
    if (error != 0) {
        return store::systemFailure(action, "reading", inVdir(*folder_, name), error);
    }
    return std::nullopt;
}

std::optional<store::Problem> Vdir::write(store::Action action, const std::string& name,
                                          std::string_view bytes, struct stat& status) {
    // Each step runs only if the ones before it succeeded. The card's own name is touched by
    // install() alone, so a failure before that leaves the old card whole.
    store::NewFile file(*folder_, name + std::string(temporaryExtension), action);
    std::optional<store::Problem> failed = file.create(0600);
    if (!failed) {
        failed = file.write(bytes);
    }
    if (!failed) {
        failed = file.finish();
    }
    if (!failed) {
        failed = file.install(name.c_str(), false);
    }
    // Taken after the card is in place, so that `status` describes the file a later listing will
    // see. If this fails, the new card is there all the same.
    if (!failed && fs_.lstat(folder_->fd(), name.c_str(), &status) != 0) {
        failed = store::systemFailure(action, "looking at", name, errno);
    }
    // Up to here a problem holds the bare file name; the vdir's path is put before it once, for
    // all the steps.
    if (failed) {
        failed->file = inVdir(*folder_, failed->file);
    }
    return failed;
}

// A card that is gone already counts as deleted.
std::optional<store::Problem> Vdir::remove(store::Action action, const std::string& name) {
    if (fs_.unlink(folder_->fd(), name.c_str()) != 0 && errno != ENOENT) {
        return store::systemFailure(action, "deleting", inVdir(*folder_, name), errno);
    }
    return std::nullopt;
}

std::optional<store::Problem> Vdir::flush(store::Action action) {
    if (fs_.syncDirectory(folder_->fd()) != 0) {
        return store::systemFailure(action, "flushing the folder", path_, errno);
    }
    return std::nullopt;
}

}  // namespace bridge
