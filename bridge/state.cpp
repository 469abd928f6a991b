/*
 * Keeps the sync state as a text file and computes the card hash stored in it. The writer and the
 * parser mirror each other: a header, a line for the vdir, one record per friend and a closing
 * line. Parsing is strict, and a file that fails it is reported like a missing one, as no state
 * rather than as a problem. Reading and writing both need the store's lock to be held.
 */
#include "bridge/state.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "store/data_format.h"
#include "store/durable_file.h"
#include "store/escaped.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace bridge {

namespace {

constexpr std::string_view header = "Quorvelin sync state\n";

// The leading zeros matter, since hexadecimal() takes exactly 16 digits. The buffer has room for
// those and the terminating null.
std::string hex16(std::uint64_t value) {
    char digits[17];
    (void)std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return digits;
}

// Splits one line into blank-separated fields; a blank at the end is followed by an empty field,
// so that only the line that stateBytes() writes reads as its fields.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t blank = line.find(' ');
        // Without a blank, substr() takes all that is left, so even an empty line gives one field
        // and fields[0] exists. Two blanks in a row give an empty field between them, which
        // changes the count the caller checks.
        fields.push_back(line.substr(0, blank));
        if (blank == std::string_view::npos) {
            break;
        }
        line.remove_prefix(blank + 1);
    }
    return fields;
}

bool decimal(std::string_view text, std::uint64_t& value) {
    value = 0;
    // As stateBytes() writes numbers: no leading zero, so that a state read and written again
    // gives the same bytes.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// A signed number as std::to_string writes it: a minus only before a number that is not 0.
bool signedDecimal(std::string_view text, std::int64_t& value) {
    value = 0;
    const bool negative = !text.empty() && text[0] == '-';
    std::uint64_t magnitude = 0;
    // decimal() checks the shape after the sign, which refuses "-", "-0" and "-05"; the range is
    // left to from_chars. 9223372036854775808 passes here and fails there, while the same digits
    // with a minus are the smallest value and pass both.
    if (!decimal(negative ? text.substr(1) : text, magnitude) || (negative && magnitude == 0)) {
        return false;
    }
    const char* const end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, value);
    return read.ec == std::errc() && read.ptr == end;  // out of range otherwise
}

bool hexadecimal(std::string_view text, std::uint64_t& value) {
    value = 0;
    if (text.size() != 16) {
        return false;
    }
    for (const char c : text) {
        // Only lower-case digits count, as hex16() writes them. Sixteen digits of four bits fill
        // the value exactly, so the shift loses nothing: "00000000000000ff" gives 255.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

// Takes the next line off `rest`; false when there is no whole line.
bool nextLine(std::string_view& rest, std::string_view& line) {
    // A last line without its line feed does not count as a line, so a file cut off in the middle
    // of one is refused. The line handed out has no feed.
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
        return false;
    }
    line = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
    return true;
}

}  // namespace

std::string stateBytes(const SyncState& state) {
    std::string bytes(header);
    bytes +=
        "vdir " + std::to_string(state.vdirDevice) + ' ' + std::to_string(state.vdirInode) + ' ';
    store::appendEscaped(bytes, state.vdirPath);
    bytes += '\n';
    // The base goes in raw after its record, with its length at the end of the record's line. A
    // base of "Ann\n" is announced as 4 and followed by one more line feed, which the parser
    // checks. The other texts are escaped because they share a line with blank-separated fields.
    for (const Agreed& f : state.friends) {
        bytes += "friend ";
        store::appendEscaped(bytes, f.uid);
        bytes += ' ' + std::to_string(f.text.length) + ' ' + hex16(f.text.hash) + ' ';
        store::appendEscaped(bytes, f.card);
        bytes += ' ' + std::to_string(f.modifiedNs) + ' ' + std::to_string(f.inode) + ' ' +
                 hex16(f.cardHash) + ' ' + std::to_string(f.base.size()) + '\n';
        bytes += f.base;
        bytes += '\n';
    }
    bytes += "end\n";
    return bytes;
}

bool parseState(std::string_view bytes, SyncState& state) {
    // Starts from an empty state, but a failure further down leaves the fields read so far, so the
    // caller must drop the state when this returns false.
    state = SyncState();
    if (bytes.substr(0, header.size()) != header) {
        return false;
    }
    std::string_view rest = bytes.substr(header.size());
    std::string_view line;
    if (!nextLine(rest, line)) {
        return false;
    }
    std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.size() != 4 || fields[0] != "vdir" || !decimal(fields[1], state.vdirDevice) ||
        !decimal(fields[2], state.vdirInode) || !store::unescapeField(fields[3], state.vdirPath)) {
        return false;
    }
    for (;;) {
        if (!nextLine(rest, line)) {
            return false;
        }
        if (line == "end") {
            // The closing line shows that the file is whole; bytes after it make the state
            // invalid.
            return rest.empty();
        }
        fields = fieldsOf(line);
        Agreed f;
        std::uint64_t length = 0;
        std::uint64_t baseLength = 0;
        // The order of the tests matters: the field count comes before any field is used, and the
        // length of the base is compared with what is left before the byte after it is looked at.
        // As the base is skipped by its length, a line "end" or "friend" inside it is not taken
        // for a record.
        if (fields.size() != 9 || fields[0] != "friend" ||
            !store::unescapeField(fields[1], f.uid) || !decimal(fields[2], length) ||
            !hexadecimal(fields[3], f.text.hash) || !store::unescapeField(fields[4], f.card) ||
            !signedDecimal(fields[5], f.modifiedNs) || !decimal(fields[6], f.inode) ||
            !hexadecimal(fields[7], f.cardHash) || !decimal(fields[8], baseLength) ||
            baseLength >= rest.size() || rest[baseLength] != '\n') {
            return false;
        }
        f.text.length = length;
        f.base = std::string(rest.substr(0, baseLength));
        rest.remove_prefix(baseLength + 1);
        state.friends.push_back(std::move(f));
    }
}

// There are three results: a problem when a system call failed, no problem and no state when the
// file is missing or does not parse, and no problem with a state otherwise.
std::optional<store::Problem> readState(const store::LockHeld& held, store::Action action,
                                        std::optional<SyncState>& state) {
    state.reset();
    store::FileSystem& fs = held.fs();
    // O_NONBLOCK keeps the open from waiting for a writer should the name belong to a named pipe.
    const int fd = fs.open(held.dir(), store::syncStateFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? std::nullopt
                               : std::optional<store::Problem>(store::systemFailure(
                                     action, "opening", store::syncStateFileName, errno));
    }
    std::string bytes;
    const int error = store::readWholeFile(fs, fd, bytes);
    // Closed before the error is looked at, so that the descriptor is released on both paths.
    fs.close(fd);
    if (error != 0) {
        return store::systemFailure(action, "reading", store::syncStateFileName, error);
    }
    // Parsed into a local, so a half-read state does not reach the caller.
    SyncState parsed;
    if (parseState(bytes, parsed)) {
        state = std::move(parsed);
    }
    return std::nullopt;
}

std::optional<store::Problem> writeState(const store::LockHeld& held, store::Action action,
                                         const SyncState& state) {
    const std::string bytes = stateBytes(state);
    // The mode lets only the owner read the file, which holds the base texts of friends.
    std::optional<store::Problem> failed =
        store::replaceFile(held.folder(), store::syncStateFileName, store::newSyncStateFileName,
                           0600, action, [&bytes](const auto& write) { return write(bytes); });
    if (failed) {
        failed->warning = false;  // in place, but its folder may not be on the disk yet
    }
    return failed;
}

// Hashes the card without the lines that can differ between two writings of the same content, so a
// new REV alone gives the same hash. The kept lines go in with their line ends, so a change from
// CRLF to LF does change it.
std::uint64_t cardHash(std::string_view card) {
    XXH3_state_t* hashing = XXH3_createState();
    XXH3_64bits_reset(hashing);
    while (!card.empty()) {
        const std::size_t lf = card.find('\n');
        const std::size_t length = lf == std::string_view::npos ? card.size() : lf + 1;
        std::string_view line = card.substr(0, length);
        card.remove_prefix(length);
        // The name is cut at the first colon or semicolon before the dot is searched for, so dots
        // in a value play no part: "item1.REV:2.0" gives REV.
        std::string_view name = line.substr(0, line.find_first_of(":;"));
        const std::size_t dot = name.rfind('.');  // a group before the name
        if (dot != std::string_view::npos) {
            name.remove_prefix(dot + 1);
        }
        const auto is = [&name](std::string_view word) {
            if (name.size() != word.size()) {
                return false;
            }
            for (std::size_t i = 0; i < word.size(); ++i) {
                // Raises ASCII letters only, whatever the locale; the words compared with must be
                // in upper case.
                const char c =
                    name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
                if (c != word[i]) {
                    return false;
                }
            }
            return true;
        };
        if (is("REV") || is("PRODID") || is("LAST-MODIFIED")) {
            continue;
        }
        XXH3_64bits_update(hashing, line.data(), line.size());
    }
    const std::uint64_t hash = XXH3_64bits_digest(hashing);
    XXH3_freeState(hashing);
    return hash;
}

}  // namespace bridge
