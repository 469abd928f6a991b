// An import: many friends appended to the data file as one change. Either all of them are in the
// file when commit() says so, or none is, whatever fails and even when the process dies or the
// power goes in between:
//  1. under the folder's lock, the journal "Quorvelin.append" (the data file's length before the
//     import, and which file it is) is written and flushed, and so is the folder;
//  2. the friends are written at the end of the data file in large writes, and flushed;
//  3. the journal is deleted and the folder flushed.
// Each friend written gets a line in the identity file (store/identities.h), written and
// flushed with the friends and cut back with them.
// Any failure cuts the file back to the old length; after a crash, the next change or start does
// (store/recovery.h). The data file stays the same file (its inode), and no friend in it moves:
// a number counted in it before still names the same friend.
//
// A friend whose exact text is in the book already, or came earlier in the same import, is not
// added again (store/import_filter.h). A card whose UID the book knows changes that friend
// instead: at commit() its old text goes to the trash and the new one to the end, in one
// rewrite of the book with the friends appended, so that the import stays all or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "store/folder.h"
#include "store/outcome.h"

namespace store {

class FriendsAppend {
  public:
    static constexpr std::size_t defaultBatchBytes = std::size_t{4} * 1024 * 1024;
    // Six bits a friend: with a million friends in the book a batch of 20 thousand new ones
    // is read against the book about once in a hundred.
    static constexpr std::size_t defaultFilterBytes = std::size_t{8} * 1024 * 1024;

    explicit FriendsAppend(const Folder& folder, std::size_t batchBytes = defaultBatchBytes,
                           std::size_t filterBytes = defaultFilterBytes);
    // An import not committed is abandoned.
    ~FriendsAppend();
    FriendsAppend(const FriendsAppend&) = delete;
    FriendsAppend& operator=(const FriendsAppend&) = delete;

    // Takes the lock (held until commit() or abandon()), recovers what an earlier change left,
    // opens (or creates) the data file, reads the friends in it into the filter and writes the
    // journal.
    Outcome begin();
    // One friend's text (no '|' in it, as every text the import hands over), with the UID it
    // comes with (a card's own) or none, when it is to get a new one. An empty text is no friend
    // and is passed over.
    Outcome add(std::string_view text, std::string_view uid = {});
    // Writes what is left, flushes, deletes the journal: done when the friends are on the disk
    // (also when there was no new one).
    Outcome commit();
    // Takes back whatever was written: nothing to do, or the failure to do so.
    Outcome abandon();

    // After a failure every later call fails the same way and the data file is as it was
    // before (or the failure says what it may hold).

    // Friends written so far, friends passed over as already in the book (also a card of a
    // friend the book has, with its text as it is), and friends whose text a card changed (known
    // at commit()).
    std::uint64_t added() const;
    std::uint64_t duplicates() const;
    std::uint64_t changed() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace store
