/*
 * Builds the bytes of one trash entry and splits a whole trash back into entries. Reading walks a
 * single offset forward: at each position a strict parse either yields an entry and its end, or
 * the position counts as damaged and the walk jumps to the next line that opens like an entry.
 * Writing and reading share the same opening and kind words, so changing one of them makes entries
 * already written read as damage.
 */
#include "store/trash_format.h"

#include <cstdio>
#include <utility>

#include "store/calendar.h"

namespace store {

namespace {

constexpr std::string_view magic = "Quorvelin-trash ";
constexpr std::string_view deletedWord = "deleted";
constexpr std::string_view changedWord = "changed";
constexpr std::string_view conflictWord = "conflict";

// Deleted leaves the switch by break, so even a value outside the three kinds gets a word and the
// written entry stays readable.
std::string_view wordOf(TrashEntry::Kind kind) {
    switch (kind) {
        case TrashEntry::Kind::changed:
            return changedWord;
        case TrashEntry::Kind::conflict:
            return conflictWord;
        case TrashEntry::Kind::deleted:
            break;
    }
    return deletedWord;
}
// The longest length field read: 12 digits are far beyond any friend.
constexpr std::size_t lengthDigits = 12;

// Reads `count` decimal digits at `at` into `value`.
bool digits(std::string_view s, std::size_t at, std::size_t count, unsigned& value) {
    // Short input is refused before any byte is read. On a later failure `value` may be left half
    // filled, so it counts only when the result is true.
    if (at + count > s.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

// "2024-03-01T14:05:09+01:00" to seconds since the epoch; false when it is not one.
bool parseWhen(std::string_view s, std::time_t& time) {
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    unsigned offsetHours = 0;
    unsigned offsetMinutes = 0;
    if (s.size() != 25 || !digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) ||
        s[7] != '-' || !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) ||
        s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second) ||
        (s[19] != '+' && s[19] != '-') || !digits(s, 20, 2, offsetHours) || s[22] != ':' ||
        !digits(s, 23, 2, offsetMinutes)) {
        return false;
    }
    // Second 60 is let through because a leap second is written that way.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
        offsetHours > 23 || offsetMinutes > 59) {
        return false;
    }
    // The offset is subtracted because a positive one means local time is ahead of UTC:
    // 14:05:09+01:00 gives 50709 - 3600 = 47109 seconds into the day, which is 13:05:09 UTC.
    const std::int64_t offset = (s[19] == '-' ? -1 : 1) * (std::int64_t{offsetHours} * 3600 +
                                                           std::int64_t{offsetMinutes} * 60);
    const std::int64_t local =
        daysFromCivil(year, static_cast<int>(month), static_cast<int>(day)) * 86400 +
        std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
    time = static_cast<std::time_t>(local - offset);
    return true;
}

// The entry that starts at `at`, ending at `end`; false when the bytes there are not a whole
// entry.
bool parseEntryAt(std::string_view bytes, std::size_t at, TrashEntry& entry, std::size_t& end) {
    if (bytes.substr(at, magic.size()) != magic) {
        return false;
    }
    std::size_t p = at + magic.size();
    std::string_view word;
    for (const TrashEntry::Kind kind :
         {TrashEntry::Kind::deleted, TrashEntry::Kind::changed, TrashEntry::Kind::conflict}) {
        // The space is compared along with the word, so a longer word that merely begins with a
        // kind is no match.
        if (bytes.substr(p, wordOf(kind).size() + 1) == std::string(wordOf(kind)) + ' ') {
            entry.kind = kind;
            word = wordOf(kind);
        }
    }
    if (word.empty()) {
        return false;
    }
    p += word.size();
    // 27 is the space, the 25 bytes of the date and the second space; checking the size first
    // keeps the indexing in range.
    if (p + 27 > bytes.size() || bytes[p] != ' ' || bytes[p + 26] != ' ') {
        return false;
    }
    const std::string_view when = bytes.substr(p + 1, 25);
    if (!parseWhen(when, entry.time)) {
        return false;
    }
    p += 27;
    std::uint64_t length = 0;
    std::size_t count = 0;
    // One digit more than allowed is read, so that a 13th is noticed and refused below; a number
    // that long still fits 64 bits.
    while (p < bytes.size() && bytes[p] >= '0' && bytes[p] <= '9' && count <= lengthDigits) {
        length = length * 10 + static_cast<std::uint64_t>(bytes[p] - '0');
        ++p;
        ++count;
    }
    // A leading zero is refused unless the length is 0 itself: "0" passes, "07" does not, as the
    // writer never pads.
    if (count == 0 || count > lengthDigits || (count > 1 && bytes[p - count] == '0') ||
        p >= bytes.size() || bytes[p] != '\n') {
        return false;
    }
    ++p;
    // The text and its closing newline must both fit: with 3 bytes left a length of 3 is refused,
    // for the newline would lie outside.
    if (length >= bytes.size() - p || bytes[p + length] != '\n') {
        return false;
    }
    entry.when = std::string(when);
    entry.text = std::string(bytes.substr(p, length));
    end = p + length + 1;
    return true;
}

}  // namespace

std::string trashEntryBytes(TrashEntry::Kind kind, std::time_t time, std::string_view text) {
    struct tm local {};
    long offset = 0;
    if (localtime_r(&time, &local) != nullptr) {
        offset = local.tm_gmtoff;
    } else {
        // Without a local time the UTC one is written, and offset is still 0, so the entry says
        // +00:00.
        gmtime_r(&time, &local);
    }
    // The size is kept apart from the sign, since the hours alone could lose it: -1800 seconds
    // gives 30 minutes and "-00:30".
    const long offsetMinutes = (offset < 0 ? -offset : offset) / 60;
    char when[64];
    (void)std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', offsetMinutes / 60,
                        offsetMinutes % 60);
    std::string bytes(magic);
    bytes += wordOf(kind);
    bytes += ' ';
    bytes += when;
    bytes += ' ';
    // The byte count lets the text hold newlines, or even a line that looks like an entry: the
    // reader steps over it by length.
    bytes += std::to_string(text.size());
    bytes += '\n';
    bytes += text;
    bytes += '\n';
    return bytes;
}

TrashContents parseTrash(std::string_view bytes) {
    TrashContents contents;
    std::size_t at = 0;
    // Where the damaged bytes not yet kept start; npos while there are none.
    std::size_t damagedFrom = std::string_view::npos;
    while (at < bytes.size()) {
        TrashEntry entry;
        std::size_t end = 0;
        if (parseEntryAt(bytes, at, entry, end)) {
            if (damagedFrom != std::string_view::npos) {
                contents.damaged.append(bytes.substr(damagedFrom, at - damagedFrom));
                damagedFrom = std::string_view::npos;
            }
            contents.entries.push_back(std::move(entry));
            // Entries and spans grow together, so spans[i] is the place of entries[i], its end one
            // past the closing newline.
            contents.spans.push_back({at, end});
            at = end;
            continue;
        }
        if (damagedFrom == std::string_view::npos) {
            damagedFrom = at;
        }
        // Go on at the next line that may start an entry.
        const std::size_t line = bytes.find(std::string("\n").append(magic), at);
        // Going past the found newline moves `at` forward by at least one byte, so the loop ends;
        // that newline counts as damaged.
        at = line == std::string_view::npos ? bytes.size() : line + 1;
    }
    if (damagedFrom != std::string_view::npos) {
        contents.damaged.append(bytes.substr(damagedFrom));
    }
    return contents;
}

}  // namespace store
