#include "store/import_append.h"

// xxHash from Debian's libxxhash-dev, compiled in (its header holds the whole code), so that
// statically linked tools need no library of it.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/book_change.h"
#include "store/data_format.h"
#include "store/durable_file.h"
#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/import_filter.h"
#include "store/journal.h"
#include "store/recovery.h"

namespace store {

namespace {

// The write buffer of an import: friends go to the data file in writes of about this size.
constexpr std::size_t importWriteSize = std::size_t{1} * 1024 * 1024;

constexpr Action action = Action::importFriends;

}  // namespace

struct FriendsAppend::State {
    State(const Folder& f, std::size_t batchBytes, std::size_t filterBytes)
        : folder(f),
          lock(f),
          data(f, dataFileName, action),
          ids(f, identityFileName, action),
          filter(f, batchBytes, filterBytes) {}

    const Folder& folder;
    FolderLock lock;
    AppendFile data;
    AppendFile ids;  // the identity file, which gets a line for each friend written
    DuplicateFilter filter;
    bool begun = false;
    bool finished = false;           // committed, abandoned, or failed and undone
    std::optional<Problem> failure;  // the failure that ended it, for every later call
    std::uint64_t added = 0;
    std::uint64_t changed = 0;
    std::string out;          // bytes waiting to be written
    std::string idsOut;       // their identities' lines
    std::string piece;        // the book's final piece, which the first friend written starts with
    bool toldChange = false;  // the identity file has the import's first line
    // The friends the book has, by a hash of their UIDs, with their latest texts: a card of one
    // of them changes that friend rather than adding another.
    std::unordered_map<std::uint64_t, TextKey> known;
    struct Update {
        std::string uid;
        std::string text;
    };
    std::vector<Update> updates;
    std::unordered_map<std::string, std::size_t> updateOf;  // by UID: the last card wins
    std::uint64_t unchangedCards = 0;

    int writeOut() {
        std::optional<Problem> failed = data.write(out);
        out.clear();
        if (!failed) {
            failed = ids.write(idsOut);
        }
        idsOut.clear();
        return failed ? failed->error : 0;
    }

    // Compares the batch with the book and writes what is new.
    std::optional<Problem> flushBatch() {
        bool reading = false;
        int error = filter.takeNew(
            [&](std::string_view text, std::string_view uid) {
                out.append(text);
                out.push_back(separator);
                if (!toldChange) {
                    idsOut += changeLine(ChangeKind::import);
                    toldChange = true;
                }
                idsOut += identityLine(uid.empty() ? newUid() : std::string(uid),
                                       added == 0 ? keyOfAppended(piece, text) : keyOfText(text));
                ++added;
                return out.size() >= importWriteSize ? writeOut() : 0;
            },
            reading);
        if (error == 0 && !out.empty()) {
            error = writeOut();
        }
        if (error != 0) {
            return fail(
                systemFailure(action, reading ? "reading" : "writing", dataFileName, error));
        }
        return std::nullopt;
    }

    // Takes back what was written and ends the import with `problem`, which learns what the data
    // file holds now.
    Problem fail(Problem problem) {
        problem.after = undo();
        failure = problem;
        return problem;
    }

    // Cuts the data file back and deletes the journal; returns what the user has to know about
    // the data file afterwards.
    Aftermath undo() {
        finished = true;
        filter.clear();
        out.clear();
        idsOut.clear();
        if (data.fd() < 0) {
            return Aftermath::bookUnchanged;
        }
        // The identities go first: a line without its friend names no one.
        const bool idsCut = ids.cutBack();
        ids.close();
        if (!data.cutBack() || !idsCut) {
            // The journal stays, and the next change or start cuts the friends off.
            data.close();
            lock.release();
            return Aftermath::importPieceAtEnd;
        }
        data.close();
        folder.fs().unlink(folder.fd(), appendJournalName);
        folder.fs().syncDirectory(folder.fd());
        lock.release();
        return Aftermath::bookUnchanged;
    }

    // Changes the friends whose cards came with a UID the book knows, and adds those the book
    // turned out not to know after all (their UID's hash matched another's).
    std::optional<Problem> changeKnownFriends() {
        BookIdentities identities;
        if (std::optional<Problem> failed = identifyBook(lock.held(), action, identities)) {
            return failed;
        }
        std::unordered_map<std::string_view, std::int64_t> numberOf;
        for (std::size_t i = 0; i < identities.uids().size(); ++i) {
            numberOf.emplace(identities.uids()[i], static_cast<std::int64_t>(i + 1));
        }
        BookChange change;
        change.action = action;
        if (!toldChange) {
            change.logAs = ChangeKind::import;
        }
        for (const Update& update : updates) {
            const auto found = numberOf.find(update.uid);
            BookChange::Addition addition{update.text, std::nullopt, update.uid};
            if (found != numberOf.end()) {
                addition.identityOf = change.removals.size();
                change.removals.push_back({found->second, TrashEntry::Kind::changed});
                ++changed;
            } else {
                ++added;
            }
            change.additions.push_back(std::move(addition));
        }
        const Outcome outcome = changeBook(lock.held(), change);
        if (outcome.failed()) {
            return *outcome.problem();
        }
        return std::nullopt;
    }

    Outcome stopped() const {
        return Outcome::failed(failure ? *failure
                                       : condition(action, Problem::Kind::importNotBegun));
    }
};

FriendsAppend::FriendsAppend(const Folder& folder, std::size_t batchBytes, std::size_t filterBytes)
    : state_(std::make_unique<State>(folder, batchBytes, filterBytes)) {}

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
    std::optional<Problem> failed = s.lock.take(action);
    if (!failed) {
        failed = beginChange(s.lock.held(), action);
    }
    if (!failed) {
        failed = s.data.open({});
    }
    if (failed) {
        s.finished = true;
        s.failure = failed;
        return Outcome::failed(*failed);
    }
    s.piece = finalPieceOfBook(s.lock.held());
    if (const int error = s.filter.readBook(s.data.oldLength())) {
        s.fail(systemFailure(action, "reading", dataFileName, error));
        return s.stopped();
    }
    // The journal is on the disk, under its name, before the data file and the identity file
    // get a byte.
    failed = readyIdentities(s.lock.held(), action);
    struct stat idsBefore {};
    if (!failed && s.folder.fs().lstat(s.folder.fd(), identityFileName, &idsBefore) != 0) {
        failed = systemFailure(action, "looking for", identityFileName, errno);
    }
    if (!failed) {
        failed =
            writeJournal(s.folder, appendJournalName,
                         appendJournal(s.data.oldLength(), s.data.status(), idsBefore), action);
    }
    if (!failed) {
        failed = s.ids.open({false, std::nullopt});
    }
    IdentityLog log;
    if (!failed && s.data.oldLength() > 0) {
        failed = readIdentities(s.lock.held(), action, log);
    }
    if (failed) {
        s.fail(*failed);
        return s.stopped();
    }
    for (const IdentityLog::Friend& f : log.friends()) {
        if (f.hasText && !f.gone) {
            s.known.emplace(XXH3_64bits(f.uid.data(), f.uid.size()), log.lines()[f.latest].key);
        }
    }
    return Outcome::done();
}

Outcome FriendsAppend::add(std::string_view text, std::string_view uid) {
    State& s = *state_;
    if (!s.begun || s.finished) {
        return s.stopped();
    }
    if (text.empty()) {
        return Outcome::done();
    }
    if (!uid.empty()) {
        const auto known = s.known.find(XXH3_64bits(uid.data(), uid.size()));
        if (known != s.known.end()) {
            // A card of a friend the book has: that friend's text, unless it is the same.
            if (known->second == keyOfText(text)) {
                ++s.unchangedCards;
                return Outcome::done();
            }
            const auto [at, isNew] = s.updateOf.emplace(std::string(uid), s.updates.size());
            if (isNew) {
                s.updates.push_back({std::string(uid), std::string(text)});
            } else {
                s.updates[at->second].text = std::string(text);
            }
            return Outcome::done();
        }
    }
    if (!s.filter.offer(text, uid)) {
        return Outcome::done();
    }
    if (s.filter.full() && s.flushBatch()) {
        return s.stopped();
    }
    return Outcome::done();
}

Outcome FriendsAppend::commit() {
    State& s = *state_;
    if (!s.begun || s.finished) {
        return s.stopped();
    }
    if (s.flushBatch()) {
        return s.stopped();
    }
    FileSystem& fs = s.folder.fs();
    if (fs.fsync(s.data.fd()) != 0) {
        s.fail(systemFailure(action, "flushing", dataFileName, errno));
        return s.stopped();
    }
    if (fs.fsync(s.ids.fd()) != 0) {
        s.fail(systemFailure(action, "flushing", identityFileName, errno));
        return s.stopped();
    }
    if (!s.updates.empty()) {
        // The friends the cards change, in one rewrite of the book with the friends added: when
        // it is done, the data file is a new file, which the import's journal no longer names.
        if (std::optional<Problem> failed = s.changeKnownFriends()) {
            s.fail(*failed);
            return s.stopped();
        }
        s.finished = true;
        s.data.close();
        s.ids.close();
        Outcome done = Outcome::done();
        if (fs.unlink(s.folder.fd(), appendJournalName) != 0 && errno != ENOENT) {
            // It names the old data file, and the next change or start deletes it.
            done.add(systemWarning(action, "deleting", appendJournalName, errno));
        }
        s.lock.release();
        return done;
    }
    // The friends are on the disk; once the journal is gone they stay.
    if (fs.unlink(s.folder.fd(), appendJournalName) != 0) {
        s.fail(systemFailure(action, "deleting", appendJournalName, errno));
        return s.stopped();
    }
    if (fs.syncDirectory(s.folder.fd()) != 0) {
        // Until the folder is on the disk the journal may come back after a crash and take the
        // friends with it: take them back now, so that it does not matter.
        const int error = errno;
        if (!s.ids.cutBack() || !s.data.cutBack()) {
            // They cannot be taken back: they are all in the file, and stay unless the computer
            // stops before the folder reaches the disk.
            s.finished = true;
            s.data.close();
            s.ids.close();
            s.lock.release();
            return Outcome::done().add(systemWarning(action, "flushing the folder of", dataFileName,
                                                     error, Aftermath::importMayBeUndone));
        }
        s.fail(systemFailure(action, "flushing the folder of", dataFileName, error));
        return s.stopped();
    }
    s.finished = true;
    s.data.close();
    s.ids.close();
    s.lock.release();
    return Outcome::done();
}

Outcome FriendsAppend::abandon() {
    State& s = *state_;
    if (!s.begun || s.finished) {
        return Outcome::nothingToDo();
    }
    const Aftermath after = s.undo();
    if (after != Aftermath::bookUnchanged) {
        Problem p = condition(Action::stopImport, Problem::Kind::aftermathOnly, after);
        p.warning = true;
        return Outcome::failed(p);
    }
    return Outcome::nothingToDo();
}

std::uint64_t FriendsAppend::added() const {
    return state_->added;
}

std::uint64_t FriendsAppend::duplicates() const {
    return state_->filter.duplicates() + state_->unchangedCards;
}

std::uint64_t FriendsAppend::changed() const {
    return state_->changed;
}

}  // namespace store
