/*
 * Reads the trash under the folder's lock and turns it into numbered lines of text. listTrash
 * reverses the file's order and trashListingText numbers by position, so numbers count from the
 * newest entry, as restoreFromTrash expects. Damaged bytes do not fail the listing; they add a
 * note to its outcome.
 */
#include "store/trash_listing.h"

#include <algorithm>
#include <iterator>

#include "store/recovery.h"
#include "store/trash.h"

namespace store {

namespace {

constexpr std::size_t firstLineShown = 60;

}  // namespace

TrashListing listTrash(const Folder& folder) {
    TrashListing listing;
    FolderLock lock(folder);
    std::optional<Problem> failed = lock.take(Action::readTrash);
    // Each step runs only when the ones before it worked; the first problem becomes the outcome,
    // with an empty list.
    if (!failed) {
        failed = beginChange(lock.held(), Action::readTrash);
    }
    ReadTrash trash;
    if (!failed) {
        failed = readTrash(lock.held(), Action::readTrash, trash, Aftermath::none);
    }
    if (failed) {
        listing.outcome = Outcome::failed(*failed);
        return listing;
    }
    listing.outcome = Outcome::done();
    TrashContents& contents = trash.contents;
    // Moving empties the entries in `contents`; only its damaged bytes are used after this.
    listing.entries.assign(std::make_move_iterator(contents.entries.rbegin()),
                           std::make_move_iterator(contents.entries.rend()));
    if (!contents.damaged.empty()) {
        Problem note = condition(Action::readTrash, Problem::Kind::trashDamagedFound);
        note.number = contents.damaged.size();
        listing.outcome.add(note);
    }
    return listing;
}

std::string trashListingText(const std::vector<TrashEntry>& newestFirst) {
    if (newestFirst.empty()) {
        return "The trash is empty.\n";
    }
    // Digits of the highest number, to right-align the others: with 12 entries the width is 2 and
    // entry 3 gets one space in front.
    const std::size_t width = std::to_string(newestFirst.size()).size();
    std::string text;
    for (std::size_t i = 0; i < newestFirst.size(); ++i) {
        const TrashEntry& e = newestFirst[i];
        const std::string number = std::to_string(i + 1);
        text.append(width - number.size(), ' ');
        text += number;
        text += e.kind == TrashEntry::Kind::conflict  ? "  conflict "
                : e.kind == TrashEntry::Kind::changed ? "  changed  "
                                                      : "  deleted  ";
        // 2024-03-01T14:05:09+01:00 as 2024-03-01 14:05:09 +01:00
        text += e.when.substr(0, 10);
        text += ' ';
        // substr throws when its start lies past the end, so `when` must have the full form that
        // parseTrash demands.
        text += e.when.substr(11, 8);
        text += ' ';
        text += e.when.substr(19);
        text += "  ";
        // The first line that holds more than blanks.
        std::string_view rest = e.text;
        std::string_view line;
        // When every line is blank the loop runs out and `line` is left as the last one.
        while (!rest.empty()) {
            const std::size_t lf = rest.find('\n');
            line = rest.substr(0, lf);
            rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
            if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
                break;
            }
        }
        std::size_t shown = std::min(line.size(), firstLineShown);
        // Cut before a UTF-8 continuation byte, never inside a character.
        while (shown < line.size() && shown > 0 &&
               (static_cast<unsigned char>(line[shown]) & 0xC0) == 0x80) {
            // With a two-byte character at bytes 59 and 60, counted from 0, the cut moves from 60
            // to 59 and drops it whole.
            --shown;
        }
        for (const char c : line.substr(0, shown)) {
            const auto u = static_cast<unsigned char>(c);
            text += u < 0x20 || u == 0x7F ? '?' : c;
        }
        if (shown < line.size()) {
            text += "...";
        }
        text += '\n';
    }
    return text;
}

}  // namespace store
