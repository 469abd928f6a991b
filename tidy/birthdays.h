// Birthdays and anniversaries ahead, and the calendar of all of them (text/dates.h finds them in
// the friends' texts). The book is read once; only the dates ahead are kept, with their
// friends' first lines.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "store/folder.h"
#include "text/dates.h"

namespace tidy {

struct Day {
    int year = 1970;
    int month = 1;
    int day = 1;
};
// The day it is at `now` in the local time zone.
Day dayAt(std::time_t now);

struct Ahead {
    std::uint64_t number = 0;  // the friend's, as RecordStream counts the records
    std::string firstLine;
    text::FoundDate::Kind kind = text::FoundDate::Kind::birthday;
    Day on;             // the day it falls on
    long daysAway = 0;  // 0: today
    int years = 0;      // the age they turn, the years married; 0: the year is not known
};

struct BirthdaysAhead {
    std::vector<Ahead> ahead;  // soonest first
    // Dates that read two ways: which reading was taken (for those ahead), or why none was.
    std::vector<std::string> notes;
    std::uint64_t friends = 0;
    int error = 0;  // the errno of a failed read
};

// The birthdays and anniversaries from `today` up to `days` days later. A birthday on 29
// February falls on 28 February in the other years.
BirthdaysAhead birthdaysAhead(const store::Folder& book, const Day& today, int days,
                              const text::DateOrder& order);

// As quorvelin-cli birthdays and the report window show them.
std::string birthdaysText(const BirthdaysAhead& found, const Day& today, int days);

// Every birthday and anniversary of the book as a yearly event of a calendar (RFC 5545:
// UTF-8, CRLF, lines folded at 75 octets), which phones and calendar programs read.
struct Calendar {
    std::string text;
    std::uint64_t events = 0;
    std::vector<std::string> notes;
    int error = 0;
};
Calendar calendarOf(const store::Folder& book, const text::DateOrder& order, std::time_t now);

// A content line of a calendar folded: CRLF, and a blank at the start of each continuation,
// with no line longer than 75 octets and no UTF-8 character cut.
void appendFolded(std::string_view line, std::string& out);

}  // namespace tidy
