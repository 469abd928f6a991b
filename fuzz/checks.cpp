#include "fuzz/checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "store/data_file.h"

namespace fuzz_checks {

namespace {

bool writeWhole(const std::string& path, std::string_view bytes, std::string& problem) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            problem = "cannot write " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        problem = "cannot close " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool onlySeparators(std::string_view bytes) {
    return bytes.find_first_not_of('|') == std::string_view::npos;
}

// The bytes of a file in the current directory; nothing when it does not exist.
std::optional<std::string> contentsOf(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::string show(const std::optional<std::string>& bytes) {
    if (!bytes) {
        return "no file";
    }
    std::string shown = "\"";
    for (const char c : *bytes) {
        if (c >= ' ' && c <= '~' && c != '"' && c != '\\') {
            shown += c;
        } else {
            char escaped[8];
            (void)std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            shown += escaped;
        }
    }
    return shown + "\"";
}

std::string at(std::uint64_t offset) {
    return " at offset " + std::to_string(offset);
}

// Reads the open stream to its end, checking each record against the file's bytes.
std::string readThrough(store::RecordStream& stream, std::string_view bytes) {
    std::uint64_t cursor = 0;  // everything before it has been accounted for
    // Each call of next() consumes at least one byte or ends the file, so a file of n bytes
    // takes at most n + 1 calls.
    for (std::size_t calls = 0; calls <= bytes.size() + 1; ++calls) {
        const std::string_view record = stream.next();
        const std::uint64_t offset = stream.recordOffset();
        if (offset < cursor || offset > bytes.size() || record.size() > bytes.size() - offset) {
            return "record " + std::to_string(calls + 1) + " lies outside the unread bytes" +
                   at(offset);
        }
        if (!onlySeparators(bytes.substr(cursor, offset - cursor))) {
            return "bytes other than separators were passed over before" + at(offset);
        }
        if (bytes.compare(offset, record.size(), record) != 0) {
            return "the record differs from the file's bytes" + at(offset);
        }
        if (record.find('|') != std::string_view::npos) {
            return "a record holds a separator" + at(offset);
        }
        const std::uint64_t end = offset + record.size();
        if (stream.good()) {
            if (record.empty()) {
                return "a good read returned an empty record" + at(offset);
            }
            if (end >= bytes.size() || bytes[end] != '|') {
                return "a good record is not closed by a separator" + at(offset);
            }
            cursor = end + 1;
            continue;
        }
        if (!stream.eof() || stream.bad()) {
            return "the stream failed without reaching the end of the file" + at(offset);
        }
        if (end != bytes.size()) {
            return "the last read ended before the end of the file" + at(end);
        }
        if (!stream.next().empty() || !stream.fail()) {
            return "a read after the end of the file did not fail";
        }
        return {};
    }
    return "the stream never reached the end of the file";
}

// The place where a reader of the data file read record `number`, moved on by `shift` bytes
// when no record starts there.
store::RecordStream::Place placeShown(std::int64_t number, std::string_view bytes,
                                      std::uint64_t shift) {
    store::RecordStream reader;
    reader.open(store::dataFileName);
    for (std::int64_t i = 0; i < number && reader.good(); ++i) {
        reader.next();
    }
    reader.close();
    store::RecordStream::Place place = reader.recordPlace();
    const std::uint64_t moved = place.offset + shift;
    const bool recordStarts =
        moved < bytes.size() && bytes[moved] != '|' && (moved == 0 || bytes[moved - 1] == '|');
    if (shift > 0 && !recordStarts) {
        place.offset = moved;
    }
    return place;
}

}  // namespace

std::string dataFileFromInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return {};
    }
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t block = store::RecordStream::blockSize;
    switch (data[0] % 8) {
        case 6:
        case 7: {
            std::string bytes(block - std::min(block, rest.size() / 2),
                              data[0] % 8 == 6 ? 'f' : '|');
            bytes += rest;
            return bytes;
        }
        default:
            return std::string(rest);
    }
}

std::string checkReadingRule(store::RecordStream& stream, const std::string& path,
                             std::string_view bytes) {
    std::string problem;
    if (!writeWhole(path, bytes, problem)) {
        return problem;
    }
    stream.open(path.c_str());
    if (!stream.good()) {
        stream.clear();
        return "the stream did not open: " + std::string(std::strerror(stream.errorNumber()));
    }
    problem = readThrough(stream, bytes);
    stream.close();
    stream.clear();
    return problem;
}

std::string checkChange(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return {};
    }
    const int kind = data[0] & 3;
    const bool noDataFile = (data[0] & 4) != 0;
    const bool inBackup = (data[0] & 8) != 0;
    const bool leftoverNew = (data[0] & 16) != 0;
    const std::int64_t number = std::int64_t{data[1]} - 8;
    const std::size_t textSize = std::min<std::size_t>(data[2], size - 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 3), textSize);
    const std::string_view old(reinterpret_cast<const char*>(data + 3 + textSize),
                               size - 3 - textSize);

    std::string problem;
    for (const char* name : {store::dataFileName, store::backupFileName, store::newFileName}) {
        ::unlink(name);
    }
    const bool hasOld = !noDataFile || inBackup;
    if (hasOld &&
        !writeWhole(inBackup ? store::backupFileName : store::dataFileName, old, problem)) {
        return problem;
    }
    if (leftoverNew && !writeWhole(store::newFileName, "half a friend", problem)) {
        return problem;
    }

    store::FileSystem& fs = store::realFileSystem();
    const std::optional<store::RecordStream::Place> place =
        (data[0] & 32) != 0 && !noDataFile && !inBackup
            ? std::optional<store::RecordStream::Place>(
                  placeShown(number, old, (data[0] & 64) != 0 ? data[1] % 7 + 1 : 0))
            : std::nullopt;
    const store::RecordStream::Place* shown = place ? &*place : nullptr;
    const store::Outcome outcome = kind == 0   ? store::removeRecord(fs, number, shown)
                                   : kind == 1 ? store::replaceRecord(fs, number, text, shown)
                                               : store::appendFriend(fs, text);

    // What the change should do: an empty text to append is no friend and touches nothing;
    // every other change first puts a lone backup back; a rewrite of a missing file fails.
    const std::optional<std::string> oldBytes =
        hasOld ? std::optional<std::string>(std::string(old)) : std::nullopt;
    std::optional<std::string> expectedData = inBackup ? std::nullopt : oldBytes;
    std::optional<std::string> expectedBackup = inBackup ? oldBytes : std::nullopt;
    bool changes = false;
    if (kind >= 2 && !text.empty()) {
        changes = true;
        expectedData = oldBytes.value_or("") + std::string(text) + '|';
        expectedBackup.reset();
    } else if (kind < 2 && hasOld) {
        changes = true;
        expectedData = rewritten(old, number, kind == 1 ? text : std::string_view());
        expectedBackup.reset();
    }

    const std::string what = std::string(shown != nullptr ? "at the place shown, " : "") +
                             std::string(kind == 0   ? "removing"
                                         : kind == 1 ? "replacing"
                                                     : "appending") +
                             " (number " + std::to_string(number) + ", text " +
                             show(std::string(text)) + ") in " + show(oldBytes) +
                             (inBackup ? " (a lone backup)" : "");
    if (outcome.changed != changes) {
        return what + ": the change " + (outcome.changed ? "was made" : "was not made") +
               (outcome.message.empty() ? "" : ": " + outcome.message);
    }
    // Only a failure has something to tell; an empty text to append is no failure.
    const bool failure = !changes && !(kind >= 2 && text.empty());
    if (failure == outcome.message.empty()) {
        return what + (failure ? ": a change that failed said nothing"
                               : ": a change that did not fail said: " + outcome.message);
    }
    const std::optional<std::string> dataFile = contentsOf(store::dataFileName);
    if (dataFile != expectedData) {
        return what + " left " + show(dataFile) + " instead of " + show(expectedData);
    }
    const std::optional<std::string> backup = contentsOf(store::backupFileName);
    if (backup != expectedBackup) {
        return what + " left the backup " + show(backup) + " instead of " + show(expectedBackup);
    }
    if (kind < 2 && changes && contentsOf(store::newFileName)) {
        return what + " left " + std::string(store::newFileName) + " behind";
    }
    return {};
}

std::string rewritten(std::string_view old, std::int64_t number, std::string_view text) {
    std::string kept;
    std::int64_t current = 0;
    std::size_t at = 0;
    while (at < old.size()) {
        if (old[at] == '|') {
            ++at;  // an empty record
            continue;
        }
        const std::size_t bar = old.find('|', at);
        const std::size_t end = bar == std::string_view::npos ? old.size() : bar + 1;
        if (++current != number) {
            kept.append(old.substr(at, end - at));
        }
        at = end;
    }
    if (!text.empty()) {
        kept.append(text);
        kept.push_back('|');
    }
    return kept;
}

}  // namespace fuzz_checks
