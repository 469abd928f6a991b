// CSV files as Google Contacts, Outlook and Thunderbird write them, each with the friend texts
// it must give.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/interchange/read_helper.h"

namespace {

using interchange_testing::readBytes;

using interchange_testing::Case;

// A row gives a name, the file's bytes, the friend texts in order, the first lines of records that
// can't be read, and the columns left out with the number of records that had a value there. In
// google_with_labels both records fill "Labels", so it counts 2, though "starred" and "Chess club"
// still come out as categories; "File As" is empty in the second record and counts 1. An e-mail
// cell holding two addresses parted by " ::: " gives two lines of the same type. A cell beyond the
// header is named by its position, as in "Column 3", and a "|" in a value becomes a broken bar.
const Case kCases[] = {
    {"google_contacts",
     "Name,Given Name,Additional Name,Family Name,Nickname,Birthday,Notes,Group Membership,"
     "E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - Value,Phone 1 - Type,"
     "Phone 1 - Value,Address 1 - Type,Address 1 - Formatted,Address 1 - Street,"
     "Address 1 - City,Address 1 - Postal Code,Address 1 - Country,Organization 1 - Type,"
     "Organization 1 - Name,Organization 1 - Title\n"
     "Ada Lovelace,Ada,,Lovelace,,1815-12-10,\"Wrote the first program, they say\","
     "* myContacts,* Home,ada@example.org,Work,ada@analytical.example ::: a.l@example.com,"
     "Mobile,+44 20 7946 0018,Home,\"12 St James's Square\nLondon SW1Y 4JH\nUnited Kingdom\","
     "12 St James's Square,London,SW1Y 4JH,United Kingdom,,Analytical Engines Ltd,Programmer\n",
     {"Ada Lovelace\n"
      "Analytical Engines Ltd\n"
      "Programmer\n"
      "E-mail (home): ada@example.org\n"
      "E-mail (work): ada@analytical.example\n"
      "E-mail (work): a.l@example.com\n"
      "Phone (mobile): +44 20 7946 0018\n"
      "Address (home):\n"
      "12 St James's Square\n"
      "London SW1Y 4JH\n"
      "United Kingdom\n"
      "Birthday: 1815-12-10\n"
      "Note: Wrote the first program, they say"},
     {},
     {{"Group Membership", 1}}},
    {"outlook_with_bom_crlf_and_doubled_quotes",
     "\xEF\xBB\xBF"
     "First Name,Middle Name,Last Name,Title,Suffix,Company,Department,Job Title,"
     "Business Street,Business City,Business State,Business Postal Code,"
     "Business Country/Region,Business Phone,Home Phone,Mobile Phone,E-mail Address,"
     "E-mail Type,E-mail 2 Address,Birthday,Notes,Priority,Private,Sensitivity\r\n"
     "Grace,Brewster,Hopper,Rear Adm.,,US Navy,Computing,Programmer,"
     "\"1 Navy Way, Building 4\",Arlington,VA,22202,USA,(703) 555-0100,,+1 703 555 0111,"
     "grace@navy.example,SMTP,g.hopper@example.com,0/0/00,"
     "\"She said \"\"It's easier to ask forgiveness\"\"\r\nthan permission\",Normal,False,"
     "Normal\r\n",
     {"Rear Adm. Grace Brewster Hopper\n"
      "US Navy\n"
      "Programmer\n"
      "E-mail: grace@navy.example\n"
      "E-mail: g.hopper@example.com\n"
      "Phone (work): (703) 555-0100\n"
      "Phone (mobile): +1 703 555 0111\n"
      "Address (work):\n"
      "1 Navy Way, Building 4\n"
      "Arlington, VA 22202\n"
      "USA\n"
      "Department: Computing\n"
      "Note: She said \"It's easier to ask forgiveness\"\n"
      "than permission"},
     {},
     {{"E-mail Type", 1}, {"Birthday", 1}, {"Priority", 1}, {"Private", 1}, {"Sensitivity", 1}}},
    {"thunderbird_with_trailing_commas",
     "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name,"
     "Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,"
     "Home Address 2,Home City,Home State,Home ZipCode,Home Country,Work Address,"
     "Work Address 2,Work City,Work State,Work ZipCode,Work Country,Job Title,Department,"
     "Organization,Web Page 1,Web Page 2,Birth Year,Birth Month,Birth Day,Custom 1,Custom 2,"
     "Custom 3,Custom 4,Notes,\n"
     "Alan,Turing,Alan Turing,Prof,alan@example.ac.uk,,,0161 555 0123,,,,,Hollymeade,"
     "Adlington Road,Wilmslow,,SK9 4LY,UK,,,,,,,Reader,Mathematics,University of Manchester,"
     ",,1912,6,23,Chess,,,,\"Marathon runner\nCodebreaker\",\n",
     {"Alan Turing\n"
      "University of Manchester\n"
      "Reader\n"
      "E-mail: alan@example.ac.uk\n"
      "Phone (work): 0161 555 0123\n"
      "Address (home):\n"
      "Hollymeade\n"
      "Adlington Road\n"
      "Wilmslow SK9 4LY\n"
      "UK\n"
      "Nickname: Prof\n"
      "Department: Mathematics\n"
      "Custom 1: Chess\n"
      "Birthday: 1912-06-23\n"
      "Note: Marathon runner\n"
      "Codebreaker"},
     {},
     {}},
    // What Outlook adds beside the person: dates in the order of its settings, the people
    // around, how it shows the address (left out).
    {"outlook_dates_people_and_display_names",
     "First Name,Last Name,Birthday,Anniversary,Manager's Name,Assistant's Name,Spouse,"
     "E-mail Address,E-mail Type,E-mail Display Name,Business City,Business Address PO Box\r\n"
     "Grace,Hopper,12/29/1906,6/15/1930,Chester Nimitz,Dave Brown,Vincent Hopper,"
     "grace@navy.example,SMTP,Grace Hopper (grace@navy.example),Arlington,PO Box 17\r\n",
     {"Grace Hopper\n"
      "E-mail: grace@navy.example\n"
      "Address (work):\n"
      "PO Box 17\n"
      "Arlington\n"
      "Birthday: 1906-12-29\n"
      "Anniversary: 1930-06-15\n"
      "Manager: Chester Nimitz\n"
      "Assistant: Dave Brown\n"
      "Spouse: Vincent Hopper"},
     {},
     {{"E-mail Type", 1}, {"E-mail Display Name", 1}}},
    // Google's events, relations and messaging: an anniversary and a spouse by their own
    // labels, the service before the type.
    {"google_events_relations_and_messaging",
     "Name,Given Name,Family Name,Birthday,Event 1 - Type,Event 1 - Value,Event 2 - Type,"
     "Event 2 - Value,Relation 1 - Type,Relation 1 - Value,Relation 2 - Type,Relation 2 - Value,"
     "IM 1 - Type,IM 1 - Service,IM 1 - Value\n"
     "Ada Lovelace,Ada,Lovelace,--12-10,Anniversary,1835-07-08,Graduation,1833-06-05,Spouse,"
     "William King,Friend,Charles Babbage,Home,Jabber,ada@jabber.example\n",
     {"Ada Lovelace\n"
      "Birthday: --12-10\n"
      "Anniversary: 1835-07-08\n"
      "Date (graduation): 1833-06-05\n"
      "Spouse: William King\n"
      "Related (friend): Charles Babbage\n"
      "IM (Jabber, home): ada@jabber.example"},
     {},
     {}},
    // Google's newer header: "Label" for the type, the organisation without a number, groups
    // as "Labels", the name it sorts by.
    {"google_with_labels",
     "First Name,Last Name,File As,Organization Name,Organization Title,Organization Department,"
     "Labels,E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,"
     "Address 1 - Label,Address 1 - City,Address 1 - Country\n"
     "Ada,Lovelace,\"Lovelace, Ada\",Analytical Engines Ltd,Programmer,Research,"
     "* myContacts ::: * starred ::: Chess club,* Home,ada@example.org,Mobile,+44 20 7946 0018,"
     "Home,London,United Kingdom\n"
     "Bob,Byte,,,,,* myContacts,,,,,,,\n",
     {"Ada Lovelace\n"
      "Analytical Engines Ltd\n"
      "Programmer\n"
      "E-mail (home): ada@example.org\n"
      "Phone (mobile): +44 20 7946 0018\n"
      "Address (home):\n"
      "London\n"
      "United Kingdom\n"
      "Department: Research\n"
      "Categories: starred, Chess club",
      "Bob Byte"},
     {},
     {{"File As", 1}, {"Labels", 2}}},
    {"extra_cells_pipes_and_blank_rows",
     "\n\nName,Phone\n"
     "Dee | Dum,555 0100 999,extra value,\n"
     ",\n"
     "\n"
     "Eve,,\"\"\n",
     {"Dee \xC2\xA6 Dum\nPhone: 555 0100 999\nColumn 3: extra value", "Eve"},
     {},
     {}},
    // A quote inside a cell that does not start with one is a character of the cell, for the
    // detection of the header row as for the reading.
    {"quote_inside_a_header_cell",
     "Name,Size 5\"\n"
     "Ann,x\n",
     {"Ann\nSize 5\": x"},
     {},
     {}},
    {"unclosed_quote_named_by_its_line",
     "Name,Notes\r\n"
     "\"Fay\",\"two\r\nlines\"\r\n"         // lines 2-3
     "\r\n"                                 // line 4
     "Gus,\"open\r\nand never closed\r\n",  // line 5
     {"Fay\nNote: two\nlines"},
     {5},
     {}},
};

// The class adds no set-up of its own; it ties the TEST_P below to Case, so that GetParam()
// returns one row of the table.
class CsvFixtures : public ::testing::TestWithParam<Case> {};

TEST_P(CsvFixtures, GiveTheseFriends) {
    // A row doesn't say which format it is in, so the format is passed beside it. The LDIF tests
    // call the same helper with their own.
    interchange_testing::expectGives(GetParam(), interchange::Format::csv);
}

// The row's name becomes the end of the test's name in place of an index. GoogleTest accepts
// letters, digits and underscores there and refuses duplicates, so a new row needs a unique name
// without blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(Exports, CsvFixtures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A birthday cell of Google's or Outlook's CSV: YYYY-MM-DD when it reads one way only, else as
// written (the order of "3/10/1922" is the exporting computer's setting, never guessed).
TEST(CsvDates, ABirthdayCellReadsAsAPersonWritesIt) {
    struct DateCell {
        const char* cell;
        const char* line;  // under "Ann"; null: left out
    };
    // A number above 12 can't be a month, so 12/29/1906 and 29/12/1906 both read as 1906-12-29,
    // while in 3/10/1922 either number could be the month and the cell stays as written. 1900 is
    // divisible by 100 but not by 400, so it had no 29 February and that cell stays as written
    // too. A time after the date is dropped. The zero date gives no line and is counted as left
    // out, as in the Outlook row of kCases.
    const DateCell cases[] = {
        {"1815-12-10", "Birthday: 1815-12-10"},
        {"--12-10", "Birthday: --12-10"},
        {"18151210", "Birthday: 1815-12-10"},
        {"12/29/1906", "Birthday: 1906-12-29"},
        {"29/12/1906", "Birthday: 1906-12-29"},
        {"10 December 1815", "Birthday: 1815-12-10"},
        {"1995-10-31T00:00:00Z", "Birthday: 1995-10-31"},
        {"3/10/1922", "Birthday: 3/10/1922"},
        {"1900-02-29", "Birthday: 1900-02-29"},
        {"next spring", "Birthday: next spring"},
        {"0/0/00", nullptr},
    };
    for (const DateCell& c : cases) {
        // The rows share the same checks, so a failure message needs the cell's text to tell which
        // row failed.
        SCOPED_TRACE(c.cell);
        // The cell goes in without quotes, so a row with a comma, a line break or a leading quote
        // would change the shape of the CSV instead of testing a date.
        const auto read = readBytes(std::string("Name,Birthday\nAnn,") + c.cell + "\n");
        // This has to be an ASSERT because friends[0] is read next, which is undefined on an empty
        // list. A failure here ends the test, and the rows after it don't run.
        ASSERT_EQ(read.friends.size(), 1U);
        // The whole text is compared, so a stray extra line fails as well as a wrong date.
        EXPECT_EQ(read.friends[0], c.line == nullptr ? "Ann" : std::string("Ann\n") + c.line);
        // size() is the number of different names left out, not of values. With Birthday as the
        // one column beside the name, it can be 1 for a dropped cell and must be 0 for a cell that
        // was shown.
        EXPECT_EQ(read.counts.leftOut.size(), c.line == nullptr ? 1U : 0U);
    }
}

// Thunderbird's birthday in three columns: as much of the date as is given, or each column as
// written when they make no date.
TEST(CsvDates, ThunderbirdsThreeColumnsMakeOneDate) {
    // One string fills three columns, so it needs its two commas even where a part is missing:
    // ",12,9" is an empty year, month 12, day 9.
    struct Parts {
        const char* cells;  // Birth Year,Birth Month,Birth Day
        const char* lines;  // under "Ann"
    };
    // Month and day are padded to two digits, so 6 becomes 06. A year may stand alone or with a
    // month, and a month with a day, but a day alone makes no date. 2000 is divisible by 400 and
    // has a 29 February; 1900 is not and has none. A two-digit year, month 13 or a month written
    // as a word also makes no date. The filled columns then keep their header names, one line
    // each, and empty ones give no line.
    const Parts cases[] = {
        {"1912,6,23", "Birthday: 1912-06-23"},
        {",12,9", "Birthday: --12-09"},
        {"1912,,", "Birthday: 1912"},
        {"1912,06,", "Birthday: 1912-06"},
        {"2000,2,29", "Birthday: 2000-02-29"},
        {"1900,2,29", "Birth Year: 1900\nBirth Month: 2\nBirth Day: 29"},
        {"1912,13,1", "Birth Year: 1912\nBirth Month: 13\nBirth Day: 1"},
        {"12,6,23", "Birth Year: 12\nBirth Month: 6\nBirth Day: 23"},
        {",,23", "Birth Day: 23"},
        {"1912,June,23", "Birth Year: 1912\nBirth Month: June\nBirth Day: 23"},
    };
    for (const Parts& c : cases) {
        SCOPED_TRACE(c.cells);
        const auto read =
            readBytes(std::string("Name,Birth Year,Birth Month,Birth Day\nAnn,") + c.cells + "\n");
        // Comparing the whole list checks the number of friends too, so no separate size check is
        // needed and a failing row doesn't stop the ones after it.
        EXPECT_EQ(read.friends, std::vector<std::string>{std::string("Ann\n") + c.lines});
    }
}

TEST(CsvStrict, AnUnclosedQuoteFailsTheRead) {
    // The quote before Bob is still open when the input ends, so that record can't be completed.
    const auto read = readBytes("Name\nAnn\n\"Bob\n", /*stopAtProblem=*/true);
    EXPECT_FALSE(read.result.ok);
    // The record read before the problem is still handed over: a failed read doesn't take back the
    // friends already given. A caller that wants all or nothing has to look at result.ok.
    EXPECT_EQ(read.friends, std::vector<std::string>{"Ann"});
    ASSERT_EQ(read.problems.size(), 1U);
    EXPECT_EQ(read.problems[0].line, 3U);
}

}  // namespace
