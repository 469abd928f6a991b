/*
 * Turns a journal into text and back, and moves it to and from a file in the folder. text() writes
 * the format that parse() reads, and both take the first line from header(), so a change to one
 * side needs the other changed too. readJournal() sorts what lies under the name into a state that
 * callers must look at before they use the values.
 */
#include "store/journal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "store/durable_file.h"

namespace store {

namespace {

std::string header(std::string_view kind) {
    std::string text = "Quorvelin ";
    text += kind;
    text += " journal\n";
    return text;
}

// Parses a whole journal of `kind` from `text`; false when it is not one.
bool parse(std::string_view text, std::string_view kind, Journal& journal) {
    // The kind is part of the first line, so a journal of another kind fails here.
    const std::string first = header(kind);
    if (text.substr(0, first.size()) != first) {
        return false;
    }
    journal.kind = std::string(kind);
    std::string_view rest = text.substr(first.size());
    for (;;) {
        const std::size_t lf = rest.find('\n');
        // Each line needs its line feed, even "end": a text that stops before one was cut off.
        if (lf == std::string_view::npos) {
            return false;
        }
        const std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf + 1);
        if (line == "end") {
            return rest.empty();
        }
        const std::size_t blank = line.find(' ');
        // The first blank ends the key. A line without a key or a number is refused, and a second
        // blank fails the digit check below.
        if (blank == std::string_view::npos || blank == 0 || blank + 1 == line.size()) {
            return false;
        }
        std::uint64_t value = 0;
        for (const char c : line.substr(blank + 1)) {
            // Up to this bound value * 10 + 9 still fits in 64 bits, so the sum below cannot wrap.
            // "120" runs through 1, 12 and 120.
            if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) {
                return false;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        journal.set(std::string(line.substr(0, blank)), value);
    }
}

}  // namespace

// With a key set twice the first value wins, since set() appends and does not replace.
std::optional<std::uint64_t> Journal::value(std::string_view key) const {
    for (const auto& [name, number] : values) {
        if (name == key) {
            return number;
        }
    }
    return std::nullopt;
}

std::string Journal::text() const {
    std::string text = header(kind);
    for (const auto& [name, number] : values) {
        text += name;
        text += ' ';
        text += std::to_string(number);
        text += '\n';
    }
    text += "end\n";
    return text;
}

JournalFound readJournal(const Folder& folder, const char* name, std::string_view kind) {
    FileSystem& fs = folder.fs();
    JournalFound found;
    struct stat status {};
    if (fs.lstat(folder.fd(), name, &status) != 0) {
        // Only ENOENT proves that no journal is there; after any other error one may still be
        // waiting to be undone.
        if (errno != ENOENT) {
            found.state = JournalFound::State::unreadable;
            found.error = errno;
        }
        return found;
    }
    found.state = JournalFound::State::cutShort;
    if (!S_ISREG(status.st_mode)) {
        return found;  // not Quorvelin's: it goes like a journal cut short
    }
    // The name may have changed hands since lstat(): O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps the open from waiting for a pipe's writer.
    const int fd = fs.open(folder.fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        found.state = JournalFound::State::unreadable;
        found.error = errno;
        return found;
    }
    // A journal is a few lines; anything longer is not one.
    char bytes[1024];
    std::size_t size = 0;
    while (size < sizeof bytes) {
        const ssize_t n = fs.read(fd, bytes + size, sizeof bytes - size);
        if (n < 0) {
            found.state = JournalFound::State::unreadable;
            // Taken before close(), which may overwrite errno.
            found.error = errno;
            fs.close(fd);
            return found;
        }
        if (n == 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    fs.close(fd);
    // A full buffer may have more behind it, so 1023 bytes is the longest journal accepted. A
    // failed parse() can leave some values in found.journal; only the state tells whether they
    // count.
    if (size < sizeof bytes && parse(std::string_view(bytes, size), kind, found.journal)) {
        found.state = JournalFound::State::whole;
    }
    return found;
}

std::optional<Problem> writeJournal(const Folder& folder, const char* name, const Journal& journal,
                                    Action action) {
    return writeNewFile(folder, name, journal.text(), action);
}

}  // namespace store
