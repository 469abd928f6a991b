// Writing the friend data file: appending a friend, rewriting the file without one record (and
// with a new one at its end), and putting a lone backup back at start-up.
//
// The data file is a run of records, each a text followed by the separator '|' (the writing
// rule: the text's bytes, then one '|', nothing else). Records are read back with RecordStream.
//
// Every change keeps the data file whole:
//  * An append is one write of the text and its '|', flushed with fsync before it counts as
//    done; when it fails the file is cut back to its previous length.
//  * A rewrite first finds the record to drop, then writes the new contents to
//    "Quorvelin.new" beside the data file: the bytes before the record shared with the data
//    file where the file system can share blocks (and copied in the kernel where it cannot),
//    the bytes after it copied. It flushes the new file. Then the previous contents get the
//    second name "Quorvelin.BAK" (a hard link, or a rename where the file system has no links),
//    the new file is renamed over "Quorvelin.dat", the folder is flushed, and the backup is
//    deleted. A crash at any point leaves the complete old or the complete new contents under
//    "Quorvelin.dat", or, in the rename case, the old ones under "Quorvelin.BAK", which
//    recoverDataFile() puts back.
//
// Nothing here shows anything: each operation returns an Outcome whose message, when there is
// one, is meant for the user, names the file and gives the system's reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/file_system.h"
#include "store/record_stream.h"

namespace store {

// The file names, relative to the current directory (the program directory).
inline constexpr const char* dataFileName = "Quorvelin.dat";
inline constexpr const char* backupFileName = "Quorvelin.BAK";
// The new contents while a rewrite writes them; never the only copy of anything.
inline constexpr const char* newFileName = "Quorvelin.new";

inline constexpr char separator = '|';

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
// the data file again (changed is then true); a leftover "Quorvelin.new" is deleted.
Outcome recoverDataFile(FileSystem& fs);

}  // namespace store
