// Birthdays and anniversaries: the date forms found (and the near misses that are none), the
// list of the days ahead, and the calendar that a calendar program reads back.
#include "tidy/birthdays.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "store/data_format.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "text/dates.h"

namespace {

using testing_support::TempBook;
using Kind = text::FoundDate::Kind;

// One text and the single date that findDates must give for it, or none.
struct Form {
    const char* name;
    std::string text;
    // What is found: year (0 unknown), month, day; month 0: nothing.
    int year;
    int month;
    int day;
    // Last and with a default, so that only the rows for anniversaries need to name it.
    Kind kind = Kind::birthday;
};

void PrintTo(const Form& f, std::ostream* os) {
    *os << f.name;
}

// The rows are read with the month first and with 2026 as the year. "25/12/1970" still has one
// reading, as there is no month 25, and "04/04/1970" is the same day both ways; 2999 lies ahead of
// 2026 and gives nothing. For eight bare digits the label decides: "19800305" on a line of its own
// is no date, while "19220310" after "Birthday:" is one.
const Form forms[] = {
    {"ImportedBirthday", "Ann\nBirthday: 1980-03-05", 1980, 3, 5},
    {"ImportedAnniversary", "Ann\nAnniversary: 2001-06-30", 2001, 6, 30, Kind::anniversary},
    {"ImportedWithoutYear", "Ann\nBirthday: --0305", 0, 3, 5},
    {"VcardBasicForm", "Ann\nBirthday: 19220310", 1922, 3, 10},
    {"DayMonthYear", "Ann\n5 March 1980", 1980, 3, 5},
    {"DayMonthShort", "Ann\nborn 5th of Mar. 1980", 1980, 3, 5},
    {"MonthDay", "Ann\nMarch 5", 0, 3, 5},
    {"MonthDayYear", "Ann\nbday: March 5th, 1980", 1980, 3, 5},
    {"Dotted", "Ann\n05.03.1980", 1980, 3, 5},
    {"DottedWithoutYearLabelled", "Ann\nGeburtstag 5.3.", 0, 3, 5},
    {"Iso", "Ann\n1980-03-05", 1980, 3, 5},
    {"WeddingLine", "Ann\nwedding day 12 May 2010", 2010, 5, 12, Kind::anniversary},
    {"SlashesOneWayOnly", "Ann\nborn 25/12/1970", 1970, 12, 25},
    {"SlashesSameBothWays", "Ann\n04/04/1970", 1970, 4, 4},
    {"LeapDay", "Ann\nBirthday: 1996-02-29", 1996, 2, 29},
    // Near misses: no date.
    {"DateInOtherWords", "Ann\nmet 2019-05-01 in Rome", 0, 0, 0},
    {"NoSuchDay", "Ann\nBirthday: 1981-02-29", 0, 0, 0},
    {"NoSuchMonth", "Ann\nBirthday: 1980-13-05", 0, 0, 0},
    {"YearAhead", "Ann\nBirthday: 2999-03-05", 0, 0, 0},
    {"PhoneNumber", "Ann\n030 1234567", 0, 0, 0},
    {"EightDigitsUnlabelled", "Ann\n19800305", 0, 0, 0},
    {"StreetInMarch", "Ann\n5 March Street, Leeds", 0, 0, 0},
    {"TwoDigitYear", "Ann\nborn 05.03.80", 0, 0, 0},
};

// Its tests run as Cases/DateForms and the plain TESTs of the same name as DateForms, so the two
// do not clash.
class DateForms : public ::testing::TestWithParam<Form> {};

TEST_P(DateForms, AreFoundAsPeopleWriteThem) {
    const Form& f = GetParam();
    // The year is passed in and not read from the clock, so the outcome for YearAhead stays the
    // same over time.
    const std::vector<text::FoundDate> dates =
        text::findDates(f.text, text::dateOrderOf("%m/%d/%y"), 2026);
    if (f.month == 0) {
        // googletest evaluates what is streamed only when the check fails, and then the list has a
        // first element to show.
        EXPECT_TRUE(dates.empty()) << dates[0].written;
        return;
    }
    // An ASSERT, as the lines below read dates[0], which an empty vector does not have.
    ASSERT_EQ(dates.size(), 1U);
    EXPECT_EQ(dates[0].year, f.year);
    EXPECT_EQ(dates[0].month, f.month);
    EXPECT_EQ(dates[0].day, f.day);
    EXPECT_EQ(dates[0].kind, f.kind);
    // A note tells of a date that has two readings; the slashes in 25/12/1970 and 04/04/1970 must
    // not cause one.
    EXPECT_EQ(dates[0].note, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DateForms, ::testing::ValuesIn(forms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.name);
                         });

// 03/05/1980 reads two ways: the locale's order decides, and the note says which was taken;
// where the locale puts the year first, nothing is taken, and the note says why.
TEST(DateForms, ThatReadTwoWaysFollowTheLocaleAndSaySo) {
    const std::string text = "Ann\nborn 03/05/1980";
    // Month and day 0 mark the locale under which the date is left out. "%D" is short for
    // "%m/%d/%y", but the note quotes the format as it was given.
    const struct {
        const char* format;
        int month;
        int day;
        const char* note;
    } locales[] = {
        {"%m/%d/%y", 3, 5,
         "03/05/1980 was read as 5 March 1980: the locale writes dates with the month first "
         "(%m/%d/%y)"},
        {"%d/%m/%Y", 5, 3,
         "03/05/1980 was read as 3 May 1980: the locale writes dates with the day first "
         "(%d/%m/%Y)"},
        {"%d.%m.%Y", 5, 3,
         "03/05/1980 was read as 3 May 1980: the locale writes dates with the day first "
         "(%d.%m.%Y)"},
        {"%D", 3, 5,
         "03/05/1980 was read as 5 March 1980: the locale writes dates with the month first (%D)"},
        {"%Y-%m-%d", 0, 0,
         "03/05/1980 may be 3 May 1980 or 5 March 1980; it was left out, as the locale writes "
         "dates with the year first (%Y-%m-%d)"},
    };
    for (const auto& l : locales) {
        const auto dates = text::findDates(text, text::dateOrderOf(l.format), 2026);
        // The date that is left out comes back as an entry too, with month and day 0 and its note,
        // so a caller has to look at the month before it uses a date.
        ASSERT_EQ(dates.size(), 1U) << l.format;
        EXPECT_EQ(dates[0].month, l.month) << l.format;
        EXPECT_EQ(dates[0].day, l.day) << l.format;
        EXPECT_EQ(dates[0].note, l.note);
    }
}

TEST(DateForms, TheLocalesOrderComesFromLcTime) {
    ::setenv("LC_ALL", "C", 1);
    // LC_ALL overrides LC_TIME, so the test does not depend on the LC_TIME it is started with.
    // EXPECT and not ASSERT lets it go on to unsetenv after a failure.
    EXPECT_EQ(text::localeDateOrder().first, text::DateOrder::First::month);
    EXPECT_EQ(text::localeDateOrder().format, "%m/%d/%y");
    ::unsetenv("LC_ALL");
}

// A book of friends with dates, read on a fixed day.
const std::string book =
    "Ann Smith\nBirthday: 1980-12-20|"                // 1: in 3 days, turns 46
    "Bob\nAnniversary: 2016-12-17|"                   // 2: today, 10 years
    "Cy\n5 March 1980|"                               // 3: in 78 days
    "Dee\nborn 03/05/1990\nmet 2019-12-18|"           // 4: read as 5 March (month first)
    "Eve\nDecember 25|"                               // 5: year not known
    "Gus\n29.02.1996|"                                // 6: on 28 February in 2027
    "Hal\nBirthday: 1970-01-16\nwedding 1999-12-16|"  // 7: in 30 days; anniversary yesterday
    "Ida\nBirthday: 1970-01-17|";                     // 8: in 31 days

TEST(BirthdaysAhead, AreSoonestFirstWithTheAgeTheyTurn) {
    const TempBook dir;
    dir.write(store::dataFileName, book);
    const tidy::Day today{2026, 12, 17};
    // Today is day 0 and the last day counts: Hal's 16 January is day 30 (14 days left in December
    // and 16 more) and is listed, Ida's 17 January is day 31 and is not.
    const auto found = tidy::birthdaysAhead(dir.folder(), today, 30, text::dateOrderOf("%D"));
    ASSERT_EQ(found.error, 0);
    // The age is the year of the coming day less the year of birth: 2026 - 1980 = 46 for Ann, 2027
    // - 1970 = 57 for Hal. Eve's date has no year and so shows no age. Dee's "met 2019-12-18" is
    // not listed though 18 December is tomorrow, and the note on her birthday is absent while that
    // day lies outside the span.
    EXPECT_EQ(tidy::birthdaysText(found, today, 30),
              "Birthdays and anniversaries from today, Thu 17 Dec 2026, to Sat 16 Jan 2027:\n"
              "\n"
              "Thu 17 Dec today       Bob: anniversary, 10 years (friend 2)\n"
              "Sun 20 Dec in 3 days   Ann Smith: birthday, turns 46 (friend 1)\n"
              "Fri 25 Dec in 8 days   Eve: birthday (friend 5)\n"
              "Sat 16 Jan in 30 days  Hal: birthday, turns 57 (friend 7)\n");
    // Bob's 17 December comes round again on day 365, inside the span, but he is listed once, for
    // today. Hal's anniversary was yesterday and is next due on day 364, with 2027 - 1999 = 28
    // years. Gus gets 28 February: 14 + 31 + 28 = 73 days. Cy and Dee share a day and stand in the
    // order of their friend numbers.
    const auto longer = tidy::birthdaysAhead(dir.folder(), today, 366, text::dateOrderOf("%D"));
    EXPECT_EQ(tidy::birthdaysText(longer, today, 366),
              "Birthdays and anniversaries from today, Thu 17 Dec 2026, to Sat 18 Dec 2027:\n"
              "\n"
              "Thu 17 Dec today       Bob: anniversary, 10 years (friend 2)\n"
              "Sun 20 Dec in 3 days   Ann Smith: birthday, turns 46 (friend 1)\n"
              "Fri 25 Dec in 8 days   Eve: birthday (friend 5)\n"
              "Sat 16 Jan in 30 days  Hal: birthday, turns 57 (friend 7)\n"
              "Sun 17 Jan in 31 days  Ida: birthday, turns 57 (friend 8)\n"
              "Sun 28 Feb in 73 days  Gus: birthday, turns 31 (friend 6)\n"
              "Fri 5 Mar  in 78 days  Cy: birthday, turns 47 (friend 3)\n"
              "Fri 5 Mar  in 78 days  Dee: birthday, turns 37 (friend 4)\n"
              "Thu 16 Dec in 364 days Hal: anniversary, 28 years (friend 7)\n"
              "\n"
              "Notes:\n"
              "  friend 4 (Dee): 03/05/1990 was read as 5 March 1990: the locale writes dates "
              "with the month first (%D).\n");
    // A span of 0 days holds today alone. A list without entries still gets its heading, then a
    // line that says so.
    const auto none =
        tidy::birthdaysAhead(dir.folder(), tidy::Day{2026, 4, 1}, 0, text::dateOrderOf("%D"));
    EXPECT_EQ(tidy::birthdaysText(none, tidy::Day{2026, 4, 1}, 0),
              "Birthdays and anniversaries from today, Wed 1 Apr 2026, to Wed 1 Apr 2026:\n\n"
              "None in the next 0 days.\n");
}

// In a leap year, 29 February is its own day.
TEST(BirthdaysAhead, OnTheLeapDayInALeapYear) {
    const TempBook dir;
    dir.write(store::dataFileName, "Gus\n29.02.1996|");
    const tidy::Day today{2028, 2, 27};
    const auto found = tidy::birthdaysAhead(dir.folder(), today, 5, text::dateOrderOf("%D"));
    // Stops the test before ahead[0] is read from an empty list.
    ASSERT_EQ(found.ahead.size(), 1U);
    EXPECT_EQ(found.ahead[0].on.day, 29);
    // 27 February and two days make 29 February 2028; the 28th, used in other years, would give 1.
    EXPECT_EQ(found.ahead[0].daysAway, 2);
    EXPECT_EQ(found.ahead[0].years, 32);
}

TEST(Calendar, LinesAreFoldedAt75OctetsWithoutCuttingACharacter) {
    std::string out;
    // "SUMMARY:" and the x's take 8 + 66 = 74 octets. The first two-octet character would end at
    // 76, so the break comes before it. The next line holds its leading space, 4 octets for the
    // two characters and 70 y's, 75 in all, and the last 10 y's go on a third line.
    const std::string line =
        "SUMMARY:" + std::string(66, 'x') + "\xc3\xa9\xc3\xa9" + std::string(80, 'y');
    tidy::appendFolded(line, out);
    EXPECT_EQ(out, "SUMMARY:" + std::string(66, 'x') + "\r\n \xc3\xa9\xc3\xa9" +
                       std::string(70, 'y') + "\r\n " + std::string(10, 'y') + "\r\n");
}

// The calendar as python3-icalendar (Debian's, beside the system's python3) reads it: every event,
// its day, its yearly rule, its summary, with the lines folded and ending in CRLF.
TEST(Calendar, IsReadBackByACalendarLibrary) {
    const TempBook dir;
    // Long enough to be folded, and with a comma and a semicolon, which a calendar's text has to
    // escape. The literal is cut after "\xbc" because the "d" that follows would be read as part
    // of the escape.
    const std::string longName =
        "Dr. Ann-Kathrin M\xc3\xbcller-L\xc3\xbc"
        "denscheid, von; und zu Schwarzenberg-Hohenlohe\xc3\xa9";
    dir.write(store::dataFileName, book + longName + "\nBirthday: 1985-07-01|");
    const tidy::Calendar calendar =
        tidy::calendarOf(dir.folder(), text::dateOrderOf("%D"), 1797600000);  // 2026-12-18
    ASSERT_EQ(calendar.error, 0);
    // Nine events from the eight friends of the book, as Hal has two, and one for the long name.
    EXPECT_EQ(calendar.events, 10U);
    // The one note is for Dee's 03/05/1990, which can be read two ways.
    ASSERT_EQ(calendar.notes.size(), 1U);
    // The position stays on the LF during the checks; ++at then moves past it, or find would
    // return the same one again.
    for (std::size_t at = 0; (at = calendar.text.find('\n', at)) != std::string::npos; ++at) {
        ASSERT_EQ(calendar.text[at - 1], '\r') << "a line ends in LF alone at " << at;
        const std::size_t start = calendar.text.rfind('\n', at - 1);
        // Counts the octets between the LF before the line and its own CR: with LFs at 10 and 87
        // that is 87 - 1 - 11 = 75, which still passes. The first line has no LF before it and is
        // counted from 0.
        ASSERT_LE(at - 1 - (start == std::string::npos ? 0 : start + 1), 75U);
    }
    dir.write("birthdays.ics", calendar.text);
    // The file is opened as bytes, so the CRLF line ends reach the library unchanged. The values
    // of a rule are lists, hence the inner join.
    const std::string script =
        "import sys, icalendar\n"
        "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
        "for e in cal.walk('VEVENT'):\n"
        "    r = e.get('RRULE')\n"
        "    print(e.decoded('DTSTART').isoformat(), str(e.get('SUMMARY')),\n"
        "          ';'.join('%s=%s' % (k, ','.join(map(str, v))) for k, v in r.items()))\n";
    dir.write("read.py", script);
    const testing_support::CommandResult read = testing_support::runCommand(
        "/usr/bin/python3 " + testing_support::shellQuote(dir / "read.py") + " " +
        testing_support::shellQuote(dir / "birthdays.ics"));
    // Python ends with another status when the import or the reading fails, and the comparison
    // below would then say nothing about the events.
    ASSERT_EQ(read.status, 0);
    // Eve's date has no year, but an event needs a full start date, so it starts in 2000. Gus's
    // rule names the last day of February with BYMONTHDAY=-1 and so falls on the 28th or the 29th;
    // a plain yearly rule from 29 February would come up in leap years only. The long name comes
    // back whole, unfolded and without its escapes.
    EXPECT_EQ(read.output,
              "1980-12-20 Ann Smith's birthday FREQ=YEARLY\n"
              "2016-12-17 Bob's anniversary FREQ=YEARLY\n"
              "1980-03-05 Cy's birthday FREQ=YEARLY\n"
              "1990-03-05 Dee's birthday FREQ=YEARLY\n"
              "2000-12-25 Eve's birthday FREQ=YEARLY\n"
              "1996-02-29 Gus's birthday FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1\n"
              "1970-01-16 Hal's birthday FREQ=YEARLY\n"
              "1999-12-16 Hal's anniversary FREQ=YEARLY\n"
              "1970-01-17 Ida's birthday FREQ=YEARLY\n"
              "1985-07-01 " +
                  longName + "'s birthday FREQ=YEARLY\n");
}

}  // namespace
