/*
 * Reads, rewrites and empties the trash, with the folder's lock held throughout; emptyTrash takes
 * that lock itself, the rest get it from their caller. A rewrite reads and parses the whole file,
 * lets keptEntries pick the bytes that stay, and hands them to rewriteTrash, which replaces or
 * deletes the file. TrashedFriends serves one change of the book: prepare() settles the file and
 * its mode, keep() appends and holds the file open, and takeBack() or close() ends that. One
 * replaceable clock both stamps new entries and decides which have expired.
 */
#include "store/trash.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "store/data_format.h"
#include "store/durable_file.h"
#include "store/recovery.h"

namespace store {

namespace {

// Handed out by reference, so that setTrashClock can swap the stored clock in place.
TrashClock& clock() {
    static TrashClock c;
    return c;
}

std::time_t now() {
    return clock() ? clock()() : std::time(nullptr);
}

// The trash's bytes: none (and `exists` false) when there is no trash. Returns 0 or the errno
// of the failure, with `doing` set.
int readTrashFile(const LockHeld& held, std::string& bytes, bool& exists, const char*& doing) {
    FileSystem& fs = held.fs();
    bytes.clear();
    exists = false;
    doing = "opening";
    // O_NONBLOCK keeps the open from hanging should the name belong to a FIFO without a writer.
    const int fd = fs.open(held.dir(), trashFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? 0 : errno;
    }
    doing = "reading";
    const int error = readWholeFile(fs, fd, bytes);
    fs.close(fd);
    // Stays false after a failed read, when `bytes` must not be taken for the trash.
    exists = error == 0;
    return error;
}

bool anyExpired(const TrashContents& contents) {
    // An entry exactly 2,592,000 seconds old stays: with the clock at 10,000,000 the limit is
    // 7,408,000, and only times below it have expired. keptEntries must draw the same line.
    const std::time_t oldest = now() - trashKeepsSeconds;
    return std::any_of(contents.entries.begin(), contents.entries.end(),
                       [&](const TrashEntry& e) { return e.time < oldest; });
}

}  // namespace

TrashClock setTrashClock(TrashClock c) {
    // After the swap the parameter holds the former clock, which a test can hand back later to
    // restore it.
    std::swap(clock(), c);
    return c;
}

std::optional<Problem> readTrash(const LockHeld& held, Action action, ReadTrash& trash,
                                 Aftermath after) {
    const char* doing = nullptr;
    // `doing` names the step under way, so the message tells a failed open from a failed read.
    if (const int error = readTrashFile(held, trash.bytes, trash.exists, doing)) {
        return systemFailure(action, doing, trashFileName, error, after);
    }
    trash.contents = parseTrash(trash.bytes);
    return std::nullopt;
}

Problem damagedNote(std::size_t damagedBytes, std::size_t wholeEntries) {
    Problem note = condition(Action::readTrash, Problem::Kind::trashDamaged);
    note.number = damagedBytes;
    note.count = wholeEntries;
    return note;
}

std::string keptEntries(std::string_view bytes, const TrashContents& contents,
                        const std::vector<std::size_t>& dropped, std::size_t& count) {
    const std::time_t oldest = now() - trashKeepsSeconds;
    std::string kept;
    count = 0;
    for (std::size_t i = 0; i < contents.entries.size(); ++i) {
        if (std::find(dropped.begin(), dropped.end(), i) != dropped.end() ||
            contents.entries[i].time < oldest) {
            continue;
        }
        // Copies the entry's own bytes rather than formatting it again, so `bytes` must be the
        // very text `contents` was parsed from, and spans[i] must belong to entries[i]. With spans
        // 0-40, 40-90 and 90-120, none expired and `dropped` {1}, the result is bytes 0-40
        // followed by 90-120, and `count` is 2.
        kept.append(
            bytes.substr(contents.spans[i].begin, contents.spans[i].end - contents.spans[i].begin));
        ++count;
    }
    return kept;
}

std::optional<Problem> readTrashContents(const LockHeld& held, Action action,
                                         TrashContents& contents) {
    ReadTrash trash;
    if (std::optional<Problem> failed = readTrash(held, action, trash, Aftermath::bookUnchanged)) {
        return failed;
    }
    contents = std::move(trash.contents);
    return std::nullopt;
}

std::optional<Problem> rewriteTrash(const LockHeld& held, Action action, const std::string& kept,
                                    std::string_view damaged, mode_t mode) {
    FileSystem& fs = held.fs();
    // Comes before the trash is touched: if the damaged bytes cannot be put aside, the old trash,
    // still holding them, stays as it is.
    if (!damaged.empty()) {
        AppendFile aside(held.folder(), damagedTrashFileName, action);
        std::optional<Problem> failed = aside.open({true, mode});
        if (!failed) {
            failed = aside.append(damaged);
        }
        if (failed) {
            return failed;
        }
    }
    if (kept.empty()) {
        fs.unlink(held.dir(), newTrashFileName);
        // A trash that is already missing counts as deleted; the folder is flushed all the same.
        if (fs.unlink(held.dir(), trashFileName) != 0 && errno != ENOENT) {
            return systemFailure(action, "deleting", trashFileName, errno);
        }
        if (fs.syncDirectory(held.dir()) != 0) {
            return systemFailure(action, "flushing the folder of", trashFileName, errno);
        }
        return std::nullopt;
    }
    std::optional<Problem> failed =
        replaceFile(held.folder(), trashFileName, newTrashFileName, mode, action,
                    [&kept](const auto& write) { return write(kept); });
    if (failed && failed->warning) {
        // The trash is in place, but its folder may not be on the disk: not yet done.
        failed->warning = false;
    }
    return failed;
}

mode_t dataFileMode(const LockHeld& held) {
    struct stat status {};
    return held.fs().lstat(held.dir(), dataFileName, &status) == 0 ? status.st_mode & 07777 : 0600;
}

Outcome emptyTrash(const Folder& folder) {
    constexpr Action action = Action::emptyTrash;
    FolderLock lock(folder);
    std::optional<Problem> failed = lock.take(action);
    if (!failed) {
        // Settles any journal first, since undoing a cut-off change cuts back or deletes the trash
        // that the journal speaks of.
        failed = beginChange(lock.held(), action);
    }
    if (failed) {
        return Outcome::failed(*failed);
    }
    FileSystem& fs = folder.fs();
    fs.unlink(folder.fd(), newTrashFileName);
    if (fs.unlink(folder.fd(), trashFileName) != 0) {
        if (errno == ENOENT) {
            return Outcome::nothingToDo();
        }
        return Outcome::failed(systemFailure(action, "deleting", trashFileName, errno));
    }
    // The trash is already gone here, so a failed flush is only a warning on a finished job,
    // whereas rewriteTrash reports it as a failure.
    if (fs.syncDirectory(folder.fd()) != 0) {
        return Outcome::done().add(
            systemWarning(action, "flushing the folder of", trashFileName, errno));
    }
    return Outcome::done();
}

std::optional<Problem> takeOutOfTrash(const LockHeld& held, Action action,
                                      const std::vector<std::size_t>& entries) {
    if (entries.empty()) {
        return std::nullopt;
    }
    ReadTrash trash;
    if (std::optional<Problem> failed = readTrash(held, action, trash, Aftermath::none)) {
        return failed;
    }
    std::size_t left = 0;
    // The indexes count the entries as read just now, so the caller must have numbered them under
    // this same lock, with no rewrite since. Expired entries go too, and when nothing is left the
    // file is deleted.
    const std::string kept = keptEntries(trash.bytes, trash.contents, entries, left);
    return rewriteTrash(held, action, kept, trash.contents.damaged, dataFileMode(held));
}

// The trash as it was opened to take the entries.
struct TrashedFriends::Appended {
    explicit Appended(const LockHeld& held, Action action)
        : file(held.folder(), trashFileName, action) {}
    AppendFile file;
};

TrashedFriends::TrashedFriends(const LockHeld& held, Action action)
    : held_(held), action_(action) {}

// Defined here, where Appended is a complete type, because the unique_ptr must be able to delete
// it.
TrashedFriends::~TrashedFriends() = default;

std::optional<Problem> TrashedFriends::prepare(mode_t mode, std::optional<struct stat>& before) {
    // Drops the file type bits, so a whole st_mode may be passed in.
    mode_ = mode & 07777;
    ReadTrash trash;
    if (std::optional<Problem> failed =
            readTrash(held_, action_, trash, Aftermath::bookUnchanged)) {
        return failed;
    }
    const TrashContents& contents = trash.contents;
    // Must come before the lstat below: a rewrite puts a new file in place or removes the trash,
    // and the journal made from `before` has to name the file and length that keep() will append
    // to.
    if (!contents.damaged.empty() || anyExpired(contents)) {
        std::size_t count = 0;
        const std::string kept = keptEntries(trash.bytes, contents, {}, count);
        if (std::optional<Problem> failed =
                rewriteTrash(held_, action_, kept, contents.damaged, mode_)) {
            failed->after = Aftermath::bookUnchanged;
            return failed;
        }
        if (!contents.damaged.empty()) {
            note_ = damagedNote(contents.damaged.size(), count);
        }
    }
    struct stat status {};
    before.reset();
    if (held_.fs().lstat(held_.dir(), trashFileName, &status) == 0) {
        before = status;
    } else if (errno != ENOENT) {
        return systemFailure(action_, "looking for", trashFileName, errno,
                             Aftermath::bookUnchanged);
    }
    return std::nullopt;
}

std::optional<Problem> TrashedFriends::keep(const std::vector<Entry>& entries) {
    if (entries.empty()) {
        return std::nullopt;
    }
    std::string bytes;
    // Read once, so that all entries of one change carry the same time and expire together.
    const std::time_t when = now();
    for (const Entry& entry : entries) {
        bytes += trashEntryBytes(entry.kind, when, entry.text);
    }
    // Stays set after a success, with the file open, so that takeBack() can still undo the append
    // if the change of the book fails.
    appended_ = std::make_unique<Appended>(held_, action_);
    AppendFile& file = appended_->file;
    std::optional<Problem> failed = file.open({true, mode_});
    if (!failed) {
        failed = file.append(bytes);
    }
    if (failed) {
        failed->after = Aftermath::bookUnchanged;
        // Even a failed append may have left part of the bytes. Only when cutting them off fails
        // too does the problem say that the trash holds a copy.
        if (!takeBack()) {
            failed->after = Aftermath::trashHoldsCopy;
        }
    }
    return failed;
}

bool TrashedFriends::takeBack() {
    // Nothing was appended, or it was already taken back or closed: there is nothing to undo,
    // which counts as success.
    if (!appended_) {
        return true;
    }
    const bool done = appended_->file.cutBack();
    appended_->file.close();
    appended_.reset();
    return done;
}

void TrashedFriends::close() {
    if (appended_) {
        appended_->file.close();
        appended_.reset();
    }
}

void TrashedFriends::tell(Outcome& outcome) {
    if (note_) {
        outcome.add(*note_);
        // Cleared once told, so a second call adds nothing.
        note_.reset();
    }
}

}  // namespace store
