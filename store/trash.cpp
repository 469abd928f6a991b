#include "store/trash.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "store/change_lock.h"
#include "store/record_stream.h"

namespace store {

namespace {

constexpr const char* folder = programFolder;
constexpr std::string_view magic = "Quorvelin-trash ";
constexpr std::string_view deletedWord = "deleted";
constexpr std::string_view changedWord = "changed";
constexpr const char* unchanged = QUORVELIN_DATA_FILE " is as it was before.";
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

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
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
    const std::int64_t local = daysFromCivil(year, month, day) * 86400 + std::int64_t{hour} * 3600 +
                               std::int64_t{minute} * 60 + second;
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
    if (bytes.substr(p, deletedWord.size()) == deletedWord) {
        entry.kind = TrashEntry::Kind::deleted;
    } else if (bytes.substr(p, changedWord.size()) == changedWord) {
        entry.kind = TrashEntry::Kind::changed;
    } else {
        return false;
    }
    p += deletedWord.size();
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
int readTrashFile(FileSystem& fs, std::string& bytes, bool& exists, const char*& doing) {
    bytes.clear();
    exists = false;
    doing = "opening";
    const int fd = fs.open(trashFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? 0 : errno;
    }
    doing = "reading";
    struct stat status {};
    int error = 0;
    if (fs.fstat(fd, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    } else {
        bytes.reserve(static_cast<std::size_t>(status.st_size));
        char chunk[65536];
        for (;;) {
            const ssize_t n = fs.read(fd, chunk, sizeof chunk);
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) {
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
    }
    fs.close(fd);
    exists = error == 0;
    return error;
}

// Makes `name` afresh with `mode` and writes `bytes` to it, flushed; the open file in `fd`.
// Returns 0 or the errno of the failure, with `doing` set; the file is gone after a failure.
int writeNewFile(FileSystem& fs, const char* name, std::string_view bytes, mode_t mode, int& fd,
                 const char*& doing) {
    doing = "deleting the old";
    if (fs.unlink(name) != 0 && errno != ENOENT) {
        return errno;
    }
    doing = "creating";
    fd = fs.open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    std::size_t written = 0;
    if (fs.fchmod(fd, mode & 07777) != 0) {
        error = errno;
        doing = "setting the permissions of";
    } else if (!writeAll(fs, fd, bytes.data(), bytes.size(), written, error)) {
        doing = "writing";
    } else if (fs.fsync(fd) != 0) {
        error = errno;
        doing = "flushing";
    } else {
        return 0;
    }
    fs.close(fd);
    fd = -1;
    fs.unlink(name);
    return error;
}

// Appends the damaged bytes to the file that keeps them, flushed. Returns 0 or the errno.
int keepDamagedAside(FileSystem& fs, std::string_view damaged, mode_t mode, const char*& doing) {
    doing = "opening";
    bool created = false;
    int fd = fs.open(damagedTrashFileName, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = fs.open(damagedTrashFileName,
                     O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        created = fd >= 0;
    }
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    std::size_t written = 0;
    if (created && fs.fchmod(fd, mode & 07777) != 0) {
        error = errno;
        doing = "setting the permissions of";
    } else if (!writeAll(fs, fd, damaged.data(), damaged.size(), written, error)) {
        doing = "writing";
    } else if (fs.fsync(fd) != 0) {
        error = errno;
        doing = "flushing";
    } else if (created && fs.syncDirectory(folder) != 0) {
        error = errno;
        doing = "flushing the folder of";
    }
    fs.close(fd);
    return error;
}

std::string damagedNote(std::size_t damagedBytes, std::size_t wholeEntries) {
    return QUORVELIN_TRASH_FILE " was damaged: its " + std::to_string(damagedBytes) +
           " damaged bytes are kept aside in " QUORVELIN_DAMAGED_TRASH_FILE
           ", and the trash goes on "
           "with the " +
           std::to_string(wholeEntries) +
           (wholeEntries == 1 ? " entry that was whole." : " entries that were whole.");
}

// The entries of `contents` to keep in a trash written afresh: the whole ones not older than
// the keeping time, but for the one at `dropped` (an index, or none).
std::string keptEntries(std::string_view bytes, const TrashContents& contents,
                        std::optional<std::size_t> dropped, std::size_t& count) {
    const std::time_t oldest = now() - trashKeepsSeconds;
    std::string kept;
    count = 0;
    for (std::size_t i = 0; i < contents.entries.size(); ++i) {
        if (i == dropped || contents.entries[i].time < oldest) {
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
    bytes += kind == TrashEntry::Kind::changed ? changedWord : deletedWord;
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

TrashListing listTrash(FileSystem& fs) {
    constexpr const char* what = "The trash could not be read:";
    TrashListing listing;
    FolderLock lock(fs);
    if (std::string problem = lock.take(what); !problem.empty()) {
        listing.message = std::move(problem);
        return listing;
    }
    std::string bytes;
    bool exists = false;
    const char* doing = nullptr;
    if (const int error = readTrashFile(fs, bytes, exists, doing); error != 0) {
        listing.message = describeFailure(what, doing, trashFileName, error, nullptr);
        return listing;
    }
    TrashContents contents = parseTrash(bytes);
    listing.read = true;
    listing.entries.assign(std::make_move_iterator(contents.entries.rbegin()),
                           std::make_move_iterator(contents.entries.rend()));
    if (!contents.damaged.empty()) {
        listing.message =
            QUORVELIN_TRASH_FILE " is damaged in places (" +
            std::to_string(contents.damaged.size()) +
            " bytes): the next change keeps them aside in " QUORVELIN_DAMAGED_TRASH_FILE
            ". The entries listed are whole.";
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
        text += e.kind == TrashEntry::Kind::changed ? "  changed  " : "  deleted  ";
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
// have been kept aside. The open trash in `fd` when `keepOpen` and the trash is not empty.
// Returns 0 or the errno of the failure with `doing` and `file` set.
int rewriteTrash(FileSystem& fs, const std::string& kept, std::string_view damaged, mode_t mode,
                 int& fd, const char*& doing, const char*& file) {
    fd = -1;
    if (!damaged.empty()) {
        file = damagedTrashFileName;
        if (const int error = keepDamagedAside(fs, damaged, mode, doing); error != 0) {
            return error;
        }
    }
    if (kept.empty()) {
        file = trashFileName;
        doing = "deleting";
        fs.unlink(newTrashFileName);
        if (fs.unlink(trashFileName) != 0 && errno != ENOENT) {
            return errno;
        }
        doing = "flushing the folder of";
        return fs.syncDirectory(folder) != 0 ? errno : 0;
    }
    file = newTrashFileName;
    if (const int error = writeNewFile(fs, newTrashFileName, kept, mode, fd, doing); error != 0) {
        return error;
    }
    file = trashFileName;
    doing = "replacing";
    if (fs.rename(newTrashFileName, trashFileName) != 0) {
        const int error = errno;
        fs.close(fd);
        fd = -1;
        fs.unlink(newTrashFileName);
        return error;
    }
    doing = "flushing the folder of";
    if (fs.syncDirectory(folder) != 0) {
        return errno;
    }
    return 0;
}

mode_t dataFileMode(FileSystem& fs) {
    struct stat status {};
    return fs.lstat(dataFileName, &status) == 0 ? status.st_mode & 07777 : 0600;
}

}  // namespace

Outcome restoreFromTrash(FileSystem& fs, std::size_t number) {
    constexpr const char* what = "The friend could not be restored:";
    FolderLock lock(fs);
    if (std::string problem = lock.take(what); !problem.empty()) {
        return failedOutcome(std::move(problem));
    }
    std::string bytes;
    bool exists = false;
    const char* doing = nullptr;
    if (const int error = readTrashFile(fs, bytes, exists, doing); error != 0) {
        return failedOutcome(describeFailure(what, doing, trashFileName, error, unchanged));
    }
    const TrashContents contents = parseTrash(bytes);
    const std::size_t count = contents.entries.size();
    if (number < 1 || number > count) {
        return failedOutcome(std::string(what) + " the trash holds no entry number " +
                             std::to_string(number) + " (" +
                             (count == 0 ? std::string("it is empty")
                                         : "it holds " + std::to_string(count) +
                                               (count == 1 ? " entry" : " entries")) +
                             "; quorvelin-cli trash lists them).");
    }
    const std::size_t index = count - number;
    // The lock is held already: appendFriend takes it again inside this process.
    const Outcome added = appendFriend(fs, contents.entries[index].text);
    if (!added.changed) {
        return failedOutcome(added.message.empty() ? std::string(what) : added.message);
    }
    std::size_t left = 0;
    const std::string kept = keptEntries(bytes, contents, index, left);
    int fd = -1;
    const char* file = trashFileName;
    const int error = rewriteTrash(fs, kept, contents.damaged, dataFileMode(fs), fd, doing, file);
    if (fd >= 0) {
        fs.close(fd);
    }
    std::string message = added.message;
    const auto say = [&](const std::string& line) {
        message += message.empty() ? "" : "\n";
        message += line;
    };
    if (error != 0) {
        say(describeFailure("The friend is back in " QUORVELIN_DATA_FILE ", but", doing, file,
                            error,
                            "Its entry may still be in the trash: restoring it again would add the "
                            "friend a second time."));
    } else if (!contents.damaged.empty()) {
        say(damagedNote(contents.damaged.size(), left));
    }
    return {true, message};
}

Outcome emptyTrash(FileSystem& fs) {
    constexpr const char* what = "The trash could not be emptied:";
    FolderLock lock(fs);
    if (std::string problem = lock.take(what); !problem.empty()) {
        return failedOutcome(std::move(problem));
    }
    fs.unlink(newTrashFileName);
    if (fs.unlink(trashFileName) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return failedOutcome(describeFailure(what, "deleting", trashFileName, errno, nullptr));
    }
    if (fs.syncDirectory(folder) != 0) {
        return {true, describeFailure("The trash was emptied, but", "flushing the folder of",
                                      trashFileName, errno, nullptr)};
    }
    return {true, {}};
}

TrashedFriend::~TrashedFriend() {
    if (fd_ >= 0) {
        fs_.close(fd_);
    }
}

std::string TrashedFriend::keep(std::string_view text, bool changed, mode_t mode,
                                const char* what) {
    std::string bytes;
    bool exists = false;
    const char* doing = nullptr;
    if (const int error = readTrashFile(fs_, bytes, exists, doing); error != 0) {
        return describeFailure(what, doing, trashFileName, error, unchanged);
    }
    const std::string entry = trashEntryBytes(
        changed ? TrashEntry::Kind::changed : TrashEntry::Kind::deleted, now(), text);
    const TrashContents contents = parseTrash(bytes);

    if (!contents.damaged.empty() || anyExpired(contents)) {
        // Written afresh: the whole entries that stay, then the new one.
        std::size_t count = 0;
        std::string kept = keptEntries(bytes, contents, std::nullopt, count);
        keptLength_ = kept.size();
        kept += entry;
        const char* file = trashFileName;
        const int error = rewriteTrash(fs_, kept, contents.damaged, mode, fd_, doing, file);
        if (error != 0) {
            // The trash may hold the entry already when only the last flush failed.
            return finish(failedOutcome(describeFailure(what, doing, file, error, unchanged)))
                .message;
        }
        if (!contents.damaged.empty()) {
            note_ = damagedNote(contents.damaged.size(), count);
        }
        return {};
    }

    // One write at the end of the trash, flushed.
    keptLength_ = bytes.size();
    bool created = false;
    fd_ = exists ? fs_.open(trashFileName, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC) : -1;
    if (!exists) {
        fd_ = fs_.open(trashFileName,
                       O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        created = fd_ >= 0;
    }
    if (fd_ < 0) {
        return describeFailure(what, exists ? "opening" : "creating", trashFileName, errno,
                               unchanged);
    }
    int error = 0;
    std::size_t written = 0;
    if (created && fs_.fchmod(fd_, mode & 07777) != 0) {
        error = errno;
        doing = "setting the permissions of";
    } else {
        doing = writeAndFlush(fs_, fd_, entry, created, written, error);
    }
    if (doing == nullptr) {
        return {};
    }
    return finish(failedOutcome(describeFailure(what, doing, trashFileName, error, unchanged)))
        .message;
}

Outcome TrashedFriend::finish(Outcome outcome) {
    const auto say = [&](const std::string& line) {
        if (!outcome.message.empty()) {
            outcome.message += '\n';
        }
        outcome.message += line;
    };
    if (fd_ < 0) {
        return outcome;
    }
    if (!outcome.changed) {
        // The friend stays in the book: its entry leaves the trash.
        const char* doing = nullptr;
        int error = 0;
        if (keptLength_ == 0) {
            fs_.close(fd_);
            fd_ = -1;
            if (fs_.unlink(trashFileName) != 0 && errno != ENOENT) {
                error = errno;
                doing = "deleting";
            } else if (fs_.syncDirectory(folder) != 0) {
                error = errno;
                doing = "flushing the folder of";
            }
        } else if (fs_.ftruncate(fd_, static_cast<off_t>(keptLength_)) != 0) {
            error = errno;
            doing = "cutting back";
        } else if (fs_.fsync(fd_) != 0) {
            error = errno;
            doing = "flushing";
        }
        if (doing != nullptr) {
            say(describeFailure(
                "Taking the friend's copy out of the trash again:", doing, trashFileName, error,
                QUORVELIN_TRASH_FILE
                " may hold a copy of a friend who is still in " QUORVELIN_DATA_FILE "."));
        }
    }
    if (fd_ >= 0) {
        fs_.close(fd_);
        fd_ = -1;
    }
    if (!note_.empty()) {
        say(note_);
        note_.clear();
    }
    return outcome;
}

}  // namespace store
