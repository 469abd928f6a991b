/*
 * Builds a sorted table of the log's friends and looks texts up in it, with the log itself as the
 * judge of each match. On the building side, one pass gathers the log's lines, folds them to one
 * entry per UID and sorts those by text hash, and the result is written through a new file. On the
 * lookup side, the header is checked against the open log, matches are handed to the finder, and
 * then the log's later lines are fed to it in order. Whatever does not check out gives an empty
 * optional, on which the finder is cleared and the log read from its start. The log must stay open
 * throughout, since the readers hold only its descriptor.
 */
#include "store/identity_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "store/data_format.h"
#include "store/durable_file.h"
#include "store/file_system.h"

namespace store {

namespace {

// Must stay eight bytes long: the whole view is copied to the front of the header, and the next
// field starts at offset 8.
constexpr std::string_view magic = "QVIDX001";
// Used both when the index is made and when it is checked. With another value, an existing index
// of a log longer than the smaller of the two would no longer match and would be made again.
constexpr std::uint64_t tailChecked = 4096;
// The lines after the index are read at every lookup; past this many bytes (or a sixteenth of
// what the index covers, when that is more) the index is made afresh.
constexpr std::uint64_t longestTail = std::uint64_t{1} << 20;

// Lowest byte first, whatever the machine's own order: 0x0102 becomes the bytes 02 01 followed by
// six zeros. `to` must have room for eight bytes.
void put64(char* to, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        to[i] = static_cast<char>(value >> (8 * i) & 0xff);
    }
}

std::uint64_t get64(const char* from) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would set all the higher bits of the value.
        value = value << 8 | static_cast<unsigned char>(from[i]);
    }
    return value;
}

// Reads exactly `count` bytes at `offset`; false on failure or at the end of the file.
bool readExactly(const ReadAt& read, void* buffer, std::size_t count, std::uint64_t offset,
                 int& error) {
    auto* to = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = read(to + done, count - done, offset + done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // An `error` of 0 together with false means that the file ended early, not that a read
            // failed.
            error = n < 0 ? errno : 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Calls `each` with every whole line of the file from `from` up to `to` and where it starts.
template <typename Each>
int forEachLine(const ReadAt& read, std::uint64_t from, std::uint64_t to, Each each) {
    constexpr std::size_t blockSize = std::size_t{1} << 20;
    // A block at a time; no more than the bytes to read (the lines after an index are few).
    std::vector<char> buffer(static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(blockSize, to - from))));
    std::size_t kept = 0;  // the start of a line that the next block ends
    // The place in the file of the buffer's first byte. At the top of the loop `next` equals
    // `place + kept`. For example, from 100 a block "ab, line feed, cdefg" gives the line "ab" at
    // 100; then `place` is 103, `kept` is 5 and `next` is 108.
    std::uint64_t place = from;
    std::uint64_t next = from;
    while (next < to) {
        // With a full buffer `want` would be 0, and the read's answer of 0 would be taken for the
        // end of the file.
        if (kept == buffer.size()) {
            buffer.resize(buffer.size() * 2);  // a line longer than a block
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - kept, to - next));
        const ssize_t n = read(buffer.data() + kept, want, next);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            break;  // the file is shorter than it was
        }
        next += static_cast<std::uint64_t>(n);
        const char* begin = buffer.data();
        const char* const end = buffer.data() + kept + static_cast<std::size_t>(n);
        for (const char* lf = nullptr;
             (lf = static_cast<const char*>(
                  std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)))) != nullptr;
             begin = lf + 1) {
            each(std::string_view(begin, static_cast<std::size_t>(lf - begin)),
                 place + static_cast<std::uint64_t>(begin - buffer.data()));
        }
        place += static_cast<std::uint64_t>(begin - buffer.data());
        kept = static_cast<std::size_t>(end - begin);
        // The unfinished line moves to the front so that the next read continues it. The two
        // ranges may overlap, which memcpy does not allow.
        std::memmove(buffer.data(), begin, kept);
    }
    return 0;  // a last line without its line feed is cut off, and passed over
}

// The hash of the log's last bytes before `covered`; none when they cannot be read.
std::optional<std::uint64_t> tailHash(const ReadAt& log, std::uint64_t covered) {
    const std::uint64_t count = std::min(covered, tailChecked);
    std::array<char, tailChecked> bytes{};
    int error = 0;
    if (!readExactly(log, bytes.data(), static_cast<std::size_t>(count), covered - count, error)) {
        return std::nullopt;
    }
    return XXH3_64bits(bytes.data(), static_cast<std::size_t>(count));
}

// One friend's state, in the order of the file's fields. `goneAt` can use 0 for a living friend
// because an ending counts only after a "+" line, so its place is above 0.
struct Entry {
    std::uint64_t hash = 0;
    std::uint64_t length = 0;
    std::uint64_t textAt = 0;
    std::uint64_t goneAt = 0;
};

void writeEntry(char* to, const Entry& entry) {
    put64(to, entry.hash);
    put64(to + 8, entry.length);
    put64(to + 16, entry.textAt);
    put64(to + 24, entry.goneAt);
    // Comes last, as it covers the 32 bytes just written.
    put64(to + 32, XXH3_64bits(to, 32));
}

// An entry read; false when its checksum is not its bytes'.
bool readEntry(const char* from, Entry& entry) {
    // `entry` is overwritten even when the checksum fails, so its fields mean something only after
    // a true result.
    entry = Entry{get64(from), get64(from + 8), get64(from + 16), get64(from + 24)};
    return get64(from + 32) == XXH3_64bits(from, 32);
}

// The line of the log that starts at `at` and ends before `covered`; false when there is none.
bool lineAt(const ReadAt& log, std::uint64_t at, std::uint64_t covered, std::string& line) {
    line.clear();
    std::size_t chunk = 256;
    while (at + line.size() < covered) {
        const std::size_t old = line.size();
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk, covered - at - old));
        line.resize(old + want);
        int error = 0;
        if (!readExactly(log, line.data() + old, want, at + old, error)) {
            return false;
        }
        const std::size_t lf = line.find('\n', old);
        if (lf != std::string::npos) {
            line.resize(lf);
            return true;
        }
        // Short lines cost one small read and long ones few: with a line feed 1000 bytes in, the
        // reads end at 256, 768 and 1792 bytes, unless `covered` cuts them short.
        chunk *= 2;
    }
    return false;
}

// The reader keeps a reference to `fs` and the bare descriptor, so it may be used only while both
// last. It does not close the descriptor.
ReadAt readerOf(FileSystem& fs, int fd) {
    return [&fs, fd](void* buffer, std::size_t count, std::uint64_t offset) {
        return fs.pread(fd, buffer, count, static_cast<off_t>(offset));
    };
}

// Writes the index of the log open as `logFd` through a new file; failures are passed over.
void writeIndex(const LockHeld& held, Action action, int logFd) {
    FileSystem& fs = held.fs();
    // The size taken here becomes the `covered` of the index, and device and inode come from the
    // same call, so all three describe the one open file.
    struct stat status {};
    if (fs.fstat(logFd, &status) != 0) {
        return;
    }
    int error = 0;
    const std::optional<std::string> bytes = indexOfLog(
        readerOf(fs, logFd), static_cast<std::uint64_t>(status.st_size),
        {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
        error);
    if (!bytes) {
        return;
    }
    (void)replaceFile(held.folder(), indexFileName, newIndexFileName, 0600, action,
                      [&bytes](const auto& write) { return write(*bytes); });
}

}  // namespace

// When the result is not 0, the finder may already have been given the lines before the failed
// read.
int feedLog(const ReadAt& log, std::uint64_t from, std::uint64_t to, FriendsOfTexts& finder) {
    return forEachLine(log, from, to, [&finder](std::string_view line, std::uint64_t at) {
        finder.line(line, at);
    });
}

std::optional<std::string> indexOfLog(const ReadAt& log, std::uint64_t size,
                                      const LogIdentity& identity, int& error) {
    // Every "+" and "-" line, by the 128-bit hash of its UID as written: sorted by UID and then
    // place, each UID's lines give what FriendsOfTexts finds of it, for every text. An ended
    // line's place is its goneAt.
    struct Seen {
        XXH128_hash_t uid;
        Entry entry;
        bool ended;
    };
    std::vector<Seen> seen;
    error = forEachLine(log, 0, size, [&seen](std::string_view text, std::uint64_t at) {
        IdentityLog::Line line;
        if (!parseIdentityLine(text, line)) {
            return;
        }
        const XXH128_hash_t uid = XXH3_128bits(line.uid.data(), line.uid.size());
        // An ended line has only its place, as the log's "-" line is used for nothing but its UID
        // here; text hash and length stay 0 and are never looked at for it.
        seen.push_back(
            {uid, line.ended ? Entry{0, 0, 0, at} : Entry{line.key.hash, line.key.length, at, 0},
             line.ended});
    });
    if (error != 0) {
        return std::nullopt;
    }
    const auto placeOf = [](const Seen& s) { return s.ended ? s.entry.goneAt : s.entry.textAt; };
    // Places differ from line to line, so no two elements compare equal and the order within a UID
    // is exactly that of the log.
    std::sort(seen.begin(), seen.end(), [&placeOf](const Seen& a, const Seen& b) {
        const int byUid = XXH128_cmp(&a.uid, &b.uid);
        return byUid != 0 ? byUid < 0 : placeOf(a) < placeOf(b);
    });
    // Each UID's last state, in place at the front.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < seen.size();) {
        // Replays one UID's lines. With "+" at 0, "-" at 50 and "+" at 90, the state is first
        // living at 0, then gone at 50, then living at 90 with `goneAt` 0 again. A "-" with no "+"
        // before it leaves no state, and the UID gets no entry.
        std::optional<Entry> state;
        std::size_t j = i;
        for (; j < seen.size() && XXH128_isEqual(seen[j].uid, seen[i].uid) != 0; ++j) {
            const Entry& e = seen[j].entry;
            if (!seen[j].ended) {
                state = e;
            } else if (state) {
                state->goneAt = e.goneAt;
            }
        }
        if (state) {
            // Each group adds at most one entry, so `kept` never passes `i` and no unread line is
            // overwritten. Only the entry is replaced, not the UID beside it, which is not used
            // from here on.
            seen[kept++].entry = *state;
        }
        i = j;
    }
    seen.resize(kept);
    // The lookup's binary search relies on this order by hash and length, which also puts friends
    // with the same text next to each other.
    std::sort(seen.begin(), seen.end(), [](const Seen& x, const Seen& y) {
        const Entry& a = x.entry;
        const Entry& b = y.entry;
        return a.hash != b.hash       ? a.hash < b.hash
               : a.length != b.length ? a.length < b.length
                                      : a.textAt < b.textAt;
    });
    const std::optional<std::uint64_t> tail = tailHash(log, size);
    if (!tail) {
        error = errno != 0 ? errno : EIO;
        return std::nullopt;
    }
    // Filled with zeros, which supplies the header field at offset 48 that is not written below.
    // Two entries make 64 + 80 = 144 bytes.
    std::string bytes(indexHeaderSize + indexEntrySize * seen.size(), '\0');
    std::memcpy(bytes.data(), magic.data(), magic.size());
    put64(bytes.data() + 8, size);
    put64(bytes.data() + 16, identity.device);
    put64(bytes.data() + 24, identity.inode);
    put64(bytes.data() + 32, *tail);
    put64(bytes.data() + 40, seen.size());
    // Has to follow the other header fields, since it hashes all 56 bytes before it.
    put64(bytes.data() + 56, XXH3_64bits(bytes.data(), 56));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        writeEntry(bytes.data() + indexHeaderSize + indexEntrySize * i, seen[i].entry);
    }
    return bytes;
}

std::optional<std::uint64_t> seedFromIndex(const ReadAt& index, std::uint64_t indexSize,
                                           const ReadAt& log, std::uint64_t logSize,
                                           const LogIdentity& identity, FriendsOfTexts& finder) {
    char header[indexHeaderSize];
    int error = 0;
    // The size test comes first so that a short file is never read as a header, and the fields are
    // used only once the checksum agrees.
    if (indexSize < indexHeaderSize || !readExactly(index, header, sizeof header, 0, error) ||
        std::string_view(header, magic.size()) != magic ||
        get64(header + 56) != XXH3_64bits(header, 56)) {
        return std::nullopt;
    }
    const std::uint64_t covered = get64(header + 8);
    const std::uint64_t count = get64(header + 40);
    // The count is compared by division before it is multiplied, so a huge count cannot overflow
    // into a matching size. A tail that cannot be read gives an empty optional, which differs from
    // every stored hash and so rejects the index too.
    if (covered > logSize || get64(header + 16) != identity.device ||
        get64(header + 24) != identity.inode || get64(header + 48) != 0 ||
        count > (indexSize - indexHeaderSize) / indexEntrySize ||
        indexSize != indexHeaderSize + indexEntrySize * count ||
        tailHash(log, covered) != get64(header + 32)) {
        return std::nullopt;
    }
    char bytes[indexEntrySize];
    Entry entry;
    // Reads into the shared `bytes` and `entry`, so each call replaces the entry of the call
    // before.
    const auto entryAt = [&](std::uint64_t i) {
        return readExactly(index, bytes, sizeof bytes, indexHeaderSize + indexEntrySize * i,
                           error) &&
               readEntry(bytes, entry);
    };
    std::string text;
    std::string gone;
    for (const TextKey& key : finder.keys()) {
        // The first entry not before the key.
        std::uint64_t low = 0;
        std::uint64_t high = count;
        // With (hash, length) entries (5,10), (5,12), (5,12), (9,3) and the key (5,12), the
        // middles 2, 1 and 0 leave `low` at 1. The scan below then takes entries 1 and 2 and stops
        // at 3. For a key past the last entry `low` ends at `count`, and nothing is scanned.
        while (low < high) {
            const std::uint64_t middle = low + (high - low) / 2;
            if (!entryAt(middle)) {
                return std::nullopt;
            }
            if (entry.hash < key.hash || (entry.hash == key.hash && entry.length < key.length)) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        for (std::uint64_t i = low; i < count; ++i) {
            if (!entryAt(i)) {
                return std::nullopt;
            }
            if (entry.hash != key.hash || entry.length != key.length) {
                break;
            }
            // The entry must be what the log says at its places.
            IdentityLog::Line line;
            if (!lineAt(log, entry.textAt, covered, text) || !parseIdentityLine(text, line) ||
                line.ended || line.key != key) {
                return std::nullopt;
            }
            if (entry.goneAt != 0) {
                IdentityLog::Line ended;
                if (entry.goneAt <= entry.textAt || !lineAt(log, entry.goneAt, covered, gone) ||
                    !parseIdentityLine(gone, ended) || !ended.ended || ended.uid != line.uid) {
                    return std::nullopt;
                }
            }
            // Reached only after the log has confirmed the entry. Matches handed over earlier stay
            // in the finder if a later entry fails, which is why the caller clears it.
            finder.known(line.uid, key, entry.textAt, entry.goneAt);
        }
    }
    // A covered length of 0 is still a success and differs from the empty optional.
    return covered;
}

std::optional<Problem> findThroughIndex(const LockHeld& held, Action action,
                                        FriendsOfTexts& finder) {
    FileSystem& fs = held.fs();
    // O_NONBLOCK keeps the open from waiting if the name belongs to a FIFO.
    const int logFd = fs.open(held.dir(), identityFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (logFd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;  // no log: no friend known
        }
        return systemFailure(action, "opening", identityFileName, errno, Aftermath::bookUnchanged);
    }
    struct stat status {};
    if (fs.fstat(logFd, &status) != 0) {
        // Saved before the close, which may set errno itself.
        const int error = errno;
        fs.close(logFd);
        return systemFailure(action, "reading", identityFileName, error, Aftermath::bookUnchanged);
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const ReadAt log = readerOf(fs, logFd);
    std::optional<std::uint64_t> covered;
    const int indexFd = fs.open(held.dir(), indexFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (indexFd >= 0) {
        struct stat indexStatus {};
        // An index that cannot be opened or is not a regular file is no error: `covered` stays
        // empty and the log is read whole.
        if (fs.fstat(indexFd, &indexStatus) == 0 && S_ISREG(indexStatus.st_mode)) {
            covered = seedFromIndex(readerOf(fs, indexFd),
                                    static_cast<std::uint64_t>(indexStatus.st_size), log, size,
                                    {static_cast<std::uint64_t>(status.st_dev),
                                     static_cast<std::uint64_t>(status.st_ino)},
                                    finder);
        }
        fs.close(indexFd);
    }
    if (!covered) {
        finder.clear();
    }
    const std::uint64_t from = covered.value_or(0);
    // Runs after the seeding, so the finder meets the index's matches before the later lines, as
    // the log has them.
    if (const int error = feedLog(log, from, size, finder)) {
        fs.close(logFd);
        return systemFailure(action, "reading", identityFileName, error, Aftermath::bookUnchanged);
    }
    // The subtraction cannot wrap, since an index covering more than the log was rejected. With 64
    // MiB covered the limit is 4 MiB; with 8 MiB a sixteenth is only 512 KiB, so the limit is 1
    // MiB.
    if (!covered || size - *covered > std::max(longestTail, *covered / 16)) {
        writeIndex(held, action, logFd);
    }
    fs.close(logFd);
    return std::nullopt;
}

// Does not look at the present index first. If the log cannot be opened, that index is left as it
// is.
void remakeIndex(const LockHeld& held, Action action) {
    FileSystem& fs = held.fs();
    const int logFd = fs.open(held.dir(), identityFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (logFd >= 0) {
        writeIndex(held, action, logFd);
        fs.close(logFd);
    }
}

}  // namespace store
