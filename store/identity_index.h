// An index beside the identity log (store/identities.h), so that a change finds the friends of
// the few texts it touches without reading the whole log: derived from the log and never the
// truth. An index that is missing, cut off, damaged, stale or of another log is passed over (the
// log is then read whole, as without one) and made afresh; it gives the same UIDs as no index.
//
// "Quorvelin.idx", numbers little-endian:
//
//   header, 64 bytes:
//     0  8  "QVIDX001"
//     8  8  covered: the length of the log, in bytes, that the index was made from
//    16  8  the log's device number (st_dev)
//    24  8  the log's inode number (st_ino)
//    32  8  XXH3-64 of the log's last min(covered, 4096) bytes before `covered`
//    40  8  count: the number of entries
//    48  8  0
//    56  8  XXH3-64 of the header's bytes 0 to 55
//   then `count` entries of 40 bytes, sorted by hash, length, then textAt:
//     0  8  the text's XXH3-64 hash       } a friend's latest text
//     8  8  the text's length             }
//    16  8  textAt: where the friend's latest "+ " line starts in the log
//    24  8  goneAt: where the "- " line that ended it after that starts; 0 while it lives
//    32  8  XXH3-64 of the entry's bytes 0 to 31
//
// The file is exactly 64 + 40 * count bytes. An entry holds no UID: the UID is read from the
// log's line at textAt, which must be the entry's text (and the line at goneAt must end the same
// UID), so a damaged entry is found. Every friend the covered log names with a text has one
// entry. A lookup reads the header, checks it against the log (its identity, its length, its
// last bytes), finds the entries of each text by binary search, then reads the lines the log got
// after `covered`. The log changes only at its end (added to, or cut back by a change's journal)
// or as a whole (written afresh under the same name: another inode), which the header finds.
// The index is made afresh when the log was written afresh, and when the lines after `covered`
// grow long.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/outcome.h"

namespace store {

inline constexpr std::size_t indexHeaderSize = 64;
inline constexpr std::size_t indexEntrySize = 40;

// Which log file an index was made from.
struct LogIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Reads up to `count` bytes at `offset` of a file; the bytes read, or -1 on failure (errno set).
using ReadAt = std::function<ssize_t(void* buffer, std::size_t count, std::uint64_t offset)>;

// Feeds the whole lines of the log from `from` up to `to` to `finder`, with the place each
// starts at. The errno of a failed read, or 0.
int feedLog(const ReadAt& log, std::uint64_t from, std::uint64_t to, FriendsOfTexts& finder);

// The index of the log `log` of `size` bytes (whole lines and all). Memory: some 80 bytes a
// friend the log names, while it is made.
std::optional<std::string> indexOfLog(const ReadAt& log, std::uint64_t size,
                                      const LogIdentity& identity, int& error);

// Seeds `finder` with the friends of its texts from the index, and returns the length of the log
// the index covers, after which the log's lines are still to be fed; none when the index does
// not fit the log (then `finder` may hold part of it: start again with a fresh one).
std::optional<std::uint64_t> seedFromIndex(const ReadAt& index, std::uint64_t indexSize,
                                           const ReadAt& log, std::uint64_t logSize,
                                           const LogIdentity& identity, FriendsOfTexts& finder);

// Finds the friends of `finder`'s texts in the identity file under the lock: through the index
// when it fits, else in one pass over the whole log, after which the index is made afresh (as it
// is when the lines after the index grew long). A failure to write the index is no failure of
// the caller: the index is only a shortcut. The failure when the log cannot be read.
std::optional<Problem> findThroughIndex(const LockHeld& held, Action action,
                                        FriendsOfTexts& finder);

// Makes the index afresh from the identity file as it stands (after the log was written afresh).
// Failures are passed over: a later lookup makes it again.
void remakeIndex(const LockHeld& held, Action action);

}  // namespace store
