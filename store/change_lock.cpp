/*
 * Brings the program directory into a known state before a change and holds other copies of the
 * program off meanwhile. beginChange() takes the folder's lock, then runs the two repairs, which
 * tell by looking at the names on disk whether an earlier change was cut off. Both report through
 * Outcome: a message without `changed` stops the caller, while a message with `changed` is only a
 * warning. The count of holds is shared by the whole process, so a nested change passes through
 * the same entry without locking again.
 */
#include "store/change_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace store {

namespace {

constexpr const char* folder = programFolder;

constexpr auto lockWait = std::chrono::seconds(2);
// The lock is polled at this pace, since a blocking flock could not give up after lockWait.
constexpr auto lockRetry = std::chrono::milliseconds(1);

// The file system through which this process holds the lock, and how many takes hold it.
FileSystem* holder = nullptr;
int holds = 0;

// Device and inode together name one file, so a data file replaced since the journal was written
// can be told from the one it describes.
struct Journal {
    std::uint64_t length = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Reads the journal at `path`: false with errno set when it cannot be read; `complete` is false
// for a journal not written whole (or not written by Quorvelin).
bool readJournal(FileSystem& fs, Journal& journal, bool& complete) {
    complete = false;
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting should the
    // name belong to a pipe.
    const int fd = fs.open(appendJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A whole journal has at most 112 bytes, with three numbers of up to 20 digits, so a file that
    // fills this buffer fails the comparison below.
    char bytes[256];
    std::size_t size = 0;
    while (size < sizeof bytes) {
        const ssize_t n = fs.read(fd, bytes + size, sizeof bytes - size);
        if (n < 0) {
            // Closing may overwrite errno, which the caller reads for its message.
            const int error = errno;
            fs.close(fd);
            errno = error;
            return false;
        }
        if (n == 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    fs.close(fd);
    const std::string text(bytes, size);
    // The numbers, then the whole text compared with what journalText() makes of them.
    const auto number = [&text](const char* label, std::uint64_t& value) {
        const std::size_t at = text.find(label);
        if (at == std::string::npos) {
            return false;
        }
        const char* begin = text.c_str() + at + std::strlen(label);
        char* end = nullptr;
        // strtoull reports an overflow only through errno, so an older value must be cleared
        // first.
        errno = 0;
        value = std::strtoull(begin, &end, 10);
        return end != begin && errno == 0;
    };
    if (number("\nlength ", journal.length) && number("\ndevice ", journal.device) &&
        number("\ninode ", journal.inode)) {
        struct stat same {};
        same.st_dev = static_cast<dev_t>(journal.device);
        same.st_ino = static_cast<ino_t>(journal.inode);
        // The parser alone is lenient: "length 0120" reads as 120, but the text made again from
        // 120 differs, so the journal does not count. A missing last line is caught the same way.
        complete = text == journalText(journal.length, same);
    }
    return true;
}

}  // namespace

std::string describeFailure(const char* what, const char* doing, const char* file, int error,
                            const char* state) {
    std::string text = what;
    text += ' ';
    text += doing;
    text += ' ';
    text += file;
    text += " failed: ";
    text += std::strerror(error);
    text += '.';
    // A null or empty `state` leaves out the line break too.
    if (state != nullptr && *state != '\0') {
        text += '\n';
        text += state;
    }
    return text;
}

bool writeAll(FileSystem& fs, int fd, const char* data, std::size_t size, std::size_t& written,
              int& error) {
    written = 0;
    // After a short write the loop offers the rest: of 10 bytes with 6 taken, the next call gets 4
    // from data + 6. With size 0 nothing is called and the result is true.
    while (written < size) {
        const ssize_t n = fs.write(fd, data + written, size - written);
        if (n < 0) {
            error = errno;
            return false;
        }
        // A write that takes nothing would repeat forever, so it is reported as a full disk.
        if (n == 0) {
            error = ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// The phrase returned fits the `doing` of describeFailure(). Nothing is taken back here after a
// failure: the caller does that, with the help of `written`.
const char* writeAndFlush(FileSystem& fs, int fd, std::string_view bytes, bool created,
                          std::size_t& written, int& error) {
    if (!writeAll(fs, fd, bytes.data(), bytes.size(), written, error)) {
        return "writing";
    }
    if (fs.fsync(fd) != 0) {
        error = errno;
        return "flushing";
    }
    // Flushing a file does not put its new name on the disk; without this step a crash could lose
    // the name along with the bytes.
    if (created && fs.syncDirectory(folder) != 0) {
        error = errno;
        return "flushing the folder of";
    }
    return nullptr;
}

// Only the outer lock owns the descriptor, and it sets the count to 0, so inner locks must end
// before it.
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
    // flock belongs to an open file description, so opening the folder a second time would make
    // this process wait for its own lock until the deadline.
    if (holds > 0 && holder == &fs_) {
        inner_ = true;
        ++holds;
        return {};
    }
    fd_ = fs_.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        return describeFailure(what, "opening the folder of", dataFileName, errno,
                               QUORVELIN_DATA_FILE " is as it was before.");
    }
    // The steady clock does not jump when the system time is set, so the wait keeps its length.
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    while (fs_.flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        // Only EWOULDBLOCK means that someone else holds the lock; any other error ends the wait
        // at once. The deadline is checked after a failed try, so at least one try is made.
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            return describeFailure(what, "locking the folder of", dataFileName, error,
                                   error == EWOULDBLOCK
                                       ? "Another running Quorvelin is changing it: please try "
                                         "again in a moment. " QUORVELIN_DATA_FILE
                                         " is as it was before."
                                       : QUORVELIN_DATA_FILE " is as it was before.");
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
    // Only ENOENT proves that the data file is missing. After any other error it may still be
    // there, and the rename below would replace it.
    if (errno != ENOENT) {
        return failedOutcome(describeFailure(what, "looking for", dataFileName, errno, nullptr));
    }
    if (fs.lstat(backupFileName, &status) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return failedOutcome(describeFailure(what, "looking for", backupFileName, errno, nullptr));
    }
    if (fs.rename(backupFileName, dataFileName) != 0) {
        return failedOutcome(describeFailure(what, "putting back the backup", backupFileName, errno,
                                             "Your friends are kept in " QUORVELIN_BACKUP_FILE
                                             ": please rename it to " QUORVELIN_DATA_FILE "."));
    }
    if (fs.syncDirectory(folder) != 0) {
        // The rename has taken effect, so `changed` is true and beginChange() goes on in spite of
        // the message.
        return {true, describeFailure(QUORVELIN_BACKUP_FILE " was put back as " QUORVELIN_DATA_FILE
                                                            ", but",
                                      "flushing the folder of", dataFileName, errno, nullptr)};
    }
    return {true, {}};
}

// The journal of an import: the data file's length before the import and which file it is.
// Only a journal written whole counts; one cut short was being written while the data file was
// not touched yet.
std::string journalText(std::uint64_t length, const struct stat& status) {
    // readJournal() compares this text byte for byte. If the wording changes, a journal already on
    // disk counts as incomplete, and it is deleted without its friends being cut off.
    return "Quorvelin append journal\nlength " + std::to_string(length) + "\ndevice " +
           std::to_string(static_cast<std::uint64_t>(status.st_dev)) + "\ninode " +
           std::to_string(static_cast<std::uint64_t>(status.st_ino)) + "\nend\n";
}

// When an import was cut off (its journal is still there), its friends are cut off the data
// file: back to the recorded length, when the data file is still the file the journal names and
// at least that long. Then the journal goes. changed is true when friends were cut off.
Outcome cutOffUnfinishedImport(FileSystem& fs, const char* what) {
    struct stat status {};
    if (fs.lstat(appendJournalName, &status) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return failedOutcome(
            describeFailure(what, "looking for", appendJournalName, errno, nullptr));
    }
    Journal journal;
    bool complete = false;
    if (!S_ISREG(status.st_mode)) {
        complete = false;  // not Quorvelin's: deleted like a journal cut short
    } else if (!readJournal(fs, journal, complete)) {
        return failedOutcome(describeFailure(what, "reading", appendJournalName, errno, nullptr));
    }
    bool cut = false;
    if (complete) {
        const int fd = fs.open(dataFileName, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // With no data file (ENOENT), or a pipe without a reader (ENXIO), there is nothing to cut,
        // and only the journal goes.
        if (fd < 0 && errno != ENOENT && errno != ENXIO) {
            return failedOutcome(
                describeFailure(what, "opening", dataFileName, errno,
                                "An import that was cut off left friends at its end."));
        }
        if (fd >= 0) {
            struct stat data {};
            // The checks use the open descriptor, so the file examined is the one that gets cut.
            // With a recorded length of 1000, a file of 1300 bytes is cut to 1000, while one of
            // 900 is left alone.
            const bool same = fs.fstat(fd, &data) == 0 && S_ISREG(data.st_mode) &&
                              static_cast<std::uint64_t>(data.st_dev) == journal.device &&
                              static_cast<std::uint64_t>(data.st_ino) == journal.inode &&
                              static_cast<std::uint64_t>(data.st_size) >= journal.length;
            if (same && static_cast<std::uint64_t>(data.st_size) > journal.length) {
                // The cut must be on the disk before the journal is deleted, or a crash could
                // leave the friends without the record that removes them. A failure here keeps the
                // journal for the next attempt.
                if (fs.ftruncate(fd, static_cast<off_t>(journal.length)) != 0 ||
                    fs.fsync(fd) != 0) {
                    const int error = errno;
                    fs.close(fd);
                    return failedOutcome(describeFailure(what,
                                                         "cutting off an unfinished import from",
                                                         dataFileName, error, nullptr));
                }
                cut = true;
            }
            fs.close(fd);
        }
    }
    if (fs.unlink(appendJournalName) != 0 && errno != ENOENT) {
        return failedOutcome(describeFailure(what, "deleting", appendJournalName, errno, nullptr));
    }
    // A journal that came back after a crash would still match the file and cut off friends added
    // since, so a failed flush stops the change.
    if (fs.syncDirectory(folder) != 0) {
        return failedOutcome(
            describeFailure(what, "flushing the folder of", dataFileName, errno, nullptr));
    }
    return {cut, {}};
}

// The lock belongs to the caller and stays held after the return, for as long as `lock` lives.
std::optional<Outcome> beginChange(FileSystem& fs, FolderLock& lock, const char* what) {
    if (std::string problem = lock.take(what); !problem.empty()) {
        return failedOutcome(std::move(problem));
    }
    // The backup comes first because the journal is checked against the data file; a rename keeps
    // the inode, so a file put back can still match.
    Outcome recovered = putBackLoneBackup(fs, what);
    if (!recovered.changed && !recovered.message.empty()) {
        return recovered;
    }
    Outcome cut = cutOffUnfinishedImport(fs, what);
    if (!cut.changed && !cut.message.empty()) {
        return cut;
    }
    return std::nullopt;
}

}  // namespace store
