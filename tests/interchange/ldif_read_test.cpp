// LDIF files as Thunderbird and directories write them, each with the friend texts it must give.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/interchange/read_helper.h"

namespace {

using interchange_testing::Case;
using interchange_testing::readBytes;

// A person as Thunderbird's address book exports it (Tools, Export, LDIF).
const char* const kThunderbirdTuring =
    "dn: cn=Alan Turing,mail=alan@example.ac.uk\n"
    "objectclass: top\n"
    "objectclass: person\n"
    "objectclass: organizationalPerson\n"
    "objectclass: inetOrgPerson\n"
    "objectclass: mozillaAbPersonAlpha\n"
    "givenName: Alan\n"
    "sn: Turing\n"
    "cn: Alan Turing\n"
    "mozillaNickname: Prof\n"
    "mail: alan@example.ac.uk\n"
    "modifytimestamp: 0\n"
    "telephoneNumber: 0161 555 0123\n"
    "mozillaHomeStreet: Hollymeade\n"
    "mozillaHomeStreet2: Adlington Road\n"
    "mozillaHomeLocalityName: Wilmslow\n"
    "mozillaHomePostalCode: SK9 4LY\n"
    "mozillaHomeCountryName: UK\n"
    "title: Reader\n"
    "department: Mathematics\n"
    "company: University of Manchester\n"
    "birthyear: 1912\n"
    "birthmonth: 6\n"
    "birthday: 23\n"
    "mozillaCustom1: Chess\n"
    "description:: TWFyYXRob24gcnVubmVyDQpDb2RlYnJlYWtlcg==\n"
    "\n";

// The text expected from kThunderbirdTuring. The birthday is put together from three attributes,
// with the month padded to 06. There is no state, so town and postal code share a line with just a
// blank between them; with a state it would read "Arlington, VA 22201". The lines follow the
// builder's order, not the file's: the note comes last and the nickname after the address.
const char* const kTuringText =
    "Alan Turing\n"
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
    "Codebreaker";

const Case kCases[] = {
    {"thunderbird_person",
     kThunderbirdTuring,
     {kTuringText},
     {},
     {{"objectclass", 5}, {"modifytimestamp", 1}}},
    {"thunderbird_every_field_crlf",
     "dn: cn=Grace Hopper,mail=grace@navy.example\r\n"
     "objectclass: top\r\n"
     "objectclass: mozillaAbPersonAlpha\r\n"
     "givenName: Grace\r\n"
     "sn: Hopper\r\n"
     "cn: Grace Hopper\r\n"
     "mail: grace@navy.example\r\n"
     "mozillaSecondEmail: g.hopper@example.com\r\n"
     "nsAIMid: amazing.grace\r\n"
     "mozillaUseHtmlMail: false\r\n"
     "telephoneNumber: (703) 555-0100\r\n"
     "homePhone: (703) 555-0199\r\n"
     "facsimiletelephonenumber: (703) 555-0101\r\n"
     "pager: (703) 555-0102\r\n"
     "mobile: +1 703 555 0111\r\n"
     "mozillaHomeStreet: 12 Elm Street\r\n"
     "mozillaHomeLocalityName: Arlington\r\n"
     "mozillaHomeState: VA\r\n"
     "mozillaHomePostalCode: 22201\r\n"
     "mozillaHomeCountryName: USA\r\n"
     "street: 1 Navy Way\r\n"
     "mozillaWorkStreet2: Building 4\r\n"
     "l: Arlington\r\n"
     "st: VA\r\n"
     "postalCode: 22202\r\n"
     "c: USA\r\n"
     "title: Rear Admiral\r\n"
     "department: Computing\r\n"
     "o: US Navy\r\n"
     "mozillaWorkUrl: https://navy.example/hopper\r\n"
     "mozillaHomeUrl: https://grace.example\r\n"
     "birthmonth: 12\r\n"
     "birthday: 9\r\n"
     "description: Found the first bug\r\n"
     "\r\n",
     {"Grace Hopper\n"
      "US Navy\n"
      "Rear Admiral\n"
      "E-mail: grace@navy.example\n"
      "E-mail: g.hopper@example.com\n"
      "Phone (work): (703) 555-0100\n"
      "Phone (home): (703) 555-0199\n"
      "Phone (fax): (703) 555-0101\n"
      "Phone (pager): (703) 555-0102\n"
      "Phone (mobile): +1 703 555 0111\n"
      "Address (home):\n"
      "12 Elm Street\n"
      "Arlington, VA 22201\n"
      "USA\n"
      "Address (work):\n"
      "1 Navy Way\n"
      "Building 4\n"
      "Arlington, VA 22202\n"
      "USA\n"
      "IM (AIM): amazing.grace\n"
      "Department: Computing\n"
      "Web (work): https://navy.example/hopper\n"
      "Web (home): https://grace.example\n"
      "Birthday: --12-09\n"
      "Note: Found the first bug"},
     {},
     {{"objectclass", 2}, {"mozillausehtmlmail", 1}}},
    // Values that are not plain ASCII come in base64, long lines go on after a blank.
    {"base64_and_continued_lines",
     "version: 1\n"
     "dn:: Y249SsO8cmdlbiBNw7xsbGVy\n"
     "cn:: SsO8cmdlbiBNw7xsbGVy\n"
     "mozillaHomeStreet:: U3RyYcOfZSAx\n"
     "mozillaHomeLocalityName: Ber\n"
     " lin\n"
     "description:: TGluZSBvbmUKTGluZSB0d2\n"
     " 8gfCB3aXRoIGEgYmFy\n",
     {"J\xC3\xBCrgen M\xC3\xBC"
      "ller\n"
      "Address (home):\n"
      "Stra\xC3\x9F"
      "e 1\n"
      "Berlin\n"
      "Note: Line one\n"
      "Line two \xC2\xA6 with a bar"},
     {},
     {}},
    {"mailing_list",
     "dn: cn=Chess club\n"
     "objectclass: top\n"
     "objectclass: groupOfNames\n"
     "cn: Chess club\n"
     "description: Thursdays\n"
     "member: cn=Alan Turing,mail=alan@example.ac.uk\n"
     "member: cn=Grace Hopper,mail=grace@navy.example\n",
     {"Chess club\n"
      "Member: cn=Alan Turing,mail=alan@example.ac.uk\n"
      "Member: cn=Grace Hopper,mail=grace@navy.example\n"
      "Note: Thursdays"},
     {},
     {{"objectclass", 2}}},
    // A directory's entry: LDAP's names, options, a postal address, names the table does not
    // know, comments (also continued), and blank lines between records.
    {"directory_entries_with_comments",
     "# exported from the directory\n"
     "#  and continued\n"
     "  over a line\n"
     "\n"
     "dn: uid=bjensen,ou=People,dc=example,dc=com\n"
     "cn;lang-en: Barbara Jensen\n"
     "cn: Babs Jensen\n"
     "sn: Jensen\n"
     "ou: Product Development\n"
     "postalAddress: 1 Main St.$Suite 5 \\24 more$Springfield\n"
     "telephoneNumber: +1 408 555 1862\n"
     "businessCategory: Engineering\n"
     "jpegPhoto:< file:///usr/local/directory/photos/bjensen.jpg\n"
     "\n"
     "\n"
     "dn: cn=Second\n"
     "# a comment inside a record\n"
     "cn: Second\n",
     {"Barbara Jensen\n"
      "Phone (work): +1 408 555 1862\n"
      "Address (work):\n"
      "1 Main St.\n"
      "Suite 5 $ more\n"
      "Springfield\n"
      "Name: Babs Jensen\n"
      "Department: Product Development\n"
      "Business category: Engineering",
      "Second"},
     {},
     {{"jpegphoto", 1}}},
    {"unreadable_records_are_named_by_their_first_line",
     "dn: cn=Kept\ncn: Kept\n\n"                                                     // lines 1-3
     "cn: No dn\n\n"                                                                 // lines 4-5
     "dn: cn=Broken\ncn: Broken\nno colon here\n\n"                                  // lines 6-9
     "dn: cn=Bad base64\ncn:: ###\n\n"                                               // lines 10-12
     "dn: cn=Change\nchangetype: modify\nreplace: mail\nmail: x@example.org\n-\n\n"  // 13-18
     "dn: cn=Empty\nobjectclass: top\n\n"                                            // lines 19-21
     "dn: cn=Added\nchangetype: add\ncn: Added\n",                                   // lines 22-24
     {"Kept", "Added"},
     {4, 6, 10, 13, 19},
     {{"objectclass", 1}}},
};

// It holds no state; it exists so that the rows of this file's kCases run under a test name of
// their own, apart from the CSV rows.
class LdifFixtures : public ::testing::TestWithParam<Case> {};

TEST_P(LdifFixtures, GiveTheseFriends) {
    interchange_testing::expectGives(GetParam(), interchange::Format::ldif);
}

// The prefix, the class and the row's name make up the full test name, such as
// AsThunderbirdWritesThem/LdifFixtures.GiveTheseFriends/mailing_list, which a test filter can pick
// out.
INSTANTIATE_TEST_SUITE_P(AsThunderbirdWritesThem, LdifFixtures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One builder lays out every format: the contact that Thunderbird exports as LDIF gives the
// text of its CSV export (tests/interchange/csv_read_test.cpp).
TEST(Ldif, GivesTheTextOfTheSameContactInThunderbirdsCsv) {
    // These are the same bytes as the row thunderbird_with_trailing_commas in the CSV tests, so a
    // change to the contact there or in kThunderbirdTuring has to be made here too. Header and
    // record both end in a comma, which keeps their cells lined up.
    const auto csv = readBytes(
        "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name,"
        "Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,"
        "Home Address 2,Home City,Home State,Home ZipCode,Home Country,Work Address,"
        "Work Address 2,Work City,Work State,Work ZipCode,Work Country,Job Title,Department,"
        "Organization,Web Page 1,Web Page 2,Birth Year,Birth Month,Birth Day,Custom 1,Custom 2,"
        "Custom 3,Custom 4,Notes,\n"
        "Alan,Turing,Alan Turing,Prof,alan@example.ac.uk,,,0161 555 0123,,,,,Hollymeade,"
        "Adlington Road,Wilmslow,,SK9 4LY,UK,,,,,,,Reader,Mathematics,University of Manchester,"
        ",,1912,6,23,Chess,,,,\"Marathon runner\nCodebreaker\",\n");
    // Neither call names a format, so the reader has to tell the CSV from the LDIF by the content
    // alone.
    const auto ldif = readBytes(kThunderbirdTuring);
    // Without this check two reads that both gave nothing would compare as equal, and the test
    // would pass.
    ASSERT_EQ(csv.friends.size(), 1U);
    // The two results are compared with each other, not with kTuringText. A change of layout that
    // reaches both formats passes here and shows up in the table's rows instead.
    EXPECT_EQ(ldif.friends, csv.friends);
}

// Mozilla's birthday in three attributes, another program's whole date in "birthday", and the
// names of programs of their own (labels.h): each as a person writes it.
TEST(Ldif, DatesAndProgramsOwnNamesReadAsAPersonWritesThem) {
    // The attributes may be several lines, each with its own newline, since they are added to the
    // record as they stand.
    struct Record {
        const char* attributes;  // after "dn: cn=Ann" and "cn: Ann"
        const char* lines;       // under "Ann"; null: nothing
        const char* leftOut;     // counted as left out
    };
    // The attribute "birthday" has two meanings: beside a birthmonth it is the day of the month,
    // and with a full date in it, it is the whole birthday. In 23.06.1912 the 23 can't be a month,
    // so the date reads one way. A bare 23 is shown as a day, and "sometime" stays as written. 30
    // February makes no date, so its three parts get a line each. For names the table doesn't
    // know, a "mozilla" prefix goes and the capitals part the words: mozillaFavouriteTea becomes
    // "Favourite tea".
    const Record cases[] = {
        {"birthyear: 1912\nbirthmonth: 06\nbirthday: 23\n", "Birthday: 1912-06-23", nullptr},
        {"birthmonth: 12\nbirthday: 9\n", "Birthday: --12-09", nullptr},
        {"birthyear: 1912\n", "Birthday: 1912", nullptr},
        {"birthday: 1912-06-23\n", "Birthday: 1912-06-23", nullptr},
        {"birthday: 23.06.1912\n", "Birthday: 1912-06-23", nullptr},
        {"birthday: sometime\n", "Birthday: sometime", nullptr},
        {"birthyear: 1912\nbirthmonth: 2\nbirthday: 30\n",
         "Birth year: 1912\nBirth month: 2\nBirth day: 30", nullptr},
        {"birthday: 23\n", "Birth day: 23", nullptr},
        {"nsAIMid: ann.aim\n", "IM (AIM): ann.aim", nullptr},
        {"mozillaUseHtmlMail: true\n", nullptr, "mozillausehtmlmail"},
        {"X-MS-OL-DESIGN: <card/>\n", nullptr, "x-ms-ol-design"},
        {"mozillaFavouriteTea: Earl Grey\n", "Favourite tea: Earl Grey", nullptr},
        {"carLicense: AB 123\n", "Car license: AB 123", nullptr},
    };
    for (const Record& c : cases) {
        SCOPED_TRACE(c.attributes);
        // No blank line follows the attributes, so the end of the input has to close the record.
        const auto read = readBytes(std::string("dn: cn=Ann\ncn: Ann\n") + c.attributes);
        // The name line is expected in both cases: a record whose extra attribute is left out
        // still gives its friend.
        EXPECT_EQ(read.friends,
                  std::vector<std::string>{c.lines == nullptr ? std::string("Ann")
                                                              : std::string("Ann\n") + c.lines});
        // The map stays empty for rows that leave nothing out, so the comparison below also
        // catches an attribute dropped by mistake.
        std::map<std::string, std::uint64_t> leftOut;
        // The null has to be caught first, because making a std::string key from a null pointer is
        // undefined.
        if (c.leftOut != nullptr) {
            leftOut[c.leftOut] = 1;
        }
        // Names and counts are both compared, which is stricter than the CSV date test, where the
        // number of names is enough.
        EXPECT_EQ(read.counts.leftOut, leftOut);
    }
}

TEST(Ldif, IsRecognisedFromItsStart) {
    struct Start {
        const char* input;
        bool ldif;
    };
    // A byte order mark, blank lines, comments and "version: 1", with or without the blank, may
    // come before the first dn, and "DN" counts as well as "dn". A comment proves nothing by
    // itself: the sixth input goes on as CSV. Another version number, or an attribute with no dn
    // before it, is not taken as LDIF either.
    const Start starts[] = {
        {"dn: cn=Ann\ncn: Ann\n", true},
        {"DN: cn=Ann\ncn: Ann\n", true},
        {"version: 1\ndn: cn=Ann\ncn: Ann\n", true},
        {"\xEF\xBB\xBF\n\nversion:1\n\ndn: cn=Ann\ncn: Ann\n", true},
        {"# Thunderbird\n\ndn: cn=Ann\ncn: Ann\n", true},
        {"# no record follows\nName,Phone\nAnn,1\n", false},
        {"version: 2\ndn: cn=Ann\n", false},
        {"cn: Ann\n", false},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.input);
        const auto read = readBytes(s.input);
        // An LDIF row needs both the format and a successful read. For the other rows it is enough
        // that one of the two is missing, so the test doesn't say which format they are taken for.
        EXPECT_EQ(read.result.format == interchange::Format::ldif && read.result.ok, s.ldif);
        // What the other inputs give instead is left open, so their friends aren't compared.
        if (s.ldif) {
            EXPECT_EQ(read.friends, std::vector<std::string>{"Ann"});
            // The list of uids runs beside the list of friends, so one friend must come with one
            // entry.
            EXPECT_EQ(read.uids, std::vector<std::string>{""});
        }
    }
}

TEST(LdifStrict, StopsAtTheFirstUnreadableRecord) {
    // The second record has no dn, which makes it unreadable. A readable third one follows, to
    // show whether reading really ends there.
    const auto read = readBytes("dn: cn=A\ncn: A\n\ncn: B\n\ndn: cn=C\ncn: C\n",
                                /*stopAtProblem=*/true);
    EXPECT_FALSE(read.result.ok);
    // C must be missing. In the table's row of unreadable records, read without this option, the
    // record "Added" after five bad ones is still given.
    EXPECT_EQ(read.friends, std::vector<std::string>{"A"});
    // This guards problems[0] below, and it also shows that one problem is reported and no more.
    ASSERT_EQ(read.problems.size(), 1U);
    EXPECT_EQ(read.problems[0].line, 4U);
}

}  // namespace
