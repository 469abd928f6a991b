#include "store/data_file.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "store/record_count.h"
#include "store/record_stream.h"

namespace store {

namespace {

// The folder that holds the data file.
constexpr const char* folder = ".";

// Kept bytes are copied as soon as this many have gathered, while they are still in the cache.
constexpr std::uint64_t copyChunk = std::uint64_t{64} * 1024 * 1024;
// The buffer of the copy where the file system cannot copy inside the kernel.
constexpr std::size_t copyBufferSize = std::size_t{1} * 1024 * 1024;
// How much of the data file one read takes when it looks for the end of a record.
constexpr std::size_t probeSize = std::size_t{64} * 1024;

// Where a record lies in the data file: [begin, end), its '|' included.
struct RecordRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// "<what> <doing> <file> failed: <reason>.\n<state>", where `what` is either a failure ("The
// friend could not be added:") or a change made with a warning ("The friend was removed, but").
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
    if (state != nullptr && *state != '\0') {
        text += '\n';
        text += state;
    }
    return text;
}

Outcome failedOutcome(std::string message) {
    return Outcome{false, std::move(message)};
}

// A pipe, a device or a socket under the data file's name: its bytes are not a file's, and a
// write to it may vanish or never end, so no change touches it.
constexpr const char* notRegularFile =
    "Quorvelin.dat is not a regular file (it is a pipe or a device), and Quorvelin leaves it "
    "alone.";

// Two copies of the program may run at once. Each change of the data file holds an exclusive
// advisory lock on the folder that holds it (a name that no change ever moves) from its first
// look at the files to its last step, so that the changes of two copies never mix: one waits
// for the other, up to lockWait, and then gives up with a message.
constexpr auto lockWait = std::chrono::seconds(2);
constexpr auto lockRetry = std::chrono::milliseconds(1);

class FolderLock {
  public:
    explicit FolderLock(FileSystem& fs) : fs_(fs) {}
    ~FolderLock() {
        if (fd_ >= 0) {
            fs_.close(fd_);  // gives the lock back
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Empty when the lock is held; otherwise the failure for the user, which starts with
    // `what` and says that the data file is unchanged.
    std::string take(const char* what) {
        fd_ = fs_.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            return describeFailure(what, "opening the folder of", dataFileName, errno,
                                   "Quorvelin.dat is as it was before.");
        }
        const auto deadline = std::chrono::steady_clock::now() + lockWait;
        while (fs_.flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                return describeFailure(what, "locking the folder of", dataFileName, error,
                                       error == EWOULDBLOCK
                                           ? "Another running Quorvelin is changing it: please try "
                                             "again in a moment. Quorvelin.dat is as it was before."
                                           : "Quorvelin.dat is as it was before.");
            }
            std::this_thread::sleep_for(lockRetry);
        }
        return {};
    }

  private:
    FileSystem& fs_;
    int fd_ = -1;
};

// Writes all of `size` bytes, going on after a short write; false with `error` set when a write
// fails or makes no progress. `written` counts the bytes that did reach the file.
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

// The errors with which a file system says that it cannot copy inside the kernel.
bool copyUnsupported(int error) {
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
}

// The errors with which a file system says that it cannot share blocks between these files.
bool cloneRefused(int error) {
    return error == EOPNOTSUPP || error == EXDEV || error == EINVAL || error == ENOSYS ||
           error == ENOTTY;
}

// copy_file_range and the clone do not tell which side failed; a full disk is the target's,
// anything else is taken as the source's.
bool copyErrorIsTargets(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// The first separator in [p, end) that closes an empty record, or `end`. `afterSeparator`
// tells whether the byte before p is a separator, or p is the start of the file.
const char* emptyRecordIn(const char* p, const char* end, bool afterSeparator) {
    for (; p < end && *p == separator; ++p) {
        if (afterSeparator) {
            return p;
        }
        afterSeparator = true;
    }
    if (p == end) {
        return end;
    }
    const SideBySide side = countSideBySide(p, end);
    return side.records > 0 && side.stop < end && *side.stop == separator ? side.stop : end;
}

// The errors with which a file system says that it has no hard links for this file.
bool linkUnsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK ||
           error == EXDEV;
}

// Copies the bytes [from, to) of `source` to `target` at its file position, leaving the
// position of `source` alone.
class SpanCopier {
  public:
    SpanCopier(FileSystem& fs, int source, int target)
        : fs_(fs), source_(source), target_(target) {}

    // False with `error` and `writing` (the failed side: true for the target) set on failure.
    bool copy(std::uint64_t from, std::uint64_t to) {
        auto offset = static_cast<off_t>(from);
        const auto end = static_cast<off_t>(to);
        while (offset < end) {
            const auto count =
                static_cast<std::size_t>(std::min<off_t>(end - offset, off_t{1} << 30));
            if (inKernel_) {
                const ssize_t n = fs_.copyFileRange(source_, &offset, target_, count);
                if (n > 0) {
                    continue;
                }
                if (n == 0) {
                    // The source ended early: it got shorter while it was being copied.
                    return fail(EIO, false);
                }
                if (!copyUnsupported(errno)) {
                    return fail(errno, copyErrorIsTargets(errno));
                }
                inKernel_ = false;
            }
            buffer_.resize(copyBufferSize);
            const ssize_t n =
                fs_.pread(source_, buffer_.data(), std::min(count, buffer_.size()), offset);
            if (n <= 0) {
                return fail(n == 0 ? EIO : errno, false);
            }
            std::size_t written = 0;
            int writeError = 0;
            if (!writeAll(fs_, target_, buffer_.data(), static_cast<std::size_t>(n), written,
                          writeError)) {
                return fail(writeError, true);
            }
            offset += n;
        }
        return true;
    }

    // Records a failure: false.
    bool fail(int e, bool w) {
        error = e;
        writing = w;
        return false;
    }

    int error = 0;
    bool writing = false;

  private:
    FileSystem& fs_;
    int source_;
    int target_;
    bool inKernel_ = true;
    std::vector<char> buffer_;
};

// When the data file is missing and the backup is present, a change was cut off after it had
// moved the data file aside: the backup becomes the data file again. Fails when it cannot tell,
// so that no new data file is started beside a backup that holds the friends.
Outcome putBackLoneBackup(FileSystem& fs, const char* what) {
    struct stat status {};
    if (fs.lstat(dataFileName, &status) == 0) {
        return {};
    }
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
        return failedOutcome(
            describeFailure(what, "putting back the backup", backupFileName, errno,
                            "Your friends are kept in Quorvelin.BAK: please rename it to "
                            "Quorvelin.dat."));
    }
    if (fs.syncDirectory(folder) != 0) {
        return {true, describeFailure("Quorvelin.BAK was put back as Quorvelin.dat, but",
                                      "flushing the folder of", dataFileName, errno, nullptr)};
    }
    return {true, {}};
}

// The rewrite from the point where the new contents are complete on disk under newFileName:
// the previous contents get the backup name, the new file takes the data file's name, the
// backup goes.
Outcome replaceDataFile(FileSystem& fs, const char* what, const char* done) {
    constexpr const char* unchanged = "Quorvelin.dat is as it was before.";
    const auto giveUp = [&](const char* doing, const char* file, int error) {
        fs.unlink(newFileName);
        return failedOutcome(describeFailure(what, doing, file, error, unchanged));
    };
    // A backup left over from an earlier change is replaced.
    if (fs.unlink(backupFileName) != 0 && errno != ENOENT) {
        return giveUp("deleting the old", backupFileName, errno);
    }
    bool movedAside = false;
    if (fs.link(dataFileName, backupFileName) != 0) {
        if (!linkUnsupported(errno)) {
            return giveUp("making the backup", backupFileName, errno);
        }
        if (fs.rename(dataFileName, backupFileName) != 0) {
            return giveUp("renaming", dataFileName, errno);
        }
        movedAside = true;
    }
    // Undoes the backup step after a failure: the data file has its previous contents then.
    const auto rollBack = [&](const char* doing, const char* file, int error) {
        fs.unlink(newFileName);
        if (!movedAside) {
            fs.unlink(backupFileName);
            return failedOutcome(describeFailure(what, doing, file, error, unchanged));
        }
        if (fs.rename(backupFileName, dataFileName) != 0) {
            return failedOutcome(
                describeFailure(what, doing, file, error,
                                "Your friends are kept in Quorvelin.BAK; Quorvelin puts them "
                                "back as Quorvelin.dat at its next start."));
        }
        fs.syncDirectory(folder);
        return failedOutcome(describeFailure(what, doing, file, error, unchanged));
    };
    // No flush of the folder before the rename: whichever of the backup and the rename reach
    // the disk, the data file's name holds the old or the new contents, or the backup alone
    // holds the old ones and the next start puts it back.
    if (fs.rename(newFileName, dataFileName) != 0) {
        return rollBack("renaming", newFileName, errno);
    }
    // The new contents are the data file now; what is left is tidying up.
    if (fs.syncDirectory(folder) != 0) {
        // Keep the backup: until the folder is on disk it may still be needed.
        return {true, describeFailure(done, "flushing the folder of", dataFileName, errno,
                                      "The previous contents stay in Quorvelin.BAK.")};
    }
    // The backup's deletion needs no flush: a backup that comes back after a power loss
    // stands beside the data file, which the next start keeps, and the next change replaces it.
    if (fs.unlink(backupFileName) != 0) {
        return {true, describeFailure(done, "deleting", backupFileName, errno,
                                      "It holds the previous contents and is replaced at the next "
                                      "change.")};
    }
    return {true, {}};
}

// Every change starts here: it takes the folder's lock and puts a lone backup back. Returns the
// failure that stops the change, if there is one.
std::optional<Outcome> beginChange(FileSystem& fs, FolderLock& lock, const char* what) {
    if (std::string problem = lock.take(what); !problem.empty()) {
        return failedOutcome(std::move(problem));
    }
    Outcome recovered = putBackLoneBackup(fs, what);
    if (!recovered.changed && !recovered.message.empty()) {
        return recovered;
    }
    return std::nullopt;
}

// One rewrite of the data file, in the order of its steps. Each step returns the failure that
// stops the rewrite, if there is one; a failure after the new file was made also deletes it.
class Rewrite {
  public:
    Rewrite(FileSystem& fs, std::string_view appendText)
        : fs_(fs),
          in_(fs),
          appendText_(appendText),
          what_(appendText.empty() ? "The friend could not be removed:"
                                   : "The friend could not be changed:"),
          done_(appendText.empty() ? "The friend was removed, but"
                                   : "The friend was changed, but") {}
    ~Rewrite() {
        if (out_ >= 0) {
            fs_.close(out_);
        }
    }
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;

    const char* what() const { return what_; }

    // Opens the data file and checks that it is a regular file and, with `shown`, the one in
    // which the number was counted.
    std::optional<Outcome> openAndCheck(const RecordStream::Place* shown) {
        in_.open(dataFileName);
        if (!in_.good()) {
            if (in_.errorNumber() == EINVAL) {  // RecordStream's word for a pipe or a device
                return failedOutcome(std::string(what_) + ' ' + notRegularFile);
            }
            return failedOutcome(
                describeFailure(what_, "opening", dataFileName, in_.errorNumber(), unchanged));
        }
        if (fs_.fstat(in_.fileDescriptor(), &status_) != 0) {
            return failedOutcome(describeFailure(what_, "reading", dataFileName, errno, unchanged));
        }
        if (shown != nullptr && !in_.openedFile().sameFile(shown->file)) {
            return failedOutcome(
                std::string(what_) +
                " another running Quorvelin has changed Quorvelin.dat since this friend "
                "was shown, and its number may belong to another friend now.\n" +
                unchanged + " Please look the friend up again.");
        }
        return std::nullopt;
    }

    // Makes the file for the new contents afresh, with the data file's permissions.
    std::optional<Outcome> createNewFile() {
        if (fs_.unlink(newFileName) != 0 && errno != ENOENT) {
            return failedOutcome(
                describeFailure(what_, "deleting the old", newFileName, errno, unchanged));
        }
        out_ = fs_.open(newFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out_ < 0) {
            return failedOutcome(describeFailure(what_, "creating", newFileName, errno, unchanged));
        }
        if (fs_.fchmod(out_, status_.st_mode & 07777) != 0) {
            return giveUp("setting the permissions of", newFileName, errno);
        }
        return std::nullopt;
    }

    // Finds record number `number`: its bytes, its '|' included, lie in [range.begin,
    // range.end) of the data file; both are the end of the file when the number names no record.
    // With `shown`, the place where the browsing pass read it, the record is taken from there
    // when the data file still holds the bytes that were read and a record starts and ends
    // there, and the place is that of a record with this number; otherwise the records are
    // counted from the start of the file.
    std::optional<Outcome> locateRecord(std::int64_t number, const RecordStream::Place* shown,
                                        RecordRange& range) {
        if (shown != nullptr && number >= 1 &&
            shown->number == static_cast<std::uint64_t>(number) &&
            shown->file.sameBytes(RecordStream::idOf(status_)) && !shown->emptyRecordBefore) {
            int error = 0;
            if (recordAt(shown->offset, range, error)) {
                cleanBefore_ = true;
                return std::nullopt;
            }
            if (error != 0) {
                return giveUp("reading", dataFileName, error);
            }
        }
        return locateByNumber(number, range);
    }

    // Copies every record but the one in `range` to the new file: the bytes before it are
    // cloned where the file system shares blocks (and copied in the kernel where it does not),
    // the bytes after it are copied, and the separators of empty records are left out.
    std::optional<Outcome> copyAllButOne(const RecordRange& range) {
        SpanCopier copier(fs_, in_.fileDescriptor(), out_);
        const bool copied = cleanBefore_ ? cloneOrCopy(copier, range.begin)
                                         : copyKeepingRecords(copier, 0, range.begin);
        if (copied && copyKeepingRecords(copier, range.end, UINT64_MAX)) {
            return std::nullopt;
        }
        return copier.writing ? giveUp("writing", newFileName, copier.error)
                              : giveUp("reading", dataFileName, copier.error);
    }

    // Writes the text to append, if there is one, and its separator, then flushes and closes
    // the new file: its contents are complete on the disk.
    std::optional<Outcome> appendAndFlush() {
        if (!appendText_.empty()) {
            std::string bytes;
            bytes.reserve(appendText_.size() + 1);
            bytes.append(appendText_);
            bytes.push_back(separator);
            std::size_t written = 0;
            int error = 0;
            if (!writeAll(fs_, out_, bytes.data(), bytes.size(), written, error)) {
                return giveUp("writing", newFileName, error);
            }
        }
        if (fs_.fsync(out_) != 0) {
            return giveUp("flushing", newFileName, errno);
        }
        const int out = out_;
        out_ = -1;
        if (fs_.close(out) != 0) {
            return giveUp("closing", newFileName, errno);
        }
        in_.close();
        return std::nullopt;
    }

    // The new file takes the data file's name.
    Outcome replace() { return replaceDataFile(fs_, what_, done_); }

  private:
    static constexpr const char* unchanged = "Quorvelin.dat is as it was before.";

    // Whether a record starts at `offset` (the byte before it is a '|', or it is the first) and
    // where it ends; false without `error` when none does.
    bool recordAt(std::uint64_t offset, RecordRange& range, int& error) {
        const auto size = static_cast<std::uint64_t>(status_.st_size);
        if (offset >= size) {
            return false;
        }
        std::vector<char> bytes(probeSize);
        const std::uint64_t from = offset > 0 ? offset - 1 : 0;
        for (std::uint64_t at = from; at < size;) {
            const ssize_t n =
                fs_.pread(in_.fileDescriptor(), bytes.data(), bytes.size(), static_cast<off_t>(at));
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                return false;
            }
            const char* p = bytes.data();
            const char* end = p + n;
            if (at == from) {
                if (offset > 0 && *p++ != separator) {
                    return false;  // the middle of a record
                }
                if (p == end || *p == separator) {
                    return false;  // an empty record
                }
            }
            const void* bar = std::memchr(p, separator, static_cast<std::size_t>(end - p));
            if (bar != nullptr) {
                range = {
                    offset,
                    at + static_cast<std::uint64_t>(static_cast<const char*>(bar) - bytes.data()) +
                        1};
                return true;
            }
            at += static_cast<std::uint64_t>(n);
        }
        range = {offset, size};  // a final piece
        return true;
    }

    // Counts the records from the start of the file up to number `number`, noting whether an
    // empty record lies before it.
    std::optional<Outcome> locateByNumber(std::int64_t number, RecordRange& range) {
        const std::int64_t wanted = number >= 1 ? number : INT64_MAX;
        std::int64_t current = 0;
        std::uint64_t expected = 0;  // where the next record starts when no empty one is between
        cleanBefore_ = true;
        for (;;) {
            // The records side by side before the one wanted pass a block at a time; next()
            // reads the wanted one, empty records and the end of the file.
            const std::uint64_t passed =
                current < wanted - 1
                    ? in_.passSideBySide(static_cast<std::uint64_t>(wanted - 1 - current))
                    : 0;
            if (in_.bad()) {
                return giveUp("reading", dataFileName, in_.errorNumber());
            }
            if (passed > 0) {
                current += static_cast<std::int64_t>(passed);
                expected = in_.position();
                continue;
            }
            const std::string_view record = in_.next();
            if (in_.bad()) {
                return giveUp("reading", dataFileName, in_.errorNumber());
            }
            if (in_.recordOffset() != expected) {
                cleanBefore_ = false;  // empty records lie between
            }
            const std::uint64_t begin = in_.recordOffset();
            const std::uint64_t end = begin + record.size() + (in_.eof() ? 0 : 1);
            if (record.empty()) {
                range = {begin, begin};  // the end of the file: no record has the number
                return std::nullopt;
            }
            if (++current == wanted) {
                range = {begin, end};
                return std::nullopt;
            }
            if (in_.eof()) {
                range = {end, end};
                return std::nullopt;
            }
            expected = end;
        }
    }

    // The bytes [0, length) of the data file, which hold no empty record, become the first
    // bytes of the new file: the whole blocks among them shared with the data file where the
    // file system can, the rest copied.
    bool cloneOrCopy(SpanCopier& copier, std::uint64_t length) {
        const auto block = static_cast<std::uint64_t>(status_.st_blksize);
        const bool toTheEnd = length == static_cast<std::uint64_t>(status_.st_size);
        const std::uint64_t shared = block == 0 ? 0 : toTheEnd ? length : length - length % block;
        if (shared > 0) {
            if (fs_.cloneRange(in_.fileDescriptor(), 0, out_, 0, static_cast<off_t>(shared)) == 0) {
                // Cloning leaves the file position alone; the copies go on behind the clone.
                if (fs_.seek(out_, static_cast<off_t>(shared)) < 0) {
                    return copier.fail(errno, true);
                }
                return shared == length || copyInChunks(copier, shared, length);
            }
            if (!cloneRefused(errno)) {
                return copier.fail(errno, copyErrorIsTargets(errno));
            }
        }
        return copyInChunks(copier, 0, length);
    }

    // Copies [from, to) of the data file to the new file at its position, a chunk at a time:
    // the disk writes what has been copied while the rest is copied, so that the flush at the
    // end finds most of it written. The hint is only a hint: the flush reports any error.
    bool copyInChunks(SpanCopier& copier, std::uint64_t from, std::uint64_t to) {
        while (from < to) {
            const std::uint64_t end = to - from > copyChunk ? from + copyChunk : to;
            if (!copier.copy(from, end)) {
                return false;
            }
            (void)fs_.syncFileRange(out_, 0, 0, SYNC_FILE_RANGE_WRITE);
            from = end;
        }
        return true;
    }

    // Copies the records in [from, to) of the data file (up to its end at most) to the new
    // file, leaving out the separators of empty records. `from` is the start of a record or of
    // an empty one.
    bool copyKeepingRecords(SpanCopier& copier, std::uint64_t from, std::uint64_t to) {
        std::vector<char>& buffer = scanBuffer_;
        buffer.resize(copyBufferSize);
        std::uint64_t spanBegin = from;
        std::uint64_t at = from;
        bool afterSeparator = true;
        const auto copyPendingSpan = [&](std::uint64_t spanEnd) {
            return copyInChunks(copier, spanBegin, spanEnd);
        };
        while (at < to) {
            const ssize_t n =
                fs_.pread(in_.fileDescriptor(), buffer.data(),
                          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - at)),
                          static_cast<off_t>(at));
            if (n < 0) {
                return copier.fail(errno, false);
            }
            if (n == 0) {
                break;  // the end of the file
            }
            const char* const base = buffer.data();
            const char* const end = base + n;
            for (const char* p = base;;) {
                const char* empty = emptyRecordIn(p, end, afterSeparator);
                if (empty == end) {
                    break;
                }
                const std::uint64_t dropped = at + static_cast<std::uint64_t>(empty - base);
                if (!copyPendingSpan(dropped)) {
                    return false;
                }
                spanBegin = dropped + 1;
                p = empty + 1;
                afterSeparator = true;
            }
            afterSeparator = end[-1] == separator;
            at += static_cast<std::uint64_t>(n);
            if (at - spanBegin >= copyChunk) {
                if (!copyPendingSpan(at)) {
                    return false;
                }
                spanBegin = at;
            }
        }
        return copyPendingSpan(at);
    }

    Outcome giveUp(const char* doing, const char* file, int error) {
        if (out_ >= 0) {
            fs_.close(out_);
            out_ = -1;
        }
        fs_.unlink(newFileName);
        return failedOutcome(describeFailure(what_, doing, file, error, unchanged));
    }

    FileSystem& fs_;
    RecordStream in_;
    std::string_view appendText_;
    const char* what_;
    const char* done_;
    struct stat status_ {};
    int out_ = -1;
    bool cleanBefore_ = false;  // no empty record lies before the one located
    std::vector<char> scanBuffer_;
};

}  // namespace

Outcome appendFriend(FileSystem& fs, std::string_view text) {
    if (text.empty()) {
        return {};
    }
    constexpr const char* what = "The friend could not be added:";
    FolderLock lock(fs);
    if (std::optional<Outcome> stop = beginChange(fs, lock, what)) {
        return *stop;
    }
    std::string bytes;
    bytes.reserve(text.size() + 1);
    bytes.append(text);
    bytes.push_back(separator);

    bool created = false;
    // O_NONBLOCK: opening a pipe that bears the data file's name must not wait for a reader.
    int fd = fs.open(dataFileName, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = fs.open(dataFileName, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC,
                     0666);
        created = fd >= 0;
    }
    if (fd < 0) {
        if (errno == ENXIO) {  // a pipe that no one reads
            return failedOutcome(std::string(what) + ' ' + notRegularFile);
        }
        return failedOutcome(describeFailure(what, "opening", dataFileName, errno, nullptr));
    }
    struct stat status {};
    if (fs.fstat(fd, &status) != 0) {
        const int error = errno;
        fs.close(fd);
        if (created) {
            fs.unlink(dataFileName);
        }
        return failedOutcome(describeFailure(what, "opening", dataFileName, error, nullptr));
    }
    if (!S_ISREG(status.st_mode)) {
        fs.close(fd);
        return failedOutcome(std::string(what) + ' ' + notRegularFile);
    }

    const char* doing = nullptr;
    int error = 0;
    std::size_t written = 0;
    if (!writeAll(fs, fd, bytes.data(), bytes.size(), written, error)) {
        doing = "writing";
    } else if (fs.fsync(fd) != 0) {
        error = errno;
        doing = "flushing";
    } else if (created && fs.syncDirectory(folder) != 0) {
        error = errno;
        doing = "flushing the folder of";
    }
    if (doing == nullptr) {
        // The bytes are on disk; a failing close of the descriptor cannot take them back.
        fs.close(fd);
        return {true, {}};
    }

    // Take off what reached the file, so that no half friend stays behind.
    const char* state = "Quorvelin.dat is as it was before.";
    if (created) {
        fs.close(fd);
        if (fs.unlink(dataFileName) == 0) {
            fs.syncDirectory(folder);
        } else if (written > 0) {
            state = "Quorvelin.dat may hold an unfinished piece of the text at its end.";
        }
    } else {
        if (written > 0 && (fs.ftruncate(fd, status.st_size) != 0 || fs.fsync(fd) != 0)) {
            state = "Quorvelin.dat may hold an unfinished piece of the text at its end.";
        }
        fs.close(fd);
    }
    return failedOutcome(describeFailure(what, doing, dataFileName, error, state));
}

Outcome rewriteDataFile(FileSystem& fs, std::int64_t number, std::string_view appendText,
                        const RecordStream::Place* shown) {
    FolderLock lock(fs);
    Rewrite rewrite(fs, appendText);
    if (std::optional<Outcome> stop = beginChange(fs, lock, rewrite.what())) {
        return *stop;
    }
    if (std::optional<Outcome> stop = rewrite.openAndCheck(shown)) {
        return *stop;
    }
    RecordRange range;
    if (std::optional<Outcome> stop = rewrite.locateRecord(number, shown, range)) {
        return *stop;
    }
    if (std::optional<Outcome> stop = rewrite.createNewFile()) {
        return *stop;
    }
    if (std::optional<Outcome> stop = rewrite.copyAllButOne(range)) {
        return *stop;
    }
    if (std::optional<Outcome> stop = rewrite.appendAndFlush()) {
        return *stop;
    }
    return rewrite.replace();
}

Outcome recoverDataFile(FileSystem& fs) {
    // While another running copy changes the data file, a lone backup is part of its change:
    // leave it alone. Every change puts a lone backup back before it starts.
    FolderLock lock(fs);
    if (!lock.take("").empty()) {
        return {};
    }
    Outcome outcome = putBackLoneBackup(fs, "The backup of your friends could not be put back:");
    struct stat status {};
    if (fs.lstat(dataFileName, &status) == 0) {
        fs.unlink(newFileName);
    }
    return outcome;
}

}  // namespace store
