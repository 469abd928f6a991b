#include "store/data_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_set>
#include <vector>

#include "store/change_lock.h"
#include "store/record_count.h"
#include "store/record_stream.h"
#include "store/trash.h"

namespace store {

namespace {

constexpr const char* folder = programFolder;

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

// A pipe, a device or a socket under the data file's name: its bytes are not a file's, and a
// write to it may vanish or never end, so no change touches it.
constexpr const char* notRegularFile = QUORVELIN_DATA_FILE
    " is not a regular file (it is a pipe or a device), and Quorvelin leaves it "
    "alone.";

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
// Opens the data file for appending at its end, creating it when it is missing (`created`
// tells), and gives its status. Returns -1 with `problem` set to the failure for the user, and
// nothing changed, when it cannot, or when the name does not belong to a regular file.
int openForAppend(FileSystem& fs, const char* what, bool& created, struct stat& status,
                  std::string& problem) {
    created = false;
    // O_NONBLOCK: opening a pipe that bears the data file's name must not wait for a reader.
    int fd = fs.open(dataFileName, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = fs.open(dataFileName, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC,
                     0666);
        created = fd >= 0;
    }
    if (fd < 0) {
        if (errno == ENXIO) {  // a pipe that no one reads
            problem = std::string(what) + ' ' + notRegularFile;
        } else {
            problem = describeFailure(what, "opening", dataFileName, errno, nullptr);
        }
        return -1;
    }
    if (fs.fstat(fd, &status) != 0) {
        const int error = errno;
        fs.close(fd);
        if (created) {
            fs.unlink(dataFileName);
        }
        problem = describeFailure(what, "opening", dataFileName, error, nullptr);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        fs.close(fd);
        problem = std::string(what) + ' ' + notRegularFile;
        return -1;
    }
    return fd;
}
// The rewrite from the point where the new contents are complete on disk under newFileName:
// the previous contents get the backup name, the new file takes the data file's name, the
// backup goes.
Outcome replaceDataFile(FileSystem& fs, const char* what, const char* done) {
    constexpr const char* unchanged = QUORVELIN_DATA_FILE " is as it was before.";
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
            return failedOutcome(describeFailure(what, doing, file, error,
                                                 "Your friends are kept in " QUORVELIN_BACKUP_FILE
                                                 "; Quorvelin puts them "
                                                 "back as " QUORVELIN_DATA_FILE
                                                 " at its next start."));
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
                                      "The previous contents stay in " QUORVELIN_BACKUP_FILE ".")};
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
            return failedOutcome(std::string(what_) +
                                 " another running Quorvelin has changed " QUORVELIN_DATA_FILE
                                 " since this friend "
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

    // The friend's old text, the record in `range` (none when it is empty), goes into the
    // trash, on disk, before the rewrite starts; `trashed` takes it out again when the rewrite
    // fails.
    std::optional<Outcome> keepInTrash(const RecordRange& range, TrashedFriend& trashed) {
        if (range.begin == range.end) {
            return std::nullopt;  // no record has the number: nothing is removed
        }
        std::string text(static_cast<std::size_t>(range.end - range.begin), '\0');
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = fs_.pread(in_.fileDescriptor(), text.data() + done,
                                        text.size() - done, static_cast<off_t>(range.begin + done));
            if (n <= 0) {
                return failedOutcome(describeFailure(what_, "reading", dataFileName,
                                                     n < 0 ? errno : EIO, unchanged));
            }
            done += static_cast<std::size_t>(n);
        }
        if (text.back() == separator) {
            text.pop_back();  // a final piece has none
        }
        if (std::string problem = trashed.keep(text, !appendText_.empty(), status_.st_mode, what_);
            !problem.empty()) {
            return failedOutcome(std::move(problem));
        }
        return std::nullopt;
    }

    // The new file takes the data file's name.
    Outcome replace() { return replaceDataFile(fs_, what_, done_); }

  private:
    static constexpr const char* unchanged = QUORVELIN_DATA_FILE " is as it was before.";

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
    struct stat status {};
    std::string problem;
    const int fd = openForAppend(fs, what, created, status, problem);
    if (fd < 0) {
        return failedOutcome(std::move(problem));
    }

    int error = 0;
    std::size_t written = 0;
    const char* doing = writeAndFlush(fs, fd, bytes, created, written, error);
    if (doing == nullptr) {
        // The bytes are on disk; a failing close of the descriptor cannot take them back.
        fs.close(fd);
        return {true, {}};
    }

    // Take off what reached the file, so that no half friend stays behind.
    const char* state = QUORVELIN_DATA_FILE " is as it was before.";
    if (created) {
        fs.close(fd);
        if (fs.unlink(dataFileName) == 0) {
            fs.syncDirectory(folder);
        } else if (written > 0) {
            state = QUORVELIN_DATA_FILE " may hold an unfinished piece of the text at its end.";
        }
    } else {
        if (written > 0 && (fs.ftruncate(fd, status.st_size) != 0 || fs.fsync(fd) != 0)) {
            state = QUORVELIN_DATA_FILE " may hold an unfinished piece of the text at its end.";
        }
        fs.close(fd);
    }
    return failedOutcome(describeFailure(what, doing, dataFileName, error, state));
}

// The write buffer of an import: friends go to the data file in writes of about this size.
constexpr std::size_t importWriteSize = std::size_t{1} * 1024 * 1024;

struct FriendsAppend::State {
    State(FileSystem& f, std::size_t limit, std::size_t filterBytes)
        : fs(f),
          lock(f),
          batchLimit(limit),
          filterWords(std::max<std::size_t>(1, filterBytes / sizeof(std::uint64_t))) {}

    FileSystem& fs;
    FolderLock lock;
    std::size_t batchLimit;
    std::size_t filterWords;
    bool begun = false;
    bool finished = false;  // committed, abandoned, or failed and undone
    std::string failure;    // the failure that ended it, for every later call
    int fd = -1;
    bool created = false;
    std::uint64_t oldLength = 0;
    std::uint64_t added = 0;
    std::uint64_t duplicates = 0;
    // The batch: texts new within the import, in input order (a deque: its strings never move,
    // so the set can view them), and the set of those not yet found in the book.
    std::deque<std::string> batch;
    std::unordered_set<std::string_view> fresh;
    std::size_t batchBytes = 0;
    std::string out;  // bytes waiting to be written
    // A Bloom filter of the friends in the book: those it held as the import began and those
    // the import wrote. A text the filter does not know is not in the book; one it knows may be.
    std::vector<std::uint64_t> known;
    // The number of the record behind which the next comparison with the book starts reading.
    std::uint64_t resumeAt = 0;
    // A final piece the data file ended with, and the first friend written, which joined it.
    std::string tail;
    std::optional<std::string> joined;

    static constexpr const char* what = "The friends could not be imported:";

    bool writeOut(int& error) {
        std::size_t written = 0;
        const bool ok = writeAll(fs, fd, out.data(), out.size(), written, error);
        out.clear();
        return ok;
    }

    // The bits of the filter that stand for `text`: six from one hash, each from its own part.
    template <typename Visit>
    void filterBits(std::string_view text, Visit&& visit) const {
        const std::uint64_t bits = known.size() * 64;
        std::uint64_t h = std::hash<std::string_view>{}(text);
        const std::uint64_t step = (h >> 32) | 1;
        for (int k = 0; k < 6; ++k) {
            visit(static_cast<std::size_t>(h % bits));
            h += step * 0x9e3779b97f4a7c15ULL;
        }
    }

    void remember(std::string_view text) {
        filterBits(text,
                   [&](std::size_t bit) { known[bit / 64] |= std::uint64_t{1} << (bit % 64); });
    }

    bool mayKnow(std::string_view text) const {
        bool all = true;
        filterBits(
            text, [&](std::size_t bit) { all = all && (known[bit / 64] >> (bit % 64) & 1U) != 0; });
        return all;
    }

    // Reads the book as the import begins: every friend in it goes into the filter, and a
    // final piece without its '|' is kept, since the first friend written joins it. Returns
    // the system's error, 0 when the whole book was read.
    int readBook() {
        known.assign(filterWords, 0);
        if (oldLength == 0) {
            return 0;
        }
        RecordStream book(fs);
        book.open(dataFileName);
        if (!book.good()) {
            return book.errorNumber();
        }
        for (;;) {
            const std::string_view record = book.next();
            if (!book.good()) {
                if (book.bad()) {
                    return book.errorNumber();
                }
                tail = record;
                break;
            }
            remember(record);
        }
        book.close();
        return 0;
    }

    // Compares the batch with the book and writes what is new. False with the failure set.
    bool flushBatch() {
        if (batch.empty()) {
            return true;
        }
        // Only the texts the filter knows can be in the book.
        const std::size_t mayBeInBook = static_cast<std::size_t>(std::count_if(
            fresh.begin(), fresh.end(), [&](std::string_view text) { return mayKnow(text); }));
        if (mayBeInBook > 0 && !compareWithBook(mayBeInBook)) {
            return false;
        }
        int error = 0;
        for (const std::string& text : batch) {
            if (fresh.count(text) == 0) {
                continue;
            }
            if (joined && (text == *joined || text == tail + *joined)) {
                ++duplicates;  // the friend that joined the final piece, either way round
                continue;
            }
            if (added == 0 && !tail.empty()) {
                joined = text;
            }
            remember(text);
            out.append(text);
            out.push_back(separator);
            ++added;
            if (out.size() >= importWriteSize && !writeOut(error)) {
                return fail("writing", dataFileName, error);
            }
        }
        if (!out.empty() && !writeOut(error)) {
            return fail("writing", dataFileName, error);
        }
        batch.clear();
        fresh.clear();
        batchBytes = 0;
        return true;
    }

    // Takes the texts of the batch that the book holds out of `fresh`, reading the book until
    // the `mayBeInBook` texts the filter knows are found or every record was read. An import
    // often repeats the book in its order, so the reading starts behind the record where the
    // last one stopped (the records before it are passed over unread) and goes round to the
    // start of the book when it must. False with the failure set.
    bool compareWithBook(std::size_t mayBeInBook) {
        const std::uint64_t start = resumeAt;
        for (int round = 0; round < 2 && mayBeInBook > 0 && (round == 0 || start > 0); ++round) {
            RecordStream book(fs);
            book.open(dataFileName);
            if (!book.good()) {
                return fail("reading", dataFileName, book.errorNumber());
            }
            // Records are counted as next() hands them out; appending leaves their numbers.
            std::uint64_t number = 0;
            while (mayBeInBook > 0 && (round == 0 || number < start)) {
                // A final piece without its '|' is no friend; the one the first friend written
                // made of it is found by flushBatch().
                const std::string_view record = book.next();
                if (!book.good()) {
                    break;
                }
                ++number;
                if (round == 0 && number <= start) {
                    continue;
                }
                const auto found = fresh.find(record);
                if (found != fresh.end()) {
                    if (mayKnow(record) && --mayBeInBook == 0) {
                        resumeAt = number;
                    }
                    fresh.erase(found);
                    ++duplicates;
                }
            }
            if (book.bad()) {
                return fail("reading", dataFileName, book.errorNumber());
            }
            book.close();
        }
        return true;
    }

    // Takes back what was written and ends the import; false with the failure set (from
    // `doing`, `file` and `error`) when a failure ended it, true when abandoned.
    bool fail(const char* doing, const char* file, int error) {
        std::string state = undo();
        failure = store::describeFailure(what, doing, file, error, state.c_str());
        return false;
    }

    // Cuts the data file back, deletes the journal; returns what the user has to know about
    // the data file afterwards.
    std::string undo() {
        finished = true;
        batch.clear();
        fresh.clear();
        out.clear();
        if (fd < 0) {
            return QUORVELIN_DATA_FILE " is as it was before.";
        }
        const bool cut = fs.ftruncate(fd, static_cast<off_t>(oldLength)) == 0 && fs.fsync(fd) == 0;
        fs.close(fd);
        fd = -1;
        if (!cut) {
            // The journal stays, and the next change or start cuts the friends off.
            return QUORVELIN_DATA_FILE
                " may hold an unfinished piece of the new friends at its end; "
                "Quorvelin cuts it off when it next starts or changes the file.";
        }
        if (created) {
            fs.unlink(dataFileName);
        }
        fs.unlink(appendJournalName);
        fs.syncDirectory(folder);
        return QUORVELIN_DATA_FILE " is as it was before.";
    }

    Outcome stopped() const {
        return failedOutcome(failure.empty() ? std::string(what) + " the import was not begun."
                                             : failure);
    }
};

FriendsAppend::FriendsAppend(FileSystem& fs, std::size_t batchBytes, std::size_t filterBytes)
    : state_(std::make_unique<State>(fs, batchBytes, filterBytes)) {}

FriendsAppend::~FriendsAppend() {
    if (state_->begun && !state_->finished) {
        state_->undo();
    }
}

Outcome FriendsAppend::begin() {
    State& s = *state_;
    if (s.begun) {
        return s.stopped();
    }
    s.begun = true;
    if (std::optional<Outcome> stop = beginChange(s.fs, s.lock, State::what)) {
        s.finished = true;
        s.failure = stop->message;
        return *stop;
    }
    struct stat status {};
    std::string problem;
    s.fd = openForAppend(s.fs, State::what, s.created, status, problem);
    if (s.fd < 0) {
        s.finished = true;
        s.failure = problem;
        return failedOutcome(std::move(problem));
    }
    s.oldLength = static_cast<std::uint64_t>(status.st_size);
    if (const int error = s.readBook()) {
        s.fs.close(s.fd);
        s.fd = -1;
        s.finished = true;
        s.failure = describeFailure(State::what, "reading", dataFileName, error,
                                    QUORVELIN_DATA_FILE " is as it was before.");
        return failedOutcome(s.failure);
    }

    // The journal is on the disk, under its name, before the data file gets a byte.
    const std::string text = journalText(s.oldLength, status);
    const int journal =
        s.fs.open(appendJournalName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (journal < 0) {
        const int error = errno;
        s.fs.close(s.fd);
        s.fd = -1;
        if (s.created) {
            s.fs.unlink(dataFileName);
        }
        s.finished = true;
        s.failure = describeFailure(State::what, "creating", appendJournalName, error,
                                    QUORVELIN_DATA_FILE " is as it was before.");
        return failedOutcome(s.failure);
    }
    const char* doing = nullptr;
    int error = 0;
    std::size_t written = 0;
    if (!writeAll(s.fs, journal, text.data(), text.size(), written, error)) {
        doing = "writing";
    } else if (s.fs.fsync(journal) != 0) {
        error = errno;
        doing = "flushing";
    }
    if (s.fs.close(journal) != 0 && doing == nullptr) {
        error = errno;
        doing = "closing";
    }
    if (doing == nullptr && s.fs.syncDirectory(folder) != 0) {
        error = errno;
        doing = "flushing the folder of";
    }
    if (doing != nullptr) {
        s.fail(doing, appendJournalName, error);
        return failedOutcome(s.failure);
    }
    return {true, {}};
}

Outcome FriendsAppend::add(std::string_view text) {
    State& s = *state_;
    if (!s.begun || s.finished) {
        return s.stopped();
    }
    if (text.empty()) {
        return {true, {}};
    }
    if (s.fresh.count(text) != 0) {
        ++s.duplicates;
        return {true, {}};
    }
    s.fresh.insert(s.batch.emplace_back(text));
    s.batchBytes += text.size() + sizeof(std::string);
    if (s.batchBytes >= s.batchLimit && !s.flushBatch()) {
        return s.stopped();
    }
    return {true, {}};
}

Outcome FriendsAppend::commit() {
    State& s = *state_;
    if (!s.begun || s.finished) {
        return s.stopped();
    }
    if (!s.flushBatch()) {
        return s.stopped();
    }
    if (s.fs.fsync(s.fd) != 0) {
        s.fail("flushing", dataFileName, errno);
        return s.stopped();
    }
    // The friends are on the disk; once the journal is gone they stay.
    if (s.fs.unlink(appendJournalName) != 0) {
        s.fail("deleting", appendJournalName, errno);
        return s.stopped();
    }
    if (s.fs.syncDirectory(folder) != 0) {
        // Until the folder is on the disk the journal may come back after a crash and take the
        // friends with it: take them back now, so that it does not matter.
        const int error = errno;
        if (s.fs.ftruncate(s.fd, static_cast<off_t>(s.oldLength)) != 0 || s.fs.fsync(s.fd) != 0) {
            // They cannot be taken back: they are all in the file, and stay unless the computer
            // stops before the folder reaches the disk.
            s.finished = true;
            s.fs.close(s.fd);
            s.fd = -1;
            return {true,
                    describeFailure("The friends were imported, but", "flushing the folder of",
                                    dataFileName, error,
                                    "Should the computer stop before it is written, the import "
                                    "may be undone.")};
        }
        s.fail("flushing the folder of", dataFileName, error);
        return s.stopped();
    }
    s.finished = true;
    s.fs.close(s.fd);
    s.fd = -1;
    return {true, {}};
}

Outcome FriendsAppend::abandon() {
    State& s = *state_;
    if (!s.begun || s.finished) {
        return {};
    }
    std::string state = s.undo();
    if (state != QUORVELIN_DATA_FILE " is as it was before.") {
        return failedOutcome(std::string("The import was stopped, but ") + state);
    }
    return {};
}

std::uint64_t FriendsAppend::added() const {
    return state_->added;
}

std::uint64_t FriendsAppend::duplicates() const {
    return state_->duplicates;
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
    // From here on every failure takes the friend out of the trash again.
    TrashedFriend trashed(fs);
    if (std::optional<Outcome> stop = rewrite.keepInTrash(range, trashed)) {
        return *stop;
    }
    if (std::optional<Outcome> stop = rewrite.createNewFile()) {
        return trashed.finish(*stop);
    }
    if (std::optional<Outcome> stop = rewrite.copyAllButOne(range)) {
        return trashed.finish(*stop);
    }
    if (std::optional<Outcome> stop = rewrite.appendAndFlush()) {
        return trashed.finish(*stop);
    }
    return trashed.finish(rewrite.replace());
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
    Outcome cut = cutOffUnfinishedImport(fs, "An import that was cut off could not be undone:");
    if (!cut.message.empty() && outcome.message.empty()) {
        outcome.message = std::move(cut.message);
    }
    outcome.changed = outcome.changed || cut.changed;
    return outcome;
}

}  // namespace store
