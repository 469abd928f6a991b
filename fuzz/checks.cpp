/*
 * Lays files made from fuzz bytes where the caller asks, runs the store's code on them and
 * compares the outcome with an answer worked out from the same bytes by plain string code.
 * checkReadingRule writes one file and lets readThrough follow the stream through it. checkChange
 * clears the folder, lays the files, makes one change, works out what should be left and then
 * compares data file, backup, journals and trash in turn. rewritten and recordOf number the
 * records without calling the store, so the two sides can disagree. The first difference found is
 * returned as a sentence.
 */
#include "fuzz/checks.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "fuzz/file_bytes.h"
#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/import_append.h"
#include "store/trash_format.h"

namespace fuzz_checks {

namespace {

bool writeWhole(const std::string& path, std::string_view bytes, std::string& problem) {
    problem = writeAllBytes(path, bytes);
    return problem.empty();
}

// Also true for an empty range, which is what lies between two records with a single separator
// between them.
bool onlySeparators(std::string_view bytes) {
    return bytes.find_first_not_of('|') == std::string_view::npos;
}

// A missing file reads as no file, without quotes, so a message tells it from an empty one, shown
// as "". Quotes, backslashes and bytes outside printable ASCII become hex escapes: a line feed is
// shown as \x0a.
std::string show(const std::optional<std::string>& bytes) {
    if (!bytes) {
        return "no file";
    }
    std::string shown = "\"";
    for (const char c : *bytes) {
        if (c >= ' ' && c <= '~' && c != '"' && c != '\\') {
            shown += c;
        } else {
            // An escape takes four characters and the closing NUL. The cast to unsigned char keeps
            // a byte such as 0xff at two digits; as a negative char it would be widened to eight.
            char escaped[8];
            (void)std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            shown += escaped;
        }
    }
    return shown + "\"";
}

// The path of the file `name` in `folder`.
std::string in(const std::string& folder, const char* name) {
    return folder + "/" + name;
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
        // The offset is compared with the file size before the subtraction, which is unsigned and
        // would wrap around for an offset past the end.
        if (offset < cursor || offset > bytes.size() || record.size() > bytes.size() - offset) {
            return "record " + std::to_string(calls + 1) + " lies outside the unread bytes" +
                   at(offset);
        }
        // Empty records may be passed over silently, but nothing else may. In "||a|" the record
        // "a" at offset 2 leaves the gap "||"; the record then ends at 3 and the cursor moves to
        // 4, behind its separator.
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
        // A stream that is still good after a read must have stopped at a separator, so the record
        // has text and the byte behind it is '|'. The final piece, closed by the end of the file,
        // is handled further down.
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
        // The last read has to reach exactly the end: for "a|b" it gives "b" at offset 2, for "a|"
        // an empty piece at offset 2.
        if (end != bytes.size()) {
            return "the last read ended before the end of the file" + at(end);
        }
        // Reading on after the end must give nothing and set the fail state, so that a loop over
        // the stream cannot take the last piece twice.
        if (!stream.next().empty() || !stream.fail()) {
            return "a read after the end of the file did not fail";
        }
        return {};
    }
    return "the stream never reached the end of the file";
}

// The place where a reader of the data file read record `number`, moved on by `shift` bytes
// when no record starts there.
store::RecordStream::Place placeShown(const store::Folder& book, std::int64_t number,
                                      std::string_view bytes, std::uint64_t shift) {
    store::RecordStream reader;
    reader.open(book.fd(), store::dataFileName);
    // A number below 1 reads nothing, and one past the last record stops when the stream is no
    // longer good, so the place returned need not belong to a record with that number.
    for (std::int64_t i = 0; i < number && reader.good(); ++i) {
        reader.next();
    }
    reader.close();
    store::RecordStream::Place place = reader.recordPlace();
    const std::uint64_t moved = place.offset + shift;
    // A record starts at a byte that is no separator and is either the first of the file or
    // follows a separator.
    const bool recordStarts =
        moved < bytes.size() && bytes[moved] != '|' && (moved == 0 || bytes[moved - 1] == '|');
    // In "ab|cd|" with record 1 at offset 0, a shift of 1 lands inside "ab" and is used, while a
    // shift of 3 lands on the start of "cd" and is dropped: that place would be a valid one for a
    // different record.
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
            // The filler is one block less half of the rest, so a rest of 100 bytes begins 50
            // bytes before the boundary. A rest of two blocks or more gets no filler, as it
            // crosses the boundary by itself; min() also keeps the unsigned subtraction from
            // wrapping.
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
    // Closing and clearing come before the result is returned, whether or not a problem was found,
    // because the caller hands the same stream in again for the next file and the end-of-file
    // state must not go with it.
    stream.close();
    stream.clear();
    return problem;
}

std::string checkChange(const std::string& folder, const std::uint8_t* data, std::size_t size) {
    // Three bytes of header are needed; text and old bytes may both be empty.
    if (size < 3) {
        return {};
    }
    const int kind = data[0] & 3;
    const bool noDataFile = (data[0] & 4) != 0;
    const bool inBackup = (data[0] & 8) != 0;
    const bool leftoverNew = (data[0] & 16) != 0;
    const std::int64_t number = std::int64_t{data[1]} - 8;
    // The length asked for is cut to what is there. With 10 bytes of input, a length byte of 2
    // gives 2 bytes of text and 5 old bytes, while 200 gives 7 bytes of text and no old bytes.
    const std::size_t textSize = std::min<std::size_t>(data[2], size - 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 3), textSize);
    const std::string_view old(reinterpret_cast<const char*>(data + 3 + textSize),
                               size - 3 - textSize);

    std::string problem;
    // The folder is used again for many inputs, so whatever an earlier one left would become part
    // of this book. The result of unlink is ignored because most of these files are usually
    // absent.
    for (const char* name :
         {store::dataFileName, store::backupFileName, store::newFileName, store::appendJournalName,
          store::changeJournalName, store::trashFileName, store::damagedTrashFileName}) {
        ::unlink(in(folder, name).c_str());
    }
    // The backup bit wins over the bit for no data file: with both set, the old bytes still exist,
    // in the backup. Without old bytes on disk the book has neither file.
    const bool hasOld = !noDataFile || inBackup;
    if (hasOld && !writeWhole(in(folder, inBackup ? store::backupFileName : store::dataFileName),
                              old, problem)) {
        return problem;
    }
    // If a change took these leftover bytes into the book, the comparison of the data file below
    // would show it.
    if (leftoverNew && !writeWhole(in(folder, store::newFileName), "half a friend", problem)) {
        return problem;
    }

    const store::Folder fs(store::realFileSystem(), folder);
    // Kind 3 imports the pieces of the text between its '|' bytes, in batches of about
    // (number + 8) * 8 bytes, as one change.
    const auto importPieces = [&] {
        // Adding 8 gives back the input byte, so the batch size runs from 0 to 2040 and is not
        // negative.
        store::FriendsAppend import(fs, static_cast<std::size_t>(number + 8) * 8);
        store::Outcome result = import.begin();
        std::size_t at = 0;
        // The bound is inclusive so that the piece behind the last '|' is handed over too, even
        // when empty: "a||b" gives "a", "" and "b", and an empty text gives one empty piece. The
        // expectation below cuts the text the same way.
        while (!result.failed() && at <= text.size()) {
            const std::size_t bar = std::min(text.find('|', at), text.size());
            result = import.add(text.substr(at, bar - at));
            at = bar + 1;
        }
        return result.failed() ? result : import.commit();
    };
    // A place can be read only from a data file that is there, and it must be taken before the
    // change alters that file. The shift is 1 to 7 bytes, or 0 for the true place.
    const std::optional<store::RecordStream::Place> place =
        (data[0] & 32) != 0 && !noDataFile && !inBackup
            ? std::optional<store::RecordStream::Place>(
                  placeShown(fs, number, old, (data[0] & 64) != 0 ? data[1] % 7 + 1 : 0))
            : std::nullopt;
    const store::RecordStream::Place* shown = place ? &*place : nullptr;
    const store::Outcome outcome = kind == 0   ? store::removeRecord(fs, number, shown)
                                   : kind == 1 ? store::replaceRecord(fs, number, text, shown)
                                   : kind == 2 ? store::appendFriend(fs, text)
                                               : importPieces();

    // What the change should do: an empty text to append is no friend and touches nothing;
    // every other change first puts a lone backup back; a rewrite of a missing file fails.
    const std::optional<std::string> oldBytes =
        hasOld ? std::optional<std::string>(std::string(old)) : std::nullopt;
    // These start as the state before the change, so they also serve as the expectation when
    // nothing is to be done: a lone backup then stays where it is.
    std::optional<std::string> expectedData = inBackup ? std::nullopt : oldBytes;
    std::optional<std::string> expectedBackup = inBackup ? oldBytes : std::nullopt;
    bool changes = false;
    if (kind == 3) {
        // Every piece that is not empty and not yet a record of the book (closed by its '|')
        // or of the import so far, in order, behind the old bytes.
        const std::string_view book = hasOld ? old : std::string_view();
        // The set holds views, so the bytes they point to have to outlive it; this is why the
        // joined record is kept in a string declared outside the loop.
        std::set<std::string_view> known;
        for (std::size_t at = 0, bar = 0; (bar = book.find('|', at)) != std::string_view::npos;
             at = bar + 1) {
            known.insert(book.substr(at, bar - at));
        }
        // A final piece of the old bytes joins the first friend written into one record: both
        // that friend and the record count as in the book from then on.
        const std::string tail(
            old.substr(old.rfind('|') == std::string_view::npos ? 0 : old.rfind('|') + 1));
        std::string joined;
        std::string data = oldBytes.value_or("");
        std::size_t at = 0;
        while (at <= text.size()) {
            const std::size_t bar = std::min(text.find('|', at), text.size());
            const std::string_view piece = text.substr(at, bar - at);
            // insert() both looks the piece up and remembers it, so a piece repeated within the
            // text is written once.
            if (!piece.empty() && known.insert(piece).second) {
                // Equal sizes mean that no piece has been written yet, so this happens for the
                // first new piece alone. With old bytes "a|b" and text "c|bc|b", "c" turns the
                // file into "a|bc|"; "bc" is then known and skipped, while "b" is no longer a
                // record and is written, giving "a|bc|b|".
                if (data.size() == book.size() && !tail.empty()) {
                    joined = tail + std::string(piece);
                    known.insert(joined);
                }
                data.append(piece);
                data.push_back('|');
            }
            at = bar + 1;
        }
        // An import counts as a change even if it adds no friend, and a lone backup still becomes
        // the data file.
        changes = true;
        expectedData = data;
        expectedBackup.reset();
    } else if (kind >= 2 && !text.empty()) {
        changes = true;
        // No separator is put in between, so appending "c" to "a|b" gives "a|bc|".
        expectedData = oldBytes.value_or("") + std::string(text) + '|';
        expectedBackup.reset();
    } else if (kind < 2 && hasOld) {
        // A rewrite counts as a change even when the number names no record: the empty records are
        // still dropped, and a replacement's text still goes to the end. Removing number 0 from
        // "a||b|" leaves "a|b|".
        changes = true;
        expectedData = rewritten(old, number, kind == 1 ? text : std::string_view());
        expectedBackup.reset();
    }

    const std::string what = std::string(shown != nullptr ? "at the place shown, " : "") +
                             std::string(kind == 0   ? "removing"
                                         : kind == 1 ? "replacing"
                                         : kind == 2 ? "appending"
                                                     : "importing") +
                             " (number " + std::to_string(number) + ", text " +
                             show(std::string(text)) + ") in " + show(oldBytes) +
                             (inBackup ? " (a lone backup)" : "");
    if (outcome.changed() != changes) {
        return what + ": the change " + (outcome.changed() ? "was made" : "was not made") +
               (outcome.hasMessage() ? ": " + outcome.message() : "");
    }
    // Only a failure has something to tell; an empty text to append is nothing to do.
    const bool failure = !changes && !(kind == 2 && text.empty());
    if (failure != outcome.failed() || outcome.hasMessage() != failure) {
        return what + (failure ? ": a change that failed said nothing"
                               : ": a change that did not fail said: " + outcome.message());
    }
    const std::optional<std::string> dataFile = fileBytes(in(folder, store::dataFileName));
    // The comparison is between optionals, so a missing file and an empty one count as different.
    if (dataFile != expectedData) {
        return what + " left " + show(dataFile) + " instead of " + show(expectedData);
    }
    const std::optional<std::string> backup = fileBytes(in(folder, store::backupFileName));
    if (backup != expectedBackup) {
        return what + " left the backup " + show(backup) + " instead of " + show(expectedBackup);
    }
    // Just the changes that rewrite the file are held to this; an append or import may leave the
    // leftover lying.
    if (kind < 2 && changes && fileBytes(in(folder, store::newFileName))) {
        return what + " left " + std::string(store::newFileName) + " behind";
    }
    for (const char* journal : {store::appendJournalName, store::changeJournalName}) {
        if (fileBytes(in(folder, journal))) {
            return what + " left " + std::string(journal) + " behind";
        }
    }
    // The friend removed, and only that one, waits in the trash with every byte.
    const std::optional<std::string> removed =
        kind < 2 && changes ? recordOf(old, number) : std::nullopt;
    const std::optional<std::string> trash = fileBytes(in(folder, store::trashFileName));
    // Appends, imports, failed changes and numbers without a record must leave no trash file at
    // all.
    if (!removed) {
        return trash ? what + " left a trash " + show(trash) : std::string();
    }
    const store::TrashContents kept = store::parseTrash(trash.value_or(""));
    // A replacement by an empty text is expected in the trash as a plain removal, not as a changed
    // friend.
    if (kept.entries.size() != 1 || !kept.damaged.empty() || kept.entries[0].text != *removed ||
        (kept.entries[0].kind == store::TrashEntry::Kind::changed) !=
            (kind == 1 && !text.empty())) {
        return what + " left the trash " + show(trash) + " for the friend " + show(removed);
    }
    return {};
}

// The final piece counts as a record even without a separator: in "||a|b" number 2 is "b". Numbers
// below 1 match nothing, as the count is raised before it is compared.
std::optional<std::string> recordOf(std::string_view old, std::int64_t number) {
    std::int64_t current = 0;
    std::size_t at = 0;
    while (at < old.size()) {
        if (old[at] == '|') {
            ++at;
            continue;
        }
        const std::size_t bar = old.find('|', at);
        const std::size_t end = bar == std::string_view::npos ? old.size() : bar;
        if (++current == number) {
            return std::string(old.substr(at, end - at));
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Unlike in recordOf, the end here takes in the separator, so records are copied together with it.
// From "a||b|c", replacing number 2 by "x" keeps "a|" and "c" and gives "a|cx|": an unclosed final
// piece joins the new text.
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
