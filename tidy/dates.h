// Birthdays and anniversaries in a friend's text: where import writes them ("Birthday:
// 1980-03-05", "Anniversary: ...") and in the forms people type ("5 March 1980", "March 5",
// "05.03.1980", "1980-03-05").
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

namespace tidy {

// How the locale writes a date: its D_FMT, and whether the day or the month comes first.
struct DateOrder {
    enum class First { day, month, year };
    First first = First::month;
    std::string format;  // "%m/%d/%y"
};
// The order of `format` (a D_FMT such as "%d.%m.%Y", "%D" or "%F").
DateOrder dateOrderOf(const std::string& format);
// The order of the user's locale: LC_TIME as the environment sets it (LC_ALL, LC_TIME, LANG).
DateOrder localeDateOrder();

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
// `latestYear` (today's) is none.
std::vector<FoundDate> findDates(std::string_view text, const DateOrder& order, int latestYear);

// "5 March 1980", "5 March" without a year.
std::string dateWords(int year, int month, int day);
bool isLeapYear(int year);
int daysInMonth(int year, int month);  // year 0: February has 29
// Days since 1970-01-01 (proleptic Gregorian calendar).
long daysFromCivil(int year, int month, int day);

}  // namespace tidy
