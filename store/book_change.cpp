#include "store/book_change.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "store/copy_engine.h"
#include "store/data_format.h"
#include "store/durable_file.h"
#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/journal.h"
#include "store/recovery.h"
#include "store/trash.h"

namespace store {

namespace {

// How much of the data file one read takes when it looks for the end of a record.
constexpr std::size_t probeSize = std::size_t{64} * 1024;

// The errors with which a file system says that it has no hard links for this file.
bool linkUnsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK ||
           error == EXDEV;
}

// One rewrite of the data file, in the order of its steps. Each step returns the failure that
// stops the rewrite, if there is one; the new file goes with the rewrite when it was not
// installed, and what the rewrite wrote beside the book is taken back when it fails.
class Rewrite {
  public:
    Rewrite(const LockHeld& held, const BookChange& change)
        : held_(held),
          fs_(held.fs()),
          in_(held.fs()),
          change_(change),
          action_(change.action),
          out_(held.folder(), newFileName, action_),
          trash_(held, action_),
          ids_(held.folder(), identityFileName, action_) {}
    ~Rewrite() {
        if (journaled_) {
            // A failure that got this far without finish(): take everything back.
            finish(Outcome::failed(condition(action_, Problem::Kind::aftermathOnly)));
        }
    }
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;

    // Opens the data file and checks that it is a regular file and, with `shown`, the one in
    // which the number was counted.
    std::optional<Problem> openAndCheck(const RecordStream::Place* shown) {
        in_.open(held_.dir(), dataFileName);
        if (!in_.good()) {
            if (in_.errorNumber() == EINVAL) {  // RecordStream's word for a pipe or a device
                Problem p = condition(action_, Problem::Kind::notRegularFile);
                p.file = dataFileName;
                return p;
            }
            return failure("opening", dataFileName, in_.errorNumber());
        }
        if (fs_.fstat(in_.fileDescriptor(), &status_) != 0) {
            return failure("reading", dataFileName, errno);
        }
        if (shown != nullptr && !in_.openedFile().sameFile(shown->file)) {
            return condition(action_, Problem::Kind::changedSinceShown);
        }
        return std::nullopt;
    }

    // Finds the records to remove: the bytes of each, its '|' included, lie in [begin, end) of
    // the data file. A number that names no record finds nothing. With `shown`, the place where
    // the browsing pass read the one record removed, the record is taken from there when the
    // data file still holds the bytes that were read and a record starts and ends there, and
    // the place is that of a record with this number; otherwise the records are counted from
    // the start of the file.
    std::optional<Problem> locateRecords(const RecordStream::Place* shown) {
        const auto& removals = change_.removals;
        if (shown != nullptr && removals.size() == 1 && removals[0].number >= 1 &&
            shown->number == static_cast<std::uint64_t>(removals[0].number) &&
            shown->file.sameBytes(RecordStream::idOf(status_)) && !shown->emptyRecordBefore) {
            int error = 0;
            if (recordAt(shown->offset, error)) {
                ranges_.back().removal = 0;
                ranges_.back().number = removals[0].number;
                cleanBefore_ = true;
                return std::nullopt;
            }
            if (error != 0) {
                return failure("reading", dataFileName, error);
            }
        }
        return locateByNumbers();
    }

    // The old texts of the records found, which go to the trash and name their identities.
    std::optional<Problem> readRemoved() {
        for (Range& range : ranges_) {
            range.text.assign(static_cast<std::size_t>(range.end - range.begin), '\0');
            std::size_t done = 0;
            while (done < range.text.size()) {
                const ssize_t n =
                    fs_.pread(in_.fileDescriptor(), range.text.data() + done,
                              range.text.size() - done, static_cast<off_t>(range.begin + done));
                if (n <= 0) {
                    return failure("reading", dataFileName, n < 0 ? errno : EIO);
                }
                done += static_cast<std::size_t>(n);
            }
            if (range.text.back() == separator) {
                range.text.pop_back();  // a final piece has none
            } else {
                range.finalPiece = true;
            }
        }
        return std::nullopt;
    }

    // Works out the identity of each record removed and of each text added, and the lines the
    // identity file gets for them: a record whose identity goes to a text added keeps it with
    // the new text, any other removed ends it, and a text added takes its own or a new one.
    std::optional<Problem> identify() {
        // The friends of the removed texts, found in one pass over the log: the log is not
        // held, nor the book's identities worked out, unless a text is unknown or repeated.
        std::vector<TextKey> keys;
        keys.reserve(ranges_.size());
        for (const Range& range : ranges_) {
            keys.push_back(keyOfText(range.text));
        }
        FriendsOfTexts finder(keys);
        if (std::optional<Problem> failed = findInIdentities(held_, action_, finder)) {
            return failed;
        }
        const std::vector<std::vector<std::string>> found = finder.live();
        bool ranked = false;
        bool unknown = false;
        for (std::size_t r = 0; r < ranges_.size(); ++r) {
            Range& range = ranges_[r];
            if (range.finalPiece) {
                continue;  // no friend, and no identity
            }
            const std::vector<std::string>& live = found[r];
            if (live.size() > 1) {
                ranked = true;  // the same text more than once: which is which goes by order
            } else if (live.size() == 1) {
                range.uid = live.front();
            } else {
                unknown = true;
            }
        }
        if (unknown) {
            // A friend the identity file does not know (it is missing, or the book was edited
            // by hand): the whole book gets its identities first, written before this change,
            // so that the change's lines name the friend it removes and an Undo finds it.
            BookIdentities book;
            if (std::optional<Problem> failed = identifyBook(held_, action_, book, false)) {
                return failed;
            }
            for (Range& range : ranges_) {
                const auto index = static_cast<std::size_t>(range.number - 1);
                if (!range.finalPiece && index < book.uids().size()) {
                    range.uid = std::string(book.uids()[index]);
                }
            }
        } else if (ranked) {
            if (std::optional<Problem> failed = identifyInOrder(keys, found)) {
                return failed;
            }
        }
        if (change_.logAs) {
            idLines_ += changeLine(*change_.logAs, change_.undoes);
        }
        std::vector<bool> handedOn(change_.removals.size(), false);
        for (const BookChange::Addition& addition : change_.additions) {
            if (addition.identityOf) {
                handedOn[*addition.identityOf] = true;
            }
        }
        for (const Range& range : ranges_) {
            if (range.uid && !handedOn[range.removal]) {
                idLines_ += endedLine(*range.uid);
            }
        }
        // A final piece at the data file's end that stays becomes the start of the first text
        // added.
        std::string piece;
        if (!change_.additions.empty() &&
            std::none_of(ranges_.begin(), ranges_.end(),
                         [](const Range& range) { return range.finalPiece; })) {
            if (const int error =
                    readFinalPiece(fs_, in_.fileDescriptor(),
                                   static_cast<std::uint64_t>(status_.st_size), piece)) {
                return failure("reading", dataFileName, error);
            }
        }
        for (const BookChange::Addition& addition : change_.additions) {
            std::optional<std::string> uid = addition.uid;
            if (addition.identityOf) {
                for (const Range& range : ranges_) {
                    if (range.removal == *addition.identityOf && range.uid) {
                        uid = range.uid;
                    }
                }
            }
            idLines_ += identityLine(uid ? *uid : newUid(), keyOfAppended(piece, addition.text));
            piece.clear();
        }
        return std::nullopt;
    }

    // The change's journal, then the identities' lines and the old texts in the trash, each on
    // the disk, before the data file is touched.
    std::optional<Problem> keepInTrash() {
        std::vector<TrashedFriends::Entry> entries;
        for (const Range& range : ranges_) {
            entries.push_back({change_.removals[range.removal].kind, range.text});
        }
        for (const std::string& text : change_.conflicts) {
            entries.push_back({TrashEntry::Kind::conflict, text});
        }
        if (entries.empty() && idLines_.empty()) {
            return std::nullopt;
        }
        std::optional<struct stat> trashBefore;
        std::optional<Problem> failed = trash_.prepare(status_.st_mode, trashBefore);
        if (!failed) {
            failed = readyIdentities(held_, action_);
        }
        struct stat idsBefore {};
        if (!failed && fs_.lstat(held_.dir(), identityFileName, &idsBefore) != 0) {
            failed = failure("looking for", identityFileName, errno);
        }
        if (!failed) {
            failed = writeJournal(held_.folder(), changeJournalName,
                                  changeJournal(status_, trashBefore, idsBefore), action_);
        }
        if (failed) {
            return unchanged(failed);
        }
        journaled_ = true;
        failed = ids_.open({false, std::nullopt});
        if (!failed) {
            failed = ids_.append(idLines_);
        }
        if (!failed) {
            failed = trash_.keep(entries);
        }
        return unchanged(failed);
    }

    // Makes the file for the new contents afresh, with the data file's permissions.
    std::optional<Problem> createNewFile() { return unchanged(out_.create(status_.st_mode)); }

    // Copies every record but those removed to the new file: the bytes before the first are
    // cloned where the file system shares blocks (and copied in the kernel where it does not),
    // the bytes after it are read once and written from the buffer they were read into, and the
    // separators of empty records are left out.
    std::optional<Problem> copyAllButThem() {
        const std::uint64_t firstBegin =
            ranges_.empty() ? static_cast<std::uint64_t>(status_.st_size) : ranges_[0].begin;
        CopyEngine copy(fs_, in_.fileDescriptor(), out_.fd(), status_);
        std::optional<CopyFailure> failed =
            cleanBefore_ ? copy.cloneOrCopy(firstBegin) : copy.writeKeepingRecords(0, firstBegin);
        for (std::size_t i = 0; i < ranges_.size() && !failed; ++i) {
            failed = copy.writeKeepingRecords(
                ranges_[i].end, i + 1 < ranges_.size() ? ranges_[i + 1].begin : UINT64_MAX);
        }
        if (!failed) {
            return std::nullopt;
        }
        return failed->writing ? failure("writing", newFileName, failed->error)
                               : failure("reading", dataFileName, failed->error);
    }

    // Writes the texts added and their separators, then flushes and closes the new file: its
    // contents are complete on the disk.
    std::optional<Problem> appendAndFlush() {
        std::string bytes;
        for (const BookChange::Addition& addition : change_.additions) {
            bytes.append(addition.text);
            bytes.push_back(separator);
        }
        if (!bytes.empty()) {
            if (std::optional<Problem> failed = out_.write(bytes)) {
                return unchanged(failed);
            }
        }
        if (std::optional<Problem> failed = out_.finish()) {
            return unchanged(failed);
        }
        in_.close();
        return std::nullopt;
    }

    // The new contents take the data file's place: the previous contents get the backup name,
    // the new file the data file's, the backup goes.
    Outcome replaceDataFile() {
        const int dir = held_.dir();
        // A backup left over from an earlier change is replaced.
        if (fs_.unlink(dir, backupFileName) != 0 && errno != ENOENT) {
            return Outcome::failed(*failure("deleting the old", backupFileName, errno));
        }
        bool movedAside = false;
        if (fs_.link(dir, dataFileName, backupFileName) != 0) {
            if (!linkUnsupported(errno)) {
                return Outcome::failed(*failure("making the backup", backupFileName, errno));
            }
            if (fs_.rename(dir, dataFileName, backupFileName) != 0) {
                return Outcome::failed(*failure("renaming", dataFileName, errno));
            }
            movedAside = true;
        }
        // No flush of the folder before the rename: whichever of the backup and the rename
        // reach the disk, the data file's name holds the old or the new contents, or the
        // backup alone holds the old ones and the next start puts it back.
        if (std::optional<Problem> failed = out_.install(dataFileName, false)) {
            // Undoes the backup step: the data file has its previous contents then.
            failed->after = Aftermath::bookUnchanged;
            if (!movedAside) {
                fs_.unlink(dir, backupFileName);
            } else if (fs_.rename(dir, backupFileName, dataFileName) != 0) {
                failed->after = Aftermath::friendsInBackupUntilStart;
            } else {
                fs_.syncDirectory(dir);
            }
            return Outcome::failed(*failed);
        }
        // The new contents are the data file now; what is left is tidying up.
        Outcome done = Outcome::done();
        if (fs_.syncDirectory(dir) != 0) {
            // Keep the backup: until the folder is on disk it may still be needed.
            return done.add(systemWarning(action_, "flushing the folder of", dataFileName, errno,
                                          Aftermath::previousInBackup));
        }
        // The backup's deletion needs no flush: a backup that comes back after a power loss
        // stands beside the data file, which the next start keeps, and the next change replaces
        // it.
        if (fs_.unlink(dir, backupFileName) != 0) {
            done.add(systemWarning(action_, "deleting", backupFileName, errno,
                                   Aftermath::backupReplacedLater));
        }
        return done;
    }

    // The end of the rewrite, whose outcome is given. When it failed, the old texts leave the
    // trash and the identities' lines the identity file again; then the journal goes. The
    // journal stays where that could not be done, or where the new data file may not be on the
    // disk yet (a warning): the next change or start then finishes the job from it.
    Outcome finish(Outcome outcome) {
        if (!journaled_) {
            trash_.tell(outcome);
            return outcome;
        }
        journaled_ = false;
        bool journalStays = outcome.status() == Outcome::Status::doneWithWarning;
        if (outcome.failed()) {
            if (!trash_.takeBack()) {
                journalStays = true;
                outcome.add(systemFailure(Action::takeOutOfTrash, "cutting back", trashFileName,
                                          errno, Aftermath::trashHoldsCopy));
            }
            if (!ids_.cutBack()) {
                journalStays = true;
            }
        }
        trash_.close();
        ids_.close();
        if (!journalStays) {
            // No flush: a journal that comes back after a power loss finds the trash and the
            // identities as this change left them, and the data file that goes with them.
            fs_.unlink(held_.dir(), changeJournalName);
        }
        trash_.tell(outcome);
        return outcome;
    }

  private:
    // A failure before the data file was touched: it is as it was before.
    std::optional<Problem> failure(const char* doing, const char* file, int error) const {
        return systemFailure(action_, doing, file, error, Aftermath::bookUnchanged);
    }
    static std::optional<Problem> unchanged(std::optional<Problem> failed) {
        if (failed) {
            failed->after = Aftermath::bookUnchanged;
        }
        return failed;
    }

    // Whether a record starts at `offset` (the byte before it is a '|', or it is the first),
    // and where it ends (a range of its own in ranges_); false without `error` when none does.
    bool recordAt(std::uint64_t offset, int& error) {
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
                ranges_.push_back(Range{
                    offset,
                    at + static_cast<std::uint64_t>(static_cast<const char*>(bar) - bytes.data()) +
                        1});
                return true;
            }
            at += static_cast<std::uint64_t>(n);
        }
        ranges_.push_back(Range{offset, size});  // a final piece
        return true;
    }

    // Counts the records from the start of the file, finding those the removals name, and
    // notes whether an empty record lies before the first of them (or anywhere, when there is
    // none).
    std::optional<Problem> locateByNumbers() {
        // The numbers wanted, in order, each once; a number that names no record finds none.
        std::vector<std::pair<std::int64_t, std::size_t>> wanted;
        for (std::size_t i = 0; i < change_.removals.size(); ++i) {
            if (change_.removals[i].number >= 1) {
                wanted.emplace_back(change_.removals[i].number, i);
            }
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     wanted.end());
        std::size_t next = 0;
        std::int64_t current = 0;
        std::uint64_t expected = 0;  // where the next record starts when no empty one is between
        cleanBefore_ = true;
        for (;;) {
            const std::int64_t target = next < wanted.size() ? wanted[next].first : INT64_MAX;
            // The records side by side before the one wanted pass a block at a time; next()
            // reads the wanted ones, empty records and the end of the file.
            const std::uint64_t passed =
                current < target - 1
                    ? in_.passSideBySide(static_cast<std::uint64_t>(target - 1 - current))
                    : 0;
            if (in_.bad()) {
                return failure("reading", dataFileName, in_.errorNumber());
            }
            if (passed > 0) {
                current += static_cast<std::int64_t>(passed);
                expected = in_.position();
                continue;
            }
            const std::string_view record = in_.next();
            if (in_.bad()) {
                return failure("reading", dataFileName, in_.errorNumber());
            }
            if (in_.recordOffset() != expected && ranges_.empty()) {
                cleanBefore_ = false;  // empty records lie before the first record found
            }
            const std::uint64_t begin = in_.recordOffset();
            const std::uint64_t end = begin + record.size() + (in_.eof() ? 0 : 1);
            if (record.empty()) {
                return std::nullopt;  // the end of the file
            }
            if (++current == target) {
                ranges_.push_back(Range{begin, end, wanted[next].second, current});
                ++next;
            }
            if (in_.eof()) {
                return std::nullopt;
            }
            expected = end;
        }
    }

    // Works out the identities of the records removed, for texts that more than one friend
    // has, as resolve() gives them: the records of one text, in the book's order, take its
    // live UIDs in the order of their latest lines (`live`, for each range's text `keys`).
    std::optional<Problem> identifyInOrder(const std::vector<TextKey>& keys,
                                           const std::vector<std::vector<std::string>>& live) {
        std::vector<std::size_t> before(ranges_.size(), 0);  // records of its text before it
        std::vector<std::size_t> rank(ranges_.size(), SIZE_MAX);
        RecordStream book(fs_);
        book.open(held_.dir(), dataFileName);
        for (std::int64_t number = 1;; ++number) {
            const std::string_view record = book.next();
            if (!book.good()) {
                break;
            }
            const TextKey key = keyOfText(record);
            for (std::size_t r = 0; r < ranges_.size(); ++r) {
                if (keys[r] == key) {
                    if (ranges_[r].number == number) {
                        rank[r] = before[r];
                    }
                    ++before[r];
                }
            }
        }
        if (book.bad() || (!book.eof() && !book.isOpen())) {
            return failure("reading", dataFileName, book.errorNumber());
        }
        for (std::size_t r = 0; r < ranges_.size(); ++r) {
            ranges_[r].uid.reset();
            if (!ranges_[r].finalPiece && rank[r] < live[r].size()) {
                ranges_[r].uid = live[r][rank[r]];
            }
        }
        return std::nullopt;
    }

    // A record removed: where it lies in the data file, [begin, end), its '|' included.
    struct Range {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        std::size_t removal = 0;  // which of the change's removals
        std::int64_t number = 0;
        std::string text = {};
        bool finalPiece = false;  // bytes at the end without a '|'
        std::optional<std::string> uid = {};
    };

    const LockHeld& held_;
    FileSystem& fs_;
    RecordStream in_;
    const BookChange& change_;
    Action action_;
    NewFile out_;
    TrashedFriends trash_;
    AppendFile ids_;
    bool journaled_ = false;
    std::string idLines_;
    struct stat status_ {};
    std::vector<Range> ranges_;  // in the order of the file
    bool cleanBefore_ = false;   // no empty record lies before the first one removed
};

}  // namespace

Outcome changeBook(const Folder& folder, const BookChange& change,
                   const RecordStream::Place* shown) {
    FolderLock lock(folder);
    if (std::optional<Problem> busy = lock.take(change.action)) {
        return Outcome::failed(*busy);
    }
    if (std::optional<Problem> stop = beginChange(lock.held(), change.action)) {
        return Outcome::failed(*stop);
    }
    return changeBook(lock.held(), change, shown);
}

Outcome changeBook(const LockHeld& held, const BookChange& change,
                   const RecordStream::Place* shown) {
    Rewrite rewrite(held, change);
    if (std::optional<Problem> stop = rewrite.openAndCheck(shown)) {
        return Outcome::failed(*stop);
    }
    if (std::optional<Problem> stop = rewrite.locateRecords(shown)) {
        return Outcome::failed(*stop);
    }
    // From the journal on, a failure takes back what was written beside the book.
    for (const auto step :
         {&Rewrite::readRemoved, &Rewrite::identify, &Rewrite::keepInTrash, &Rewrite::createNewFile,
          &Rewrite::copyAllButThem, &Rewrite::appendAndFlush}) {
        if (std::optional<Problem> stop = (rewrite.*step)()) {
            return rewrite.finish(Outcome::failed(*stop));
        }
    }
    Outcome outcome = rewrite.finish(rewrite.replaceDataFile());
    if (outcome.changed()) {
        // The friends are back in the book: their entries leave the trash. Should that fail,
        // they are in both places, which loses nothing.
        if (std::optional<Problem> failed = takeOutOfTrash(held, change.action, change.fromTrash)) {
            failed->warning = true;
            failed->after = Aftermath::entryMayStay;
            outcome.add(*failed);
        }
    }
    return outcome;
}

namespace {

// A Delete (no text) or an Update: the record leaves, and the text takes its identity.
BookChange deleteOrUpdate(std::int64_t number, std::string_view appendText) {
    BookChange change;
    change.action = appendText.empty() ? Action::removeFriend : Action::changeFriend;
    change.logAs = appendText.empty() ? ChangeKind::remove : ChangeKind::change;
    change.removals.push_back(
        {number, appendText.empty() ? TrashEntry::Kind::deleted : TrashEntry::Kind::changed});
    if (!appendText.empty()) {
        change.additions.push_back({std::string(appendText), 0, std::nullopt});
    }
    return change;
}

}  // namespace

Outcome rewriteDataFile(const Folder& folder, std::int64_t number, std::string_view appendText,
                        const RecordStream::Place* shown) {
    return changeBook(folder, deleteOrUpdate(number, appendText), shown);
}

Outcome rewriteDataFile(const LockHeld& held, std::int64_t number, std::string_view appendText) {
    return changeBook(held, deleteOrUpdate(number, appendText));
}

}  // namespace store
