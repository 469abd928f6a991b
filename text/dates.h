// Birthdays and anniversaries in a friend's text, read the same way by every part of the
// program: birthdays and the calendar export, the vCard export's BDAY, the import (which writes
// the dates of contact files into texts) and the telephone numbers (a date is never one). The
// calendar's arithmetic is store/calendar.h.
//
// The forms: where import writes them ("Birthday: 1980-03-05", "Anniversary: ...") and as people
// type them ("5 March 1980", "March 5", "05.03.1980", "1980-03-05", "1980/03/05", "19800305",
// "--0305").
//
// A date counts on a line whose words before it name a birthday or an anniversary ("Birthday:",
// "born", "bday", "Anniversary:", "wedding" and the like), or on a line that holds the date
// alone: a date in other words ("met 2019-05-01") is none. A line that names an anniversary gives
// one; every other line a birthday.
//
// A form that reads two ways, day and month in either order ("03/05/1980"), follows the order
// in which the user's locale writes dates (LC_TIME); each such reading comes with a note that
// says which was taken. Where the locale writes the year first, there is no order to follow:
// the date is left out, with a note.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// How the locale writes a date: its D_FMT, and whether the day or the month comes first.
struct DateOrder {
    enum class First { day, month, year };
    First first = First::month;
    std::string format = "%m/%d/%y";
};
// The order of `format` (a D_FMT such as "%d.%m.%Y", "%D" or "%F").
DateOrder dateOrderOf(const std::string& format);
// The order of the user's locale: LC_TIME as the environment sets it (LC_ALL, LC_TIME, LANG).
DateOrder localeDateOrder();

// A year no date reaches: with it as the latest year, any year from 1800 counts.
inline constexpr int kAnyYear = 9999;

struct FoundDate {
    enum class Kind { birthday, anniversary };
    Kind kind = Kind::birthday;
    int year = 0;  // 0: not known
    int month = 0;
    int day = 0;
    std::string written;  // the date as the text writes it
    // For a form that reads two ways: which reading was taken, or why none was (then month
    // and day are 0).
    std::string note;
};

// The dates of `text`, at most one a line, in order. A date whose year lies after
// `latestYear` (today's) or before 1800 is none.
std::vector<FoundDate> findDates(std::string_view text, const DateOrder& order, int latestYear);

// Whether findDates finds a birthday or an anniversary on `line`, in any year and either order.
bool holdsDate(std::string_view line);

// A value that is a date and nothing else (a date field of a contact file), perhaps with a time
// of day after it ("1995-10-31T22:27:10Z", "2009-08-08 14:30 -05:00"), which is passed over: as
// YYYY-MM-DD, or --MM-DD without a year. The forms are those that findDates reads on a line that
// names a date, but a value gives no order: a form that reads two ways is read only when one
// reading alone is a date. False, `out` untouched, for anything else.
bool readDate(std::string_view value, std::string& out);

// Whether `value` starts with a date (either way round) and a time of day right after it
// ("2009-08-08 14:30", "20090808T1430"): a moment, not a number to call. Looks at no more than
// the first 64 bytes.
bool startsWithDateAndTime(std::string_view value);

// "1980-03-05", or "--03-05" without a year: as import writes a date and BDAY holds it.
std::string isoDate(int year, int month, int day);
// "5 March 1980", "5 March" without a year.
std::string dateWords(int year, int month, int day);

}  // namespace text
