// Writing the friend data file: appending a friend, rewriting the file without one record (and
// with a new one at its end), and putting a lone backup back at start-up.
//
// The data file is a run of records, each a text followed by the separator '|' (the writing
// rule: the text's bytes, then one '|', nothing else). Records are read back with RecordStream.
//
// Every change keeps the data file whole:
//  * An append is one write of the text and its '|', flushed with fsync before it counts as
//    done; when it fails the file is cut back to its previous length.
//  * An import appends many friends as one change (FriendsAppend): a journal beside the data
//    file, "Quorvelin.append", records the data file's length before anything is written to
//    it and is flushed first; the friends follow at the end of the data file, are flushed, and
//    only then is the journal deleted. A failure cuts the file back to that length, and so
//    does the next change or start after a crash, while the journal is there.
//  * A rewrite first finds the record to drop, then writes the new contents to
//    "Quorvelin.new" beside the data file: the bytes before the record shared with the data
//    file where the file system can share blocks (and copied in the kernel where it cannot),
//    the bytes after it copied. It flushes the new file. Then the previous contents get the
//    second name "Quorvelin.BAK" (a hard link, or a rename where the file system has no links),
//    the new file is renamed over "Quorvelin.dat", the folder is flushed, and the backup is
//    deleted. A crash at any point leaves the complete old or the complete new contents under
//    "Quorvelin.dat", or, in the rename case, the old ones under "Quorvelin.BAK", which
//    recoverDataFile() puts back.
//  * Before a rewrite that removes a friend starts, the friend's old text is kept in the trash
//    (store/trash.h), on disk; when the rewrite fails, it is taken out again.
//
// Nothing here shows anything: each operation returns an Outcome whose message, when there is
// one, is meant for the user, names the file and gives the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "store/data_format.h"
#include "store/file_system.h"
#include "store/record_stream.h"

namespace store {

struct Outcome {
    // The data file holds what the operation was asked to make of it.
    bool changed = false;
    // Empty when there is nothing to tell the user; otherwise a failure (changed is false) or,
    // after a change that was made, a warning about what could not be tidied up.
    std::string message;
};

// Appends `text` and its separator to the data file, creating the file when it is missing.
// An empty text is no friend: nothing is written and the outcome is unchanged without a message.
Outcome appendFriend(FileSystem& fs, std::string_view text);

// Rewrites the data file without record number `number` (counted from 1 as RecordStream reads
// the records) and with `appendText` and its separator at the end when `appendText` is not
// empty. Empty records are dropped; every other byte, a final piece without separator included,
// is kept unless it belongs to the record dropped. A number that names no record drops nothing.
// With `shown`, the place where a reader read the record: when the data file is no longer that
// file (another running copy has rewritten it since), nothing is changed and the outcome says
// so; while it still holds the bytes that were read, the record is taken from that place
// instead of being counted from the start of the file.
Outcome rewriteDataFile(FileSystem& fs, std::int64_t number, std::string_view appendText,
                        const RecordStream::Place* shown = nullptr);

inline Outcome removeRecord(FileSystem& fs, std::int64_t number,
                            const RecordStream::Place* shown = nullptr) {
    return rewriteDataFile(fs, number, {}, shown);
}

// Record `number` leaves its place and `text` becomes the last record, in one rewrite: either
// both happen or neither. An empty text only removes the record.
inline Outcome replaceRecord(FileSystem& fs, std::int64_t number, std::string_view text,
                             const RecordStream::Place* shown = nullptr) {
    return rewriteDataFile(fs, number, text, shown);
}

// Run at start-up: when the data file is missing and a backup is present, the backup becomes
// the data file again (changed is then true); a leftover "Quorvelin.new" is deleted; the
// friends of an import that was cut off are cut off the data file (changed is then true).
Outcome recoverDataFile(FileSystem& fs);

// Appends many friends to the data file as one change: either all of them are in the file
// when commit() says so, or none is, whatever fails and even when the process dies or the
// power goes in between. The data file stays the same file (its inode), and no friend in it
// moves: a number counted in it before still names the same friend.
//
// A friend whose exact text is in the book already, or came earlier in the same import, is
// not added again. The texts are kept in batches of at most about `batchBytes` bytes. A filter
// of `filterBytes` bytes (a Bloom filter) knows every friend in the book: those there as the
// import begins (begin() reads the book once for them) and those it writes. A batch none of
// whose texts the filter may know is new and written at once; any other is compared with the
// book (a hash first, then the exact bytes; read from where the last comparison stopped, round
// to there, until the texts the filter knows are found), so a text the filter knows by mistake
// is still added. Memory grows with neither the book
// nor the input.
//
// The folder's lock is held from begin() until commit() or abandon() (or the destructor,
// which abandons an import not committed). After a failure every later call fails the same
// way and the data file is as it was before.
class FriendsAppend {
  public:
    static constexpr std::size_t defaultBatchBytes = std::size_t{4} * 1024 * 1024;
    // Six bits a friend: with a million friends in the book a batch of 20 thousand new ones
    // is read against the book about once in a hundred.
    static constexpr std::size_t defaultFilterBytes = std::size_t{8} * 1024 * 1024;

    explicit FriendsAppend(FileSystem& fs, std::size_t batchBytes = defaultBatchBytes,
                           std::size_t filterBytes = defaultFilterBytes);
    ~FriendsAppend();
    FriendsAppend(const FriendsAppend&) = delete;
    FriendsAppend& operator=(const FriendsAppend&) = delete;

    // Takes the lock, recovers what an earlier change left, opens (or creates) the data file,
    // reads the friends in it into the filter and writes the journal.
    Outcome begin();
    // One friend's text (no '|' in it, as every text the import hands over). An empty text is
    // no friend and is passed over.
    Outcome add(std::string_view text);
    // Writes what is left, flushes, deletes the journal: changed is true when the friends are
    // on the disk (also when there was no new one).
    Outcome commit();
    // Takes back whatever was written; the outcome tells only a failure to do so.
    Outcome abandon();

    // Friends written so far, and friends passed over as already in the book.
    std::uint64_t added() const;
    std::uint64_t duplicates() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace store
