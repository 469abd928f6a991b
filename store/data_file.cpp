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
#include "store/record_stream.h"
#include "store/trash.h"

namespace store {

namespace {

// The folder that holds the data file.
constexpr const char* folder = ".";

// Kept bytes are copied as soon as this many have gathered, while they are still in the cache.
constexpr std::uint64_t copyChunk = std::uint64_t{64} * 1024 * 1024;
// The buffer of the copy where the file system cannot copy inside the kernel.
constexpr std::size_t copyBufferSize = std::size_t{1} * 1024 * 1024;

// A pipe, a device or a socket under the data file's name: its bytes are not a file's, and a
// write to it may vanish or never end, so no change touches it.
constexpr const char* notRegularFile =
    "Quorvelin.dat is not a regular file (it is a pipe or a device), and Quorvelin leaves it "
    "alone.";

// The errors with which a file system says that it cannot copy inside the kernel.
bool copyUnsupported(int error) {
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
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
                    // copy_file_range does not tell which side failed; a full disk is the
                    // target's, anything else is taken as the source's.
                    return fail(errno, errno == ENOSPC || errno == EDQUOT || errno == EFBIG);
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

    int error = 0;
    bool writing = false;

  private:
    bool fail(int e, bool w) {
        error = e;
        writing = w;
        return false;
    }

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
            problem = failure(what, "opening", dataFileName, errno, nullptr);
        }
        return -1;
    }
    if (fs.fstat(fd, &status) != 0) {
        const int error = errno;
        fs.close(fd);
        if (created) {
            fs.unlink(dataFileName);
        }
        problem = failure(what, "opening", dataFileName, error, nullptr);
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
    constexpr const char* unchanged = "Quorvelin.dat is as it was before.";
    const auto giveUp = [&](const char* doing, const char* file, int error) {
        fs.unlink(newFileName);
        return failed(failure(what, doing, file, error, unchanged));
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
            return failed(failure(what, doing, file, error, unchanged));
        }
        if (fs.rename(backupFileName, dataFileName) != 0) {
            return failed(failure(what, doing, file, error,
                                  "Your friends are kept in Quorvelin.BAK; Quorvelin puts them "
                                  "back as Quorvelin.dat at its next start."));
        }
        fs.syncDirectory(folder);
        return failed(failure(what, doing, file, error, unchanged));
    };
    if (fs.syncDirectory(folder) != 0) {
        return rollBack("flushing the folder of", backupFileName, errno);
    }
    if (fs.rename(newFileName, dataFileName) != 0) {
        return rollBack("renaming", newFileName, errno);
    }
    // The new contents are the data file now; what is left is tidying up.
    if (fs.syncDirectory(folder) != 0) {
        // Keep the backup: until the folder is on disk it may still be needed.
        return {true, failure(done, "flushing the folder of", dataFileName, errno,
                              "The previous contents stay in Quorvelin.BAK.")};
    }
    if (fs.unlink(backupFileName) != 0) {
        return {true, failure(done, "deleting", backupFileName, errno,
                              "It holds the previous contents and is replaced at the next "
                              "change.")};
    }
    if (fs.syncDirectory(folder) != 0) {
        return {true, failure(done, "flushing the folder of", dataFileName, errno, nullptr)};
    }
    return {true, {}};
}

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
        return failed(std::move(problem));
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
    return failed(failure(what, doing, dataFileName, error, state));
}

// The write buffer of an import: friends go to the data file in writes of about this size.
constexpr std::size_t importWriteSize = std::size_t{1} * 1024 * 1024;
// The filter of the friends an import wrote into an empty book: 8 MiB, which keeps the chance
// that a batch of 100 thousand new friends must be compared with the book below one in 20 up to
// a million friends written.
constexpr std::size_t filterWords = std::size_t{1} << 20;

struct FriendsAppend::State {
    State(FileSystem& f, std::size_t limit) : fs(f), lock(f), batchLimit(limit) {}

    FileSystem& fs;
    FolderLock lock;
    std::size_t batchLimit;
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
    // When the book was empty as the import began, the friends in it are those the import wrote;
    // `written` remembers them (a Bloom filter). A batch none of whose texts the filter may
    // know cannot hold one of them, and is written without reading the book.
    std::vector<std::uint64_t> written;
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
        const std::uint64_t bits = written.size() * 64;
        std::uint64_t h = std::hash<std::string_view>{}(text);
        const std::uint64_t step = (h >> 32) | 1;
        for (int k = 0; k < 6; ++k) {
            visit(static_cast<std::size_t>(h % bits));
            h += step * 0x9e3779b97f4a7c15ULL;
        }
    }

    bool mayHaveWritten(std::string_view text) const {
        bool all = true;
        filterBits(text, [&](std::size_t bit) {
            all = all && (written[bit / 64] >> (bit % 64) & 1U) != 0;
        });
        return all;
    }

    // Whether the book may hold a text of the batch: always, but when it was empty as the
    // import began and the filter knows none of them.
    bool bookMayHoldOne() const {
        if (oldLength != 0 || written.empty()) {
            return true;
        }
        return std::any_of(fresh.begin(), fresh.end(),
                           [&](std::string_view text) { return mayHaveWritten(text); });
    }

    // Compares the batch with the book and writes what is new. False with the failure set.
    bool flushBatch() {
        if (batch.empty()) {
            return true;
        }
        if (bookMayHoldOne() && !compareWithBook()) {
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
            if (!written.empty()) {
                filterBits(text, [&](std::size_t bit) {
                    written[bit / 64] |= std::uint64_t{1} << (bit % 64);
                });
            }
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

    // Takes the texts of the batch that the book holds out of `fresh`. False with the failure
    // set.
    bool compareWithBook() {
        RecordStream book(fs);
        book.open(dataFileName);
        if (!book.good()) {
            return fail("reading", dataFileName, book.errorNumber());
        }
        while (!fresh.empty()) {
            const std::string_view record = book.next();
            if (!book.good()) {
                // The end of the file. A final piece without its '|' is no friend, but the
                // first friend written joins it into one record.
                if (added == 0 && !book.bad()) {
                    tail = record;
                }
                break;
            }
            const auto found = fresh.find(record);
            if (found != fresh.end()) {
                fresh.erase(found);
                ++duplicates;
            }
        }
        if (book.bad()) {
            return fail("reading", dataFileName, book.errorNumber());
        }
        book.close();
        return true;
    }

    // Takes back what was written and ends the import; false with the failure set (from
    // `doing`, `file` and `error`) when a failure ended it, true when abandoned.
    bool fail(const char* doing, const char* file, int error) {
        std::string state = undo();
        failure = store::failure(what, doing, file, error, state.c_str());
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
            return "Quorvelin.dat is as it was before.";
        }
        const bool cut = fs.ftruncate(fd, static_cast<off_t>(oldLength)) == 0 && fs.fsync(fd) == 0;
        fs.close(fd);
        fd = -1;
        if (!cut) {
            // The journal stays, and the next change or start cuts the friends off.
            return "Quorvelin.dat may hold an unfinished piece of the new friends at its end; "
                   "Quorvelin cuts it off when it next starts or changes the file.";
        }
        if (created) {
            fs.unlink(dataFileName);
        }
        fs.unlink(appendJournalName);
        fs.syncDirectory(folder);
        return "Quorvelin.dat is as it was before.";
    }

    Outcome stopped() const {
        return failed(failure.empty() ? std::string(what) + " the import was not begun." : failure);
    }
};

FriendsAppend::FriendsAppend(FileSystem& fs, std::size_t batchBytes)
    : state_(std::make_unique<State>(fs, batchBytes)) {}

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
        return failed(std::move(problem));
    }
    s.oldLength = static_cast<std::uint64_t>(status.st_size);
    if (s.oldLength == 0) {
        s.written.assign(filterWords, 0);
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
        s.failure = failure(State::what, "creating", appendJournalName, error,
                            "Quorvelin.dat is as it was before.");
        return failed(s.failure);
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
        return failed(s.failure);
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
            return {true, failure("The friends were imported, but", "flushing the folder of",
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
    if (state != "Quorvelin.dat is as it was before.") {
        return failed(std::string("The import was stopped, but ") + state);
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
                        const RecordStream::FileId* readFrom) {
    const bool replacing = !appendText.empty();
    const char* what =
        replacing ? "The friend could not be changed:" : "The friend could not be removed:";
    const char* done = replacing ? "The friend was changed, but" : "The friend was removed, but";
    constexpr const char* unchanged = "Quorvelin.dat is as it was before.";

    FolderLock lock(fs);
    if (std::optional<Outcome> stop = beginChange(fs, lock, what)) {
        return *stop;
    }

    RecordStream in(fs);
    in.open(dataFileName);
    if (!in.good()) {
        if (in.errorNumber() == EINVAL) {  // RecordStream's word for a pipe or a device
            return failed(std::string(what) + ' ' + notRegularFile);
        }
        return failed(failure(what, "opening", dataFileName, in.errorNumber(), unchanged));
    }
    struct stat status {};
    if (fs.fstat(in.fileDescriptor(), &status) != 0) {
        return failed(failure(what, "reading", dataFileName, errno, unchanged));
    }
    if (readFrom != nullptr && !(in.openedFile() == *readFrom)) {
        return failed(std::string(what) +
                      " another running Quorvelin has changed Quorvelin.dat since this friend "
                      "was shown, and its number may belong to another friend now.\n" +
                      unchanged + " Please look the friend up again.");
    }

    // The friend's old text is in the trash, on disk, before the rewrite starts; every failure
    // from here on takes it out again (trashed.finish).
    TrashedFriend trashed(fs);
    if (std::string problem = trashed.keep(number, replacing, status.st_mode, what);
        !problem.empty()) {
        return failed(std::move(problem));
    }

    // The new contents go to a file of their own, made afresh, with the data file's permissions.
    if (fs.unlink(newFileName) != 0 && errno != ENOENT) {
        return trashed.finish(
            failed(failure(what, "deleting the old", newFileName, errno, unchanged)));
    }
    const int out =
        fs.open(newFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        return trashed.finish(failed(failure(what, "creating", newFileName, errno, unchanged)));
    }
    bool outOpen = true;
    const auto giveUp = [&](const char* doing, const char* file, int error) {
        if (outOpen) {
            fs.close(out);
        }
        fs.unlink(newFileName);
        return trashed.finish(failed(failure(what, doing, file, error, unchanged)));
    };
    if (fs.fchmod(out, status.st_mode & 07777) != 0) {
        return giveUp("setting the permissions of", newFileName, errno);
    }

    // Copy every record but the one dropped, in spans as long as the records lie side by side:
    // an empty record or the dropped one ends a span.
    SpanCopier copier(fs, in.fileDescriptor(), out);
    std::uint64_t spanBegin = 0;
    std::uint64_t spanEnd = 0;
    const auto flush = [&] {
        const bool ok = spanEnd <= spanBegin || copier.copy(spanBegin, spanEnd);
        if (ok && spanEnd > spanBegin) {
            // The disk writes what has been copied while the rest is read and copied, so that
            // the flush at the end finds most of it written. Only a hint: the flush reports
            // any error.
            (void)fs.syncFileRange(out, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        spanBegin = spanEnd;
        return ok;
    };
    std::int64_t current = 0;
    for (;;) {
        // The records side by side before the one dropped, and after it, pass a block at a time;
        // next() reads the dropped one, empty records and the end of the file.
        const std::uint64_t most =
            current < number ? static_cast<std::uint64_t>(number - 1 - current) : UINT64_MAX;
        const std::uint64_t from = in.position();
        const std::uint64_t passed = in.passSideBySide(most);
        if (in.bad()) {
            return giveUp("reading", dataFileName, in.errorNumber());
        }
        if (passed > 0) {
            current += static_cast<std::int64_t>(passed);
            if (from != spanEnd) {
                if (!flush()) {
                    break;
                }
                spanBegin = from;
            }
            spanEnd = in.position();
            if (spanEnd - spanBegin >= copyChunk && !flush()) {
                break;
            }
            continue;
        }
        const std::string_view record = in.next();
        if (in.bad()) {
            return giveUp("reading", dataFileName, in.errorNumber());
        }
        if (record.empty()) {
            break;  // the end of the file
        }
        ++current;
        const std::uint64_t begin = in.recordOffset();
        const std::uint64_t end = begin + record.size() + (in.eof() ? 0 : 1);
        if (current == number || begin != spanEnd) {
            if (!flush()) {
                break;
            }
            spanBegin = spanEnd = current == number ? end : begin;
        }
        if (current != number) {
            spanEnd = end;
            if (spanEnd - spanBegin >= copyChunk && !flush()) {
                break;
            }
        }
        if (in.eof()) {
            break;
        }
    }
    if (copier.error == 0) {
        flush();
    }
    if (copier.error != 0) {
        return copier.writing ? giveUp("writing", newFileName, copier.error)
                              : giveUp("reading", dataFileName, copier.error);
    }
    if (replacing) {
        std::string bytes;
        bytes.reserve(appendText.size() + 1);
        bytes.append(appendText);
        bytes.push_back(separator);
        std::size_t written = 0;
        int error = 0;
        if (!writeAll(fs, out, bytes.data(), bytes.size(), written, error)) {
            return giveUp("writing", newFileName, error);
        }
    }
    if (fs.fsync(out) != 0) {
        return giveUp("flushing", newFileName, errno);
    }
    outOpen = false;
    if (fs.close(out) != 0) {
        return giveUp("closing", newFileName, errno);
    }
    in.close();
    return trashed.finish(replaceDataFile(fs, what, done));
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
