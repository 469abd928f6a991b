#include "store/trash.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "store/append.h"
#include "store/calendar.h"
#include "store/data_format.h"
#include "store/durable_file.h"
#include "store/identities.h"
#include "store/identity_index.h"
#include "store/recovery.h"

namespace store {

namespace {

constexpr std::string_view magic = "Quorvelin-trash ";
constexpr std::string_view deletedWord = "deleted";
constexpr std::string_view changedWord = "changed";
constexpr std::string_view conflictWord = "conflict";

std::string_view wordOf(TrashEntry::Kind kind) {
    switch (kind) {
        case TrashEntry::Kind::changed:
            return changedWord;
        case TrashEntry::Kind::conflict:
            return conflictWord;
        case TrashEntry::Kind::deleted:
            break;
    }
    return deletedWord;
}
// The longest length field read: 12 digits are far beyond any friend.
constexpr std::size_t lengthDigits = 12;
constexpr std::size_t firstLineShown = 60;

TrashClock& clock() {
    static TrashClock c;
    return c;
}

std::time_t now() {
    return clock() ? clock()() : std::time(nullptr);
}

// Reads `count` decimal digits at `at` into `value`.
bool digits(std::string_view s, std::size_t at, std::size_t count, unsigned& value) {
    if (at + count > s.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

// "2024-03-01T14:05:09+01:00" to seconds since the epoch; false when it is not one.
bool parseWhen(std::string_view s, std::time_t& time) {
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    unsigned offsetHours = 0;
    unsigned offsetMinutes = 0;
    if (s.size() != 25 || !digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) ||
        s[7] != '-' || !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) ||
        s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second) ||
        (s[19] != '+' && s[19] != '-') || !digits(s, 20, 2, offsetHours) || s[22] != ':' ||
        !digits(s, 23, 2, offsetMinutes)) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
        offsetHours > 23 || offsetMinutes > 59) {
        return false;
    }
    const std::int64_t offset = (s[19] == '-' ? -1 : 1) * (std::int64_t{offsetHours} * 3600 +
                                                           std::int64_t{offsetMinutes} * 60);
    const std::int64_t local =
        daysFromCivil(year, static_cast<int>(month), static_cast<int>(day)) * 86400 +
        std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
    time = static_cast<std::time_t>(local - offset);
    return true;
}

// The entry that starts at `at`, ending at `end`; false when the bytes there are not a whole
// entry.
bool parseEntryAt(std::string_view bytes, std::size_t at, TrashEntry& entry, std::size_t& end) {
    if (bytes.substr(at, magic.size()) != magic) {
        return false;
    }
    std::size_t p = at + magic.size();
    std::string_view word;
    for (const TrashEntry::Kind kind :
         {TrashEntry::Kind::deleted, TrashEntry::Kind::changed, TrashEntry::Kind::conflict}) {
        if (bytes.substr(p, wordOf(kind).size() + 1) == std::string(wordOf(kind)) + ' ') {
            entry.kind = kind;
            word = wordOf(kind);
        }
    }
    if (word.empty()) {
        return false;
    }
    p += word.size();
    if (p + 27 > bytes.size() || bytes[p] != ' ' || bytes[p + 26] != ' ') {
        return false;
    }
    const std::string_view when = bytes.substr(p + 1, 25);
    if (!parseWhen(when, entry.time)) {
        return false;
    }
    p += 27;
    std::uint64_t length = 0;
    std::size_t count = 0;
    while (p < bytes.size() && bytes[p] >= '0' && bytes[p] <= '9' && count <= lengthDigits) {
        length = length * 10 + static_cast<std::uint64_t>(bytes[p] - '0');
        ++p;
        ++count;
    }
    if (count == 0 || count > lengthDigits || (count > 1 && bytes[p - count] == '0') ||
        p >= bytes.size() || bytes[p] != '\n') {
        return false;
    }
    ++p;
    if (length >= bytes.size() - p || bytes[p + length] != '\n') {
        return false;
    }
    entry.when = std::string(when);
    entry.text = std::string(bytes.substr(p, length));
    end = p + length + 1;
    return true;
}

// The trash's bytes; `exists` false when there is no trash. Returns 0 or the errno of the
// failure, with `doing` set.
// The trash's bytes: none (and `exists` false) when there is no trash. Returns 0 or the errno
// of the failure, with `doing` set.
int readTrashFile(const LockHeld& held, std::string& bytes, bool& exists, const char*& doing) {
    FileSystem& fs = held.fs();
    bytes.clear();
    exists = false;
    doing = "opening";
    const int fd = fs.open(held.dir(), trashFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? 0 : errno;
    }
    doing = "reading";
    const int error = readWholeFile(fs, fd, bytes);
    fs.close(fd);
    exists = error == 0;
    return error;
}

// The trash read for a change: its bytes and what they hold, or the failure.
struct ReadTrash {
    std::string bytes;
    bool exists = false;
    TrashContents contents;
};
std::optional<Problem> readTrash(const LockHeld& held, Action action, ReadTrash& trash,
                                 Aftermath after) {
    const char* doing = nullptr;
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

// The entries of `contents` to keep in a trash written afresh: the whole ones not older than
// the keeping time, but for the one at `dropped` (an index, or none).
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
        kept.append(
            bytes.substr(contents.spans[i].begin, contents.spans[i].end - contents.spans[i].begin));
        ++count;
    }
    return kept;
}

bool anyExpired(const TrashContents& contents) {
    const std::time_t oldest = now() - trashKeepsSeconds;
    return std::any_of(contents.entries.begin(), contents.entries.end(),
                       [&](const TrashEntry& e) { return e.time < oldest; });
}

}  // namespace

TrashClock setTrashClock(TrashClock c) {
    std::swap(clock(), c);
    return c;
}

std::string trashEntryBytes(TrashEntry::Kind kind, std::time_t time, std::string_view text) {
    struct tm local {};
    long offset = 0;
    if (localtime_r(&time, &local) != nullptr) {
        offset = local.tm_gmtoff;
    } else {
        gmtime_r(&time, &local);
    }
    const long offsetMinutes = (offset < 0 ? -offset : offset) / 60;
    char when[64];
    (void)std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', offsetMinutes / 60,
                        offsetMinutes % 60);
    std::string bytes(magic);
    bytes += wordOf(kind);
    bytes += ' ';
    bytes += when;
    bytes += ' ';
    bytes += std::to_string(text.size());
    bytes += '\n';
    bytes += text;
    bytes += '\n';
    return bytes;
}

TrashContents parseTrash(std::string_view bytes) {
    TrashContents contents;
    std::size_t at = 0;
    // Where the damaged bytes not yet kept start; npos while there are none.
    std::size_t damagedFrom = std::string_view::npos;
    while (at < bytes.size()) {
        TrashEntry entry;
        std::size_t end = 0;
        if (parseEntryAt(bytes, at, entry, end)) {
            if (damagedFrom != std::string_view::npos) {
                contents.damaged.append(bytes.substr(damagedFrom, at - damagedFrom));
                damagedFrom = std::string_view::npos;
            }
            contents.entries.push_back(std::move(entry));
            contents.spans.push_back({at, end});
            at = end;
            continue;
        }
        if (damagedFrom == std::string_view::npos) {
            damagedFrom = at;
        }
        // Go on at the next line that may start an entry.
        const std::size_t line = bytes.find(std::string("\n").append(magic), at);
        at = line == std::string_view::npos ? bytes.size() : line + 1;
    }
    if (damagedFrom != std::string_view::npos) {
        contents.damaged.append(bytes.substr(damagedFrom));
    }
    return contents;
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

TrashListing listTrash(const Folder& folder) {
    TrashListing listing;
    FolderLock lock(folder);
    std::optional<Problem> failed = lock.take(Action::readTrash);
    if (!failed) {
        failed = beginChange(lock.held(), Action::readTrash);
    }
    ReadTrash trash;
    if (!failed) {
        failed = readTrash(lock.held(), Action::readTrash, trash, Aftermath::none);
    }
    if (failed) {
        listing.outcome = Outcome::failed(*failed);
        return listing;
    }
    listing.outcome = Outcome::done();
    TrashContents& contents = trash.contents;
    listing.entries.assign(std::make_move_iterator(contents.entries.rbegin()),
                           std::make_move_iterator(contents.entries.rend()));
    if (!contents.damaged.empty()) {
        Problem note = condition(Action::readTrash, Problem::Kind::trashDamagedFound);
        note.number = contents.damaged.size();
        listing.outcome.add(note);
    }
    return listing;
}

std::string trashListingText(const std::vector<TrashEntry>& newestFirst) {
    if (newestFirst.empty()) {
        return "The trash is empty.\n";
    }
    const std::size_t width = std::to_string(newestFirst.size()).size();
    std::string text;
    for (std::size_t i = 0; i < newestFirst.size(); ++i) {
        const TrashEntry& e = newestFirst[i];
        const std::string number = std::to_string(i + 1);
        text.append(width - number.size(), ' ');
        text += number;
        text += e.kind == TrashEntry::Kind::conflict  ? "  conflict "
                : e.kind == TrashEntry::Kind::changed ? "  changed  "
                                                      : "  deleted  ";
        // 2024-03-01T14:05:09+01:00 as 2024-03-01 14:05:09 +01:00
        text += e.when.substr(0, 10);
        text += ' ';
        text += e.when.substr(11, 8);
        text += ' ';
        text += e.when.substr(19);
        text += "  ";
        // The first line that holds more than blanks.
        std::string_view rest = e.text;
        std::string_view line;
        while (!rest.empty()) {
            const std::size_t lf = rest.find('\n');
            line = rest.substr(0, lf);
            rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
            if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
                break;
            }
        }
        std::size_t shown = std::min(line.size(), firstLineShown);
        // Cut before a UTF-8 continuation byte, never inside a character.
        while (shown < line.size() && shown > 0 &&
               (static_cast<unsigned char>(line[shown]) & 0xC0) == 0x80) {
            --shown;
        }
        for (const char c : line.substr(0, shown)) {
            const auto u = static_cast<unsigned char>(c);
            text += u < 0x20 || u == 0x7F ? '?' : c;
        }
        if (shown < line.size()) {
            text += "...";
        }
        text += '\n';
    }
    return text;
}

namespace {

// Writes the trash afresh with `kept` (an empty trash is no file), after the damaged bytes
// have been appended to the file that keeps them. Returns the failure.
std::optional<Problem> rewriteTrash(const LockHeld& held, Action action, const std::string& kept,
                                    std::string_view damaged, mode_t mode) {
    FileSystem& fs = held.fs();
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

}  // namespace

Outcome restoreFromTrash(const Folder& folder, std::size_t number) {
    constexpr Action action = Action::restoreFriend;
    FolderLock lock(folder);
    std::optional<Problem> failed = lock.take(action);
    if (!failed) {
        failed = beginChange(lock.held(), action);
    }
    ReadTrash trash;
    if (!failed) {
        failed = readTrash(lock.held(), action, trash, Aftermath::bookUnchanged);
    }
    if (failed) {
        return Outcome::failed(*failed);
    }
    const TrashContents& contents = trash.contents;
    const std::size_t count = contents.entries.size();
    if (number < 1 || number > count) {
        Problem p = condition(action, Problem::Kind::noSuchTrashEntry);
        p.number = number;
        p.count = count;
        return Outcome::failed(p);
    }
    const std::size_t index = count - number;
    // The friend comes back as who it was, when the identities remember it.
    FriendsOfTexts identities({keyOfText(contents.entries[index].text)});
    std::optional<std::string> uid;
    if (!findThroughIndex(lock.held(), action, identities)) {
        uid = identities.goneLast(0);
    }
    Outcome restored =
        appendFriend(lock.held(), contents.entries[index].text, action, uid.value_or(""));
    if (restored.failed()) {
        return restored;
    }
    std::size_t left = 0;
    const std::string kept = keptEntries(trash.bytes, contents, {index}, left);
    if (std::optional<Problem> notTaken =
            rewriteTrash(lock.held(), action, kept, contents.damaged, dataFileMode(lock.held()))) {
        notTaken->warning = true;
        notTaken->after = Aftermath::entryMayStay;
        return restored.add(*notTaken);
    }
    if (!contents.damaged.empty()) {
        restored.add(damagedNote(contents.damaged.size(), left));
    }
    return restored.status() == Outcome::Status::nothingToDo ? Outcome::done() : restored;
}

Outcome emptyTrash(const Folder& folder) {
    constexpr Action action = Action::emptyTrash;
    FolderLock lock(folder);
    std::optional<Problem> failed = lock.take(action);
    if (!failed) {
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

TrashedFriends::~TrashedFriends() = default;

std::optional<Problem> TrashedFriends::prepare(mode_t mode, std::optional<struct stat>& before) {
    mode_ = mode & 07777;
    ReadTrash trash;
    if (std::optional<Problem> failed =
            readTrash(held_, action_, trash, Aftermath::bookUnchanged)) {
        return failed;
    }
    const TrashContents& contents = trash.contents;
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
    const std::time_t when = now();
    for (const Entry& entry : entries) {
        bytes += trashEntryBytes(entry.kind, when, entry.text);
    }
    appended_ = std::make_unique<Appended>(held_, action_);
    AppendFile& file = appended_->file;
    std::optional<Problem> failed = file.open({true, mode_});
    if (!failed) {
        failed = file.append(bytes);
    }
    if (failed) {
        failed->after = Aftermath::bookUnchanged;
        if (!takeBack()) {
            failed->after = Aftermath::trashHoldsCopy;
        }
    }
    return failed;
}

bool TrashedFriends::takeBack() {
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
        note_.reset();
    }
}

}  // namespace store
