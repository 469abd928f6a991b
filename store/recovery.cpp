#include "store/recovery.h"

#include <fcntl.h>

#include <cerrno>

#include "store/data_format.h"

namespace store {

namespace {

// What one step of the recovery did.
struct Recovered {
    bool changed = false;
    std::optional<Problem> failure;  // the step could not be made
    std::optional<Problem> warning;  // made, but not tidied up
};

Recovered putBackLoneBackup(const LockHeld& held, Action action) {
    FileSystem& fs = held.fs();
    struct stat status {};
    if (fs.lstat(held.dir(), dataFileName, &status) == 0) {
        return {};
    }
    if (errno != ENOENT) {
        return {false, systemFailure(action, "looking for", dataFileName, errno), std::nullopt};
    }
    if (fs.lstat(held.dir(), backupFileName, &status) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return {false, systemFailure(action, "looking for", backupFileName, errno), std::nullopt};
    }
    if (fs.rename(held.dir(), backupFileName, dataFileName) != 0) {
        return {false,
                systemFailure(action, "putting back the backup", backupFileName, errno,
                              Aftermath::friendsInBackup),
                std::nullopt};
    }
    if (fs.syncDirectory(held.dir()) != 0) {
        return {
            true, std::nullopt,
            systemWarning(Action::putBackBackup, "flushing the folder of", dataFileName, errno)};
    }
    return {true, std::nullopt, std::nullopt};
}

// Deletes a journal that has been dealt with, and flushes the folder, so that it cannot come
// back and be dealt with again after what it protected has changed.
std::optional<Problem> endJournal(const LockHeld& held, const char* name, Action action) {
    if (held.fs().unlink(held.dir(), name) != 0 && errno != ENOENT) {
        return systemFailure(action, "deleting", name, errno);
    }
    if (held.fs().syncDirectory(held.dir()) != 0) {
        return systemFailure(action, "flushing the folder of", dataFileName, errno);
    }
    return std::nullopt;
}

bool sameFile(const struct stat& status, const Journal& journal, const char* prefix) {
    const std::string device = std::string(prefix) + "device";
    const std::string inode = std::string(prefix) + "inode";
    return journal.value(device) == static_cast<std::uint64_t>(status.st_dev) &&
           journal.value(inode) == static_cast<std::uint64_t>(status.st_ino);
}

// Cuts the file `name` back to `length` when it is the file `journal` names under `prefix`
// (any file, when the journal names none) and is longer. True when it cut.
bool cutBackTo(const LockHeld& held, const char* name, const Journal& journal, const char* prefix,
               std::uint64_t length, Action action, const char* doing,
               std::optional<Problem>& failure) {
    FileSystem& fs = held.fs();
    const int fd = fs.open(held.dir(), name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENXIO && errno != ELOOP) {
            failure = systemFailure(action, "opening", name, errno);
        }
        return false;
    }
    struct stat status {};
    bool cut = false;
    const bool named = journal.value(std::string(prefix) + "inode").has_value();
    if (fs.fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        (!named || sameFile(status, journal, prefix)) &&
        static_cast<std::uint64_t>(status.st_size) > length) {
        if (fs.ftruncate(fd, static_cast<off_t>(length)) != 0 || fs.fsync(fd) != 0) {
            failure = systemFailure(action, doing, name, errno);
        } else {
            cut = true;
        }
    }
    fs.close(fd);
    return cut;
}

// An import that was cut off: its friends are cut off the data file, back to the length in the
// journal, when the data file is still the file the journal names and at least that long.
Recovered cutOffUnfinishedImport(const LockHeld& held, Action action) {
    const JournalFound found = readJournal(held.folder(), appendJournalName, "append");
    Recovered recovered;
    switch (found.state) {
        case JournalFound::State::missing:
            return recovered;
        case JournalFound::State::unreadable:
            recovered.failure = systemFailure(action, "reading", appendJournalName, found.error);
            return recovered;
        case JournalFound::State::cutShort:
            break;
        case JournalFound::State::whole: {
            const std::optional<std::uint64_t> length = found.journal.value("length");
            if (!length || !found.journal.value("inode")) {
                break;
            }
            recovered.changed =
                cutBackTo(held, dataFileName, found.journal, "", *length, action,
                          "cutting off an unfinished import from", recovered.failure);
            if (recovered.failure) {
                recovered.failure->after = Aftermath::importLeftFriends;
                return recovered;
            }
            // The identities written with the friends go with them, while the data file is
            // still the one the import appended to (a rewrite at its end makes a new one).
            struct stat data {};
            const std::optional<std::uint64_t> ids = found.journal.value("ids-length");
            if (ids && held.fs().lstat(held.dir(), dataFileName, &data) == 0 &&
                sameFile(data, found.journal, "")) {
                cutBackTo(held, identityFileName, found.journal, "ids-", *ids, action,
                          "cutting off an unfinished import from", recovered.failure);
                if (recovered.failure) {
                    return recovered;
                }
            }
            break;
        }
    }
    recovered.failure = endJournal(held, appendJournalName, action);
    return recovered;
}

// A Delete or an Update that was cut off: when the data file is still the one it started from,
// the friend's old text leaves the trash again.
Recovered undoCutOffChange(const LockHeld& held, Action action) {
    const JournalFound found = readJournal(held.folder(), changeJournalName, "change");
    Recovered recovered;
    if (found.state == JournalFound::State::missing) {
        return recovered;
    }
    if (found.state == JournalFound::State::unreadable) {
        recovered.failure = systemFailure(action, "reading", changeJournalName, found.error);
        return recovered;
    }
    struct stat data {};
    if (found.state == JournalFound::State::whole &&
        held.fs().lstat(held.dir(), dataFileName, &data) == 0 &&
        sameFile(data, found.journal, "data-")) {
        const std::uint64_t length = found.journal.value("trash-length").value_or(0);
        if (length > 0) {
            recovered.changed = cutBackTo(
                held, trashFileName, found.journal, "trash-", length, action,
                "taking the entry of a change that was cut off out of", recovered.failure);
        } else if (held.fs().unlink(held.dir(), trashFileName) == 0) {
            recovered.changed = true;  // the change had made the trash
        } else if (errno != ENOENT) {
            recovered.failure = systemFailure(action, "deleting", trashFileName, errno);
        }
        if (recovered.failure) {
            return recovered;
        }
        if (const std::optional<std::uint64_t> ids = found.journal.value("ids-length")) {
            cutBackTo(held, identityFileName, found.journal, "ids-", *ids, action,
                      "taking the identities of a change that was cut off out of",
                      recovered.failure);
            if (recovered.failure) {
                return recovered;
            }
        }
    }
    recovered.failure = endJournal(held, changeJournalName, action);
    return recovered;
}

}  // namespace

namespace {

// The file `prefix` names in a journal: which file, and its length.
void setFile(Journal& journal, const std::string& prefix, const struct stat& status) {
    journal.set(prefix + "device", static_cast<std::uint64_t>(status.st_dev))
        .set(prefix + "inode", static_cast<std::uint64_t>(status.st_ino))
        .set(prefix + "length", static_cast<std::uint64_t>(status.st_size));
}

}  // namespace

Journal appendJournal(std::uint64_t length, const struct stat& dataFile,
                      const struct stat& identities) {
    Journal journal{"append", {}};
    journal.set("length", length)
        .set("device", static_cast<std::uint64_t>(dataFile.st_dev))
        .set("inode", static_cast<std::uint64_t>(dataFile.st_ino));
    setFile(journal, "ids-", identities);
    return journal;
}

Journal changeJournal(const struct stat& dataFile, const std::optional<struct stat>& trash,
                      const struct stat& identities) {
    Journal journal{"change", {}};
    journal.set("data-device", static_cast<std::uint64_t>(dataFile.st_dev))
        .set("data-inode", static_cast<std::uint64_t>(dataFile.st_ino));
    if (trash) {
        journal.set("trash-device", static_cast<std::uint64_t>(trash->st_dev))
            .set("trash-inode", static_cast<std::uint64_t>(trash->st_ino))
            .set("trash-length", static_cast<std::uint64_t>(trash->st_size));
    }
    setFile(journal, "ids-", identities);
    return journal;
}

std::optional<Problem> beginChange(const LockHeld& held, Action action) {
    for (const auto step : {putBackLoneBackup, cutOffUnfinishedImport, undoCutOffChange}) {
        Recovered recovered = step(held, action);
        if (recovered.failure) {
            return recovered.failure;
        }
    }
    return std::nullopt;
}

Outcome recoverDataFile(const Folder& folder) {
    // While another running copy changes the book, what it left is part of its change: leave
    // it alone. Every change puts such things right before it starts.
    FolderLock lock(folder);
    if (lock.take(Action::putBackBackup)) {
        return Outcome::nothingToDo();
    }
    const LockHeld& held = lock.held();
    bool changed = false;
    std::vector<Problem> warnings;
    const auto step = [&](Recovered recovered) {
        changed = changed || recovered.changed;
        if (recovered.warning) {
            warnings.push_back(*recovered.warning);
        }
        return recovered.failure;
    };
    std::optional<Problem> failed = step(putBackLoneBackup(held, Action::putBackBackup));
    if (!failed) {
        struct stat status {};
        if (held.fs().lstat(held.dir(), dataFileName, &status) == 0) {
            held.fs().unlink(held.dir(), newFileName);
        }
        // A trash or an identity file being written afresh when it was cut off: the old one is
        // still in place.
        held.fs().unlink(held.dir(), newTrashFileName);
        held.fs().unlink(held.dir(), newIdentityFileName);
        held.fs().unlink(held.dir(), newIndexFileName);
        failed = step(cutOffUnfinishedImport(held, Action::undoImport));
    }
    if (!failed) {
        failed = step(undoCutOffChange(held, Action::undoChange));
    }
    Outcome outcome = failed    ? Outcome::failed(*failed)
                      : changed ? Outcome::done()
                                : Outcome::nothingToDo();
    for (Problem& warning : warnings) {
        outcome.add(std::move(warning));
    }
    return outcome;
}

}  // namespace store
