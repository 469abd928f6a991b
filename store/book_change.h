// The general change of the book, which Delete, Update, merge, sync, undo and import make: the
// data file is written afresh without the records removed (and with the texts added at its end)
// and put in the old one's place.
//
// The steps, in this order (each a member of the rewrite in store/book_change.cpp):
//  1. open and check: the data file is a regular file and, when the search window shows the
//     friend, still the file in which it was counted;
//  2. locate the record: at the place where the search window read it, while the file still
//     holds the bytes that were read; otherwise by counting records from the start;
//  3. keep in the trash: the change's journal ("Quorvelin.change") is written, then the
//     identities' lines (store/identities.h), then the friend's old text goes into the trash,
//     on the disk (store/trash.h);
//  4. create "Quorvelin.new" beside the data file, with its permissions;
//  5. copy all but the record (store/copy_engine.h): the bytes before it share blocks with the
//     data file where the file system can (FICLONERANGE) and are copied in the kernel where it
//     cannot; the bytes after it are read once, the separators of empty records left out, and
//     written from the buffer they were read into;
//  6. append the new text, if any, and flush the new file;
//  7. replace the data file: the old contents get the second name "Quorvelin.BAK" (a hard link,
//     or a rename where the file system has none), the new file is renamed over
//     "Quorvelin.dat", the folder is flushed, and the backup and the journal are deleted.
//
// A crash at any point leaves the complete old or the complete new contents under
// "Quorvelin.dat" (or, in the rename case, the old ones under "Quorvelin.BAK", which the
// recovery puts back); when the old contents stayed, the recovery also takes the friend's old
// text out of the trash again (store/recovery.h). A failure undoes every step made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/folder.h"
#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/outcome.h"
#include "store/record_stream.h"
#include "store/trash_format.h"

namespace store {

// A change of the book made in one rewrite: records taken out (each kept in the trash) and
// texts added at its end, all of it or nothing.
struct BookChange {
    struct Removal {
        std::int64_t number = 0;  // counted from 1 as RecordStream reads the records
        TrashEntry::Kind kind = TrashEntry::Kind::deleted;  // how its old text is kept
    };
    struct Addition {
        std::string text;
        // Whose identity the text takes: a removal's (an index into `removals`; when that number
        // names no record, a new one), a UID of its own (an imported card's), or a new one.
        std::optional<std::size_t> identityOf;
        std::optional<std::string> uid;
    };
    Action action = Action::removeFriend;
    std::vector<Removal> removals;
    std::vector<Addition> additions;
    // Texts that only go to the trash, as conflicts: the other side's versions of friends whose
    // changes could not be merged with the book's.
    std::vector<std::string> conflicts;
    // Entries of the trash (their numbers as parseTrash() reads the trash, counted from 0) that
    // come back into the book with this change and leave the trash once it is made.
    std::vector<std::size_t> fromTrash;
    // How the change is told in the identity file; none: it is a step of a change that told
    // itself already (an import).
    std::optional<ChangeKind> logAs;
    std::uint64_t undoes = 0;  // for an undo: the number of the change it takes back
};

// Rewrites the data file without the records `change` removes and with its additions, each
// followed by its separator, at the end. Empty records are dropped; every other byte, a final
// piece without separator included, is kept unless it belongs to a record removed. A number that
// names no record removes nothing. With `shown`, the place where a reader read the one record
// removed: when the data file is no longer that file (another running copy has rewritten it
// since), nothing is changed and the outcome says so; while it still holds the bytes that were
// read, the record is taken from that place instead of being counted from the start of the file.
Outcome changeBook(const Folder& folder, const BookChange& change,
                   const RecordStream::Place* shown = nullptr);

// The same as one step of a change that holds the lock already and has begun (an import that
// also changes friends the book knows).
Outcome changeBook(const LockHeld& held, const BookChange& change,
                   const RecordStream::Place* shown = nullptr);

// The data file without record `number`, and with `appendText` (taking the record's identity) at
// its end when it is not empty: a Delete, or an Update.
Outcome rewriteDataFile(const Folder& folder, std::int64_t number, std::string_view appendText,
                        const RecordStream::Place* shown = nullptr);

// The same as one step of a change that holds the lock already (quorvelin-cli's delete N and
// replace N, which read the friend under the lock first, so that it is the one changed).
Outcome rewriteDataFile(const LockHeld& held, std::int64_t number, std::string_view appendText);

inline Outcome removeRecord(const Folder& folder, std::int64_t number,
                            const RecordStream::Place* shown = nullptr) {
    return rewriteDataFile(folder, number, {}, shown);
}

// Record `number` leaves its place and `text` becomes the last record, in one rewrite: either
// both happen or neither. The friend keeps its identity. An empty text only removes the record.
inline Outcome replaceRecord(const Folder& folder, std::int64_t number, std::string_view text,
                             const RecordStream::Place* shown = nullptr) {
    return rewriteDataFile(folder, number, text, shown);
}

}  // namespace store
