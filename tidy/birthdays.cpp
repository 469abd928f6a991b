/*
 * Turns the dates found in friends' texts into a list of the birthdays and anniversaries of the
 * coming days, or into an iCalendar text of yearly events. birthdaysAhead and calendarOf both go
 * through readDates, which walks the book and calls back for friends with dates, and whose result
 * they keep in their error field. birthdaysText prints what birthdaysAhead gathered and must be
 * given the same today and days. Distances are taken between day numbers, so month and year ends
 * need no special case.
 */
#include "tidy/birthdays.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include "interchange/encoding.h"
#include "interchange/export.h"
#include "store/calendar.h"
#include "store/data_format.h"
#include "store/each_friend.h"
#include "store/record_stream.h"
#include "tidy/keys.h"

namespace tidy {

namespace {

// weekdays is indexed by store::weekdayOf and months by month - 1, so the order of the entries
// matters.
const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

using text::DateOrder;
using text::FoundDate;

long dayNumber(const Day& d) {
    return static_cast<long>(store::daysFromCivil(d.year, d.month, d.day));
}

// The day (month, day) falls on in `year`: 29 February on the 28th in the other years.
Day inYear(int year, int month, int day) {
    if (month == 2 && day == 29 && !store::isLeapYear(year)) {
        day = 28;
    }
    return Day{year, month, day};
}

std::string shortDay(const Day& d) {
    return std::string(weekdays[store::weekdayOf(dayNumber(d))]) + " " + std::to_string(d.day) +
           " " + months[d.month - 1];
}

std::string longDay(const Day& d) {
    return shortDay(d) + " " + std::to_string(d.year);
}

// Reads every friend of the book and hands its number, text and dates to `onDates` (only
// friends with dates or notes).
int readDates(const store::Folder& book, const DateOrder& order, int latestYear,
              std::uint64_t& friends,
              const std::function<void(std::uint64_t, std::string_view,
                                       const std::vector<FoundDate>&)>& onDates) {
    return store::forEachFriend(book, [&](std::uint64_t number, std::string_view text) {
        // Counted before the dates are looked at, so friends without any are in the total too.
        ++friends;
        const std::vector<FoundDate> dates = text::findDates(text, order, latestYear);
        if (!dates.empty()) {
            onDates(number, text, dates);
        }
    });
}

std::string noteOf(std::uint64_t number, std::string_view text, const FoundDate& date) {
    std::string note;
    interchange::detail::appendAsUtf8(
        "friend " + std::to_string(number) + " (" + firstLineShown(text) + "): " + date.note + ".",
        note);
    return note;
}

// Escapes a value for an iCalendar text property: "a,b;c" becomes "a\,b\;c" and a newline becomes
// a backslash and an 'n'. Other control characters, '\r' and tab among them, are dropped.
void appendEscaped(std::string_view text, std::string& out) {
    for (const char c : text) {
        switch (c) {
            case '\\':
            case ';':
            case ',':
                out += '\\';
                out += c;
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                // Without the cast, bytes past ASCII would be negative where char is signed, and
                // accented letters would be lost.
                if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
                    out += c;
                }
        }
    }
}

// Pads with zeros on the left: 7 in width 2 gives "07". A value already wider is kept whole; the
// size test keeps the unsigned subtraction from wrapping.
std::string digits(int value, int width) {
    std::string s = std::to_string(value);
    return std::string(s.size() < static_cast<std::size_t>(width) ? width - s.size() : 0, '0') + s;
}

}  // namespace

// Uses the local time zone, so the day changes at local midnight. tm_year counts from 1900 and
// tm_mon from 0.
Day dayAt(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    return Day{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

BirthdaysAhead birthdaysAhead(const store::Folder& book, const Day& today, int days,
                              const DateOrder& order) {
    BirthdaysAhead found;
    const long first = dayNumber(today);
    found.error = readDates(
        book, order, today.year, found.friends,
        [&](std::uint64_t number, std::string_view text, const std::vector<FoundDate>& dates) {
            for (const FoundDate& date : dates) {
                // Month 0 means there is no day to place, only a note to pass on, and it must not
                // reach inYear.
                if (date.month == 0) {
                    found.notes.push_back(noteOf(number, text, date));
                    continue;
                }
                Day on = inYear(today.year, date.month, date.day);
                // A day already past moves to next year: on 20 December, 5 January is first placed
                // 350 or so days back, then 16 days ahead. Today itself is not past and stays at
                // 0. Calling inYear again lets 29 February fall on its own day if next year is a
                // leap year.
                if (dayNumber(on) < first) {
                    on = inYear(today.year + 1, date.month, date.day);
                }
                const long away = dayNumber(on) - first;
                // The last day counts: a date exactly `days` away is kept, which matches the end
                // day birthdaysText prints.
                if (away > days) {
                    continue;
                }
                Ahead ahead;
                ahead.number = number;
                interchange::detail::appendAsUtf8(firstLineShown(text), ahead.firstLine);
                ahead.kind = date.kind;
                ahead.on = on;
                ahead.daysAway = away;
                // Born in 1990 with the day falling in 2025 gives 35. An unknown year, or one not
                // before the year of the day, gives 0, which birthdaysText shows without a number.
                ahead.years = date.year != 0 && on.year > date.year ? on.year - date.year : 0;
                found.ahead.push_back(std::move(ahead));
                // A note on a real date is reported only when its day is in range; notes without a
                // date are reported regardless.
                if (!date.note.empty()) {
                    found.notes.push_back(noteOf(number, text, date));
                }
            }
        });
    // Stable, so entries on the same day keep the order in which the book was read.
    std::stable_sort(found.ahead.begin(), found.ahead.end(),
                     [](const Ahead& a, const Ahead& b) { return a.daysAway < b.daysAway; });
    return found;
}

std::string birthdaysText(const BirthdaysAhead& found, const Day& today, int days) {
    const store::CivilDay end = store::civilFromDays(dayNumber(today) + days);
    const Day last{static_cast<int>(end.year), end.month, end.day};
    std::string out = "Birthdays and anniversaries from today, " + longDay(today) + ", to " +
                      longDay(last) + ":\n\n";
    for (const Ahead& a : found.ahead) {
        std::string when = a.daysAway == 0   ? "today"
                           : a.daysAway == 1 ? "tomorrow"
                                             : "in " + std::to_string(a.daysAway) + " days";
        // The max keeps resize from cutting a longer text: "tomorrow" is padded to 12 characters,
        // "in 12345 days" stays whole.
        when.resize(std::max<std::size_t>(when.size(), 12), ' ');
        std::string day = shortDay(a.on);
        day.resize(std::max<std::size_t>(day.size(), 11), ' ');
        out += day + when + a.firstLine + ": ";
        if (a.kind == FoundDate::Kind::birthday) {
            out += a.years > 0 ? "birthday, turns " + std::to_string(a.years) : "birthday";
        } else {
            out += "anniversary";
            if (a.years > 0) {
                out += ", " + std::to_string(a.years) + (a.years == 1 ? " year" : " years");
            }
        }
        out += " (friend " + std::to_string(a.number) + ")\n";
    }
    if (found.ahead.empty()) {
        out += "None in the next " + std::to_string(days) + (days == 1 ? " day.\n" : " days.\n");
    }
    if (!found.notes.empty()) {
        out += "\nNotes:\n";
        for (const std::string& note : found.notes) {
            out += "  " + note + '\n';
        }
    }
    return out;
}

// Writes one content line folded as iCalendar asks, at most 75 bytes before each line break, with
// a blank opening each continuation. 200 ASCII bytes go out as 75, 74 and 51.
void appendFolded(std::string_view line, std::string& out) {
    std::size_t room = 75;
    while (line.size() > room) {
        std::size_t cut = room;
        // line[cut] would open the next piece; if it is a UTF-8 continuation byte, the cut moves
        // back to the start of that character. The line must be UTF-8, so that cut stays above 0
        // and the loop advances.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0u) == 0x80u) {
            --cut;
        }
        out.append(line.substr(0, cut));
        out += "\r\n ";
        line.remove_prefix(cut);
        room = 74;  // the blank counts
    }
    out.append(line);
    out += "\r\n";
}

Calendar calendarOf(const store::Folder& book, const DateOrder& order, std::time_t now) {
    Calendar calendar;
    // Taken once, so every event of one export carries the same stamp.
    const std::string stamp = interchange::revisionOf(now);
    std::string& out = calendar.text;
    appendFolded("BEGIN:VCALENDAR", out);
    appendFolded("VERSION:2.0", out);
    appendFolded("PRODID:" + interchange::productId(), out);
    appendFolded("CALSCALE:GREGORIAN", out);
    std::map<std::uint64_t, int> uidsUsed;
    std::uint64_t friends = 0;
    std::string name;
    std::string line;
    calendar.error = readDates(
        book, order, dayAt(now).year, friends,
        [&](std::uint64_t number, std::string_view text, const std::vector<FoundDate>& dates) {
            name.clear();
            // The name feeds the UID hash as well as the summary, so changing the 200 can change
            // the UIDs of friends with long first lines.
            interchange::detail::appendAsUtf8(firstLineShown(text, 200), name);
            for (const FoundDate& date : dates) {
                // Comes before the month test so that entries with only a note are reported too;
                // no range of days applies here.
                if (!date.note.empty()) {
                    calendar.notes.push_back(noteOf(number, text, date));
                }
                if (date.month == 0) {
                    continue;
                }
                const bool birthday = date.kind == FoundDate::Kind::birthday;
                // The same friend and date give the same UID in every export, so that a calendar
                // that reads the file again updates its events.
                const std::uint64_t hash = std::hash<std::string>()(
                    name + (birthday ? "\nbirthday\n" : "\nanniversary\n") +
                    std::to_string(date.year) + "-" + std::to_string(date.month) + "-" +
                    std::to_string(date.day));
                // Two friends with the same first line, kind and date share a hash. The first
                // keeps the plain UID and the next gets "-1", so UIDs differ within one export.
                const int seen = uidsUsed[hash]++;
                char hex[17];
                (void)std::snprintf(hex, sizeof hex, "%016llx",
                                    static_cast<unsigned long long>(hash));
                appendFolded("BEGIN:VEVENT", out);
                appendFolded(std::string("UID:") + hex +
                                 (seen > 0 ? "-" + std::to_string(seen) : std::string()) +
                                 "@quorvelin",
                             out);
                appendFolded("DTSTAMP:" + stamp, out);
                // A year that is not known: 2000, a leap year, so that 29 February is a day.
                const int year = date.year != 0 ? date.year : 2000;
                appendFolded("DTSTART;VALUE=DATE:" + digits(year, 4) + digits(date.month, 2) +
                                 digits(date.day, 2),
                             out);
                appendFolded("DURATION:P1D", out);
                // A plain yearly rule starting on 29 February would recur in leap years only. Day
                // -1 is the last of the month, so other years get the 28th, as inYear has it.
                appendFolded(date.month == 2 && date.day == 29
                                 ? "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1"
                                 : "RRULE:FREQ=YEARLY",
                             out);
                line = "SUMMARY:";
                appendEscaped(name + (birthday ? "'s birthday" : "'s anniversary"), line);
                appendFolded(line, out);
                // With no known year there is no description, so the 2000 in DTSTART is not told
                // as a year of birth.
                if (date.year != 0) {
                    line = "DESCRIPTION:";
                    appendEscaped((birthday ? "Born " : "Since ") +
                                      text::dateWords(date.year, date.month, date.day) + ".",
                                  line);
                    appendFolded(line, out);
                }
                appendFolded("CATEGORIES:" + std::string(birthday ? "Birthday" : "Anniversary"),
                             out);
                // The event takes up no time, so the day still counts as free.
                appendFolded("TRANSP:TRANSPARENT", out);
                appendFolded("END:VEVENT", out);
                ++calendar.events;
            }
        });
    // Written even when readDates reports an error, so a complete-looking text does not prove that
    // the whole book was read; calendar.error tells.
    appendFolded("END:VCALENDAR", out);
    return calendar;
}

}  // namespace tidy
