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
      "Group Membership: * myContacts\n"
      "Note: Wrote the first program, they say"},
     {},
     {}},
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

class CsvFixtures : public ::testing::TestWithParam<Case> {};

TEST_P(CsvFixtures, GiveTheseFriends) {
    interchange_testing::expectGives(GetParam(), interchange::Format::csv);
}

INSTANTIATE_TEST_SUITE_P(Exports, CsvFixtures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CsvStrict, AnUnclosedQuoteFailsTheRead) {
    const auto read = readBytes("Name\nAnn\n\"Bob\n", /*stopAtProblem=*/true);
    EXPECT_FALSE(read.result.ok);
    EXPECT_EQ(read.friends, std::vector<std::string>{"Ann"});
    ASSERT_EQ(read.problems.size(), 1U);
    EXPECT_EQ(read.problems[0].line, 3U);
}

}  // namespace
