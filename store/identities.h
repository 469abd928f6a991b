// Every friend's identity: a UID that stays with the friend while its text changes, kept beside
// the book in "Quorvelin.ids", never in the friend's text.
//
// The identity file is a log, written only at its end (store/durable_file.h) and now and then
// written afresh, shorter:
//
//   Quorvelin identities\n
//   + <length> <hash> <uid>\n     the friend <uid> has the text of that length and hash
//   - <uid>\n                     the friend <uid> is gone (deleted, or merged into another)
//
// <hash> is the text's 64-bit XXH3 hash in 16 hexadecimal digits; <uid> is escaped (%XX for
// the bytes up to the blank, '%' and DEL), since a card's UID may hold any byte. A line that is
// not one of these (cut off by a crash, garbage) is passed over.
//
// Which record of the book is which friend is worked out from the texts and their places
// (resolve()):
//  1. a record takes the UID whose latest text is the record's, the first in the log's order
//     among those not given out yet; so a friend whose text did not change keeps its UID
//     whatever happened to the book;
//  2. a record that none fits (its text was changed, or it was added, by an editor) takes the
//     UID of the friend that stood in its place: the records that took no UID between two that
//     did (or the book's start or end) take, in order, the UIDs left between the same two
//     friends in the log's order, when there are as many of each. The log's order of the
//     friends' latest lines is the book's order, since every change adds at the book's end and
//     a log written afresh lists the friends in the book's order;
//  3. a record that nothing fits gets a new UID; a friend that no record took is gone (an
//     editor deleted it).
// What 2 and 3 found is written to the log as a change of its own ("identify"). So the file
// cannot go stale, and no UID is given to two records, nor two UIDs to one.
//
// Every change writes its lines before it changes the book, under the same lock; the change's
// journal (store/recovery.h) takes them back when the book change did not happen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/folder_lock.h"
#include "store/outcome.h"

namespace store {

// What the identities know of a text: its length and its hash.
struct TextKey {
    std::uint64_t length = 0;
    std::uint64_t hash = 0;
    bool operator==(const TextKey& other) const {
        return length == other.length && hash == other.hash;
    }
    bool operator!=(const TextKey& other) const { return !(*this == other); }
};
TextKey keyOfText(std::string_view text);

struct TextKeyHash {
    std::size_t operator()(const TextKey& key) const {
        return static_cast<std::size_t>(key.hash ^ (key.length * 0x9e3779b97f4a7c15ULL));
    }
};

// What a text appended behind `piece` (the bytes at the book's end after its last '|') is in
// the book: the piece and the text, one record.
TextKey keyOfAppended(std::string_view piece, std::string_view text);

// A new UID: a random UUID (version 4), in lower case.
std::string newUid();

// The lines of the log, as written.
std::string identityLine(std::string_view uid, const TextKey& key);
std::string endedLine(std::string_view uid);

// What a change of the book was, as its first line in the log tells it ("= <when> <kind>"):
// the lines after it, up to the next such line, are the change's. Undo (store/undo.h) reads
// them back.
enum class ChangeKind { add, remove, change, import, restore, merge, sync, undo, identify };
std::string changeLine(ChangeKind kind, std::uint64_t undoes = 0);

// The identity file read. It keeps the file's bytes: the UIDs of its lines and friends are views
// into them (or into a store of its own, for UIDs written escaped), valid while it lives; so it
// moves but is not copied. Memory: the file, and some 60 bytes a line.
class IdentityLog {
  public:
    struct Line {
        bool ended = false;  // "- uid"; otherwise "+ length hash uid"
        std::string_view uid;
        TextKey key;
    };

    // A change of the book: its kind, when it was made, which change it took back (an undo:
    // the number of that change, counted from 0 in the log's order), and where its lines
    // start in lines().
    struct Change {
        ChangeKind kind = ChangeKind::add;
        std::int64_t when = 0;
        std::uint64_t undoes = 0;
        std::size_t firstLine = 0;
    };

    // What the log says of one UID: the lines (indices in lines()) of its latest text and of
    // the one before, and whether it is gone.
    struct Friend {
        std::string_view uid;
        std::size_t latest = 0;
        bool hasText = false;
        std::size_t previous = 0;
        bool hasPrevious = false;
        bool gone = false;
        std::size_t goneAt = 0;
    };

    IdentityLog() = default;
    IdentityLog(IdentityLog&&) = default;
    IdentityLog& operator=(IdentityLog&&) = default;
    IdentityLog(const IdentityLog&) = delete;
    IdentityLog& operator=(const IdentityLog&) = delete;

    // Reads the bytes of a log; lines that are not whole are passed over and counted.
    static IdentityLog parse(std::string bytes);

    const std::vector<Line>& lines() const { return lines_; }
    const std::vector<Change>& changes() const { return changes_; }
    std::size_t damagedLines() const { return damaged_; }
    // The log had its first line: it may be added to as it is.
    bool hasHeader() const { return header_; }

    // Every UID the log names, once.
    const std::vector<Friend>& friends() const { return friends_; }
    const Friend* find(std::string_view uid) const;

    // The UIDs whose latest text is `key` and that are not gone, in the order of their latest
    // lines.
    std::vector<std::string_view> liveWith(const TextKey& key) const;
    // The UID that is gone and whose latest text was `key`, the one gone last; none when there is
    // none.
    std::optional<std::string_view> goneWith(const TextKey& key) const;
    // Whether `uid` is a friend's now.
    bool isLive(std::string_view uid) const;
    // The latest text of `uid`, live or gone.
    std::optional<TextKey> latestOf(std::string_view uid) const;

  private:
    void index();

    std::string bytes_;
    std::vector<std::unique_ptr<std::string>> unescaped_;
    std::vector<Line> lines_;
    std::vector<Change> changes_;
    std::vector<Friend> friends_;              // in the order of their UIDs' hashes
    std::vector<std::uint64_t> friendHashes_;  // the hash of each one's UID, ascending
    std::size_t damaged_ = 0;
    bool header_ = false;
};

// The identities of the records of a book, in the book's order: views into `log` or into
// `fresh`, valid while the Resolved lives.
struct Resolved {
    std::vector<std::string_view> uids;
    // The records (indices) that got a new UID, which the log does not hold yet.
    std::vector<std::size_t> fresh;
    std::vector<std::unique_ptr<std::string>> freshUids;
    // The records (indices) that took the UID of the friend that stood in their place, with a
    // text the log does not hold yet.
    std::vector<std::size_t> placed;
    // The UIDs of the log's friends that no record took: gone from the book. Left empty for a
    // book without records (a missing or emptied book says nothing of where its friends went;
    // they keep their UIDs should it come back).
    std::vector<std::string_view> left;
    // The lines that tell the log what was found: "= identify", then a line for each record
    // placed or fresh and each friend that left; empty when nothing was found.
    std::string logLines(const std::vector<TextKey>& records) const;
};
Resolved resolve(const IdentityLog& log, const std::vector<TextKey>& records);

// The friends of a few texts, found in one pass over the log's lines as IdentityLog finds
// them, holding only the friends that ever had one of those texts: what a change of a few
// friends needs, whatever the length of the log.
class FriendsOfTexts {
  public:
    explicit FriendsOfTexts(std::vector<TextKey> keys);
    // One whole line of the log, without its line feed, and where it starts in the log (any
    // number that grows from line to line).
    void line(std::string_view line, std::uint64_t at);
    // A friend as an index (store/identity_index.h) knows it, before the lines after the index:
    // its UID as written (escaped), its latest text and where that line starts, and where the line
    // that ended it starts (0: it lives).
    void known(std::string_view uid, const TextKey& latest, std::uint64_t at, std::uint64_t goneAt);
    // Forgets every friend found: to start again.
    void clear() { friends_.clear(); }
    const std::vector<TextKey>& keys() const { return keys_; }
    // For each key, the UIDs whose latest text it is and that are not gone, in the order of
    // their latest lines (IdentityLog::liveWith()).
    std::vector<std::vector<std::string>> live() const;
    // The UID that is gone and whose latest text was key `k`, the one gone last
    // (IdentityLog::goneWith()).
    std::optional<std::string> goneLast(std::size_t k) const;

  private:
    struct State {
        TextKey latest;
        std::uint64_t at = 0;  // where its latest line starts
        bool live = false;
        std::uint64_t goneAt = 0;
    };
    static std::string unescaped(const std::string& uid);
    std::vector<TextKey> keys_;
    std::unordered_map<std::string, State> friends_;  // by UID as written (escaped)
};

// One line of the log, without its line feed: a "+" or a "-" line whose UID (left escaped, a
// view into `line`) unescapes; false for anything else (the header, a change's first line,
// damage), which every reader passes over.
bool parseIdentityLine(std::string_view line, IdentityLog::Line& parsed);

// Feeds the identity file's whole lines to `finder`, read under the lock a block at a time; a
// missing file has none. The failure when it cannot be read.
std::optional<Problem> findInIdentities(const LockHeld& held, Action action,
                                        FriendsOfTexts& finder);

// The identity file, read under the lock; a missing one is an empty log. The failure when it
// cannot be read.
std::optional<Problem> readIdentities(const LockHeld& held, Action action, IdentityLog& log);

// Makes the identity file ready to be added to: made with its first line when it is missing,
// written afresh with its whole lines when it does not start as it should or ends in a piece of
// a line. A change that adds to it with an AppendFile (and cuts it back when it fails) calls this
// first.
std::optional<Problem> readyIdentities(const LockHeld& held, Action action);

// The final piece at the book's end (store/record_stream.h), read under the lock; empty when
// there is none, or when it cannot be read (a later look at the book finds the friend by its
// place then).
std::string finalPieceOfBook(const LockHeld& held);

// Adds `lines` to the end of the identity file, flushed (readyIdentities() first).
std::optional<Problem> appendIdentities(const LockHeld& held, Action action,
                                        std::string_view lines);

// The identities of every record of the book, read under the lock, the texts' keys with them.
// New UIDs given out are written to the log before this returns, and a log much longer than
// the book is written afresh (keeping, of the friends gone and of the texts changed, what the
// trash holds, so that a restore or an undo finds the friend's identity); so the UIDs returned
// are the book's for good. `uids` are views into `log` and `resolved`.
struct BookIdentities {
    IdentityLog log;
    Resolved resolved;
    std::vector<TextKey> keys;
    const std::vector<std::string_view>& uids() const { return resolved.uids; }
};
// With `mayRewrite` false the log is only added to (a caller that goes on with the log it read).
// With `logRead`, book.log holds the identity file as the caller read it under the same lock,
// and it is not read again.
std::optional<Problem> identifyBook(const LockHeld& held, Action action, BookIdentities& book,
                                    bool mayRewrite = true, bool logRead = false);

// The same for a command that only reads the book: where the identity file cannot be written
// (a read-only file system, a folder the user may not write), the identities are worked out in
// memory and not saved; a friend new to the log then gets another UID at every reading until
// the file can be written.
std::optional<Problem> identifyBookToRead(const LockHeld& held, Action action,
                                          BookIdentities& book);

}  // namespace store
