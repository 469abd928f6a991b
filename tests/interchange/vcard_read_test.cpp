// vCard files as real programs write them, each with the friend texts it must give. The
// fixtures follow the examples of the vCard standards (RFC 2426 for 3.0, RFC 6350 for 4.0)
// and what phones, mail programs and Apple's address book write.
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
    {"rfc2426_first_example",
     "BEGIN:vCard\r\n"
     "VERSION:3.0\r\n"
     "FN:Frank Dawson\r\n"
     "ORG:Lotus Development Corporation\r\n"
     "ADR;TYPE=WORK,POSTAL,PARCEL:;;6544 Battleford Drive\r\n"
     " ;Raleigh;NC;27613-3502;U.S.A.\r\n"
     "TEL;TYPE=VOICE,MSG,WORK:+1-919-676-9515\r\n"
     "TEL;TYPE=FAX,WORK:+1-919-676-9564\r\n"
     "EMAIL;TYPE=INTERNET,PREF:Frank_Dawson@Lotus.com\r\n"
     "EMAIL;TYPE=INTERNET:fdawson@earthlink.net\r\n"
     "URL:http://home.earthlink.net/~fdawson\r\n"
     "END:vCard\r\n",
     {"Frank Dawson\n"
      "Lotus Development Corporation\n"
      "Address (work, postal, parcel):\n"
      "6544 Battleford Drive\n"
      "Raleigh, NC 27613-3502\n"
      "U.S.A.\n"
      "Phone (msg, work): +1-919-676-9515\n"
      "Phone (fax, work): +1-919-676-9564\n"
      "E-mail: Frank_Dawson@Lotus.com\n"
      "E-mail: fdawson@earthlink.net\n"
      "Web: http://home.earthlink.net/~fdawson"},
     {},
     {{"VERSION", 1}}},
    {"rfc2426_second_example_folded_between_components",
     "BEGIN:vCard\r\n"
     "VERSION:3.0\r\n"
     "FN:Tim Howes\r\n"
     "ORG:Netscape Communications Corp.\r\n"
     "ADR;TYPE=WORK:;;501 E. Middlefield Rd.;Mountain View;\r\n"
     " CA; 94043;U.S.A.\r\n"
     "TEL;TYPE=VOICE,MSG,WORK:+1-415-937-3419\r\n"
     "EMAIL;TYPE=INTERNET:howes@netscape.com\r\n"
     "END:vCard\r\n",
     {"Tim Howes\n"
      "Netscape Communications Corp.\n"
      "Address (work):\n"
      "501 E. Middlefield Rd.\n"
      "Mountain View, CA 94043\n"
      "U.S.A.\n"
      "Phone (msg, work): +1-415-937-3419\n"
      "E-mail: howes@netscape.com"},
     {},
     {{"VERSION", 1}}},
    {"rfc6350_example_with_uris_quoted_types_and_pref",
     "BEGIN:VCARD\r\n"
     "VERSION:4.0\r\n"
     "FN:Simon Perreault\r\n"
     "N:Perreault;Simon;;;ing. jr,M.Sc.\r\n"
     "BDAY:--0203\r\n"
     "ANNIVERSARY:20090808T1430-0500\r\n"
     "GENDER:M\r\n"
     "LANG;PREF=1:fr\r\n"
     "LANG;PREF=2:en\r\n"
     "ORG;TYPE=work:Viagenie\r\n"
     "ADR;TYPE=work:;Suite D2-630;2875 Laurier;\r\n"
     " Quebec;QC;G1V 2M2;Canada\r\n"
     "TEL;VALUE=uri;TYPE=\"work,voice\";PREF=1:tel:+1-418-656-9254;ext=102\r\n"
     "TEL;VALUE=uri;TYPE=\"work,cell,voice,video,text\":tel:+1-418-262-6501\r\n"
     "EMAIL;TYPE=work:simon.perreault@viagenie.ca\r\n"
     "GEO;TYPE=work:geo:46.772673,-71.282945\r\n"
     "KEY;TYPE=work;VALUE=uri:\r\n"
     " http://www.viagenie.ca/simon.perreault/simon.asc\r\n"
     "TZ:-0500\r\n"
     "URL;TYPE=home:http://nomis80.org\r\n"
     "END:VCARD\r\n",
     {"Simon Perreault\n"
      "Name: Simon Perreault, ing. jr, M.Sc.\n"
      "Viagenie\n"
      "Address (work):\n"
      "Suite D2-630\n"
      "2875 Laurier\n"
      "Quebec, QC G1V 2M2\n"
      "Canada\n"
      "Birthday: --0203\n"
      "Anniversary: 20090808T1430-0500\n"
      "Gender: M\n"
      "Language: fr\n"
      "Language: en\n"
      "Phone (work): +1-418-656-9254;ext=102\n"
      "Phone (work, cell, video, text): +1-418-262-6501\n"
      "E-mail (work): simon.perreault@viagenie.ca\n"
      "Location (work): geo:46.772673,-71.282945\n"
      "Key (work): http://www.viagenie.ca/simon.perreault/simon.asc\n"
      "Time zone: -0500\n"
      "Web (home): http://nomis80.org"},
     {},
     {{"VERSION", 1}}},
    {"v21_quoted_printable_latin1_with_soft_break",
     "BEGIN:VCARD\r\n"
     "VERSION:2.1\r\n"
     "N;CHARSET=ISO-8859-1:M\xFCller;J\xFCrgen\r\n"
     "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FCller\r\n"
     "TEL;WORK;VOICE:+49 30 1234567\r\n"
     "TEL;CELL:+49 170 7654321\r\n"
     "ADR;HOME;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:;;Stra=DFe "
     "1;Berlin;;10115;Deutschl=\r\n"
     "and\r\n"
     "NOTE;QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Erste Zeile=0D=0Azweite Zeile, die=\r\n"
     " weitergeht =3D gr=FC=DFe\r\n"
     "EMAIL;PREF;INTERNET:juergen@example.de\r\n"
     "END:VCARD\r\n",
     {"J\xC3\xBCrgen M\xC3\xBCller\n"
      "Address (home):\n"
      "Stra\xC3\x9F"
      "e 1\n"
      "Berlin 10115\n"
      "Deutschland\n"
      "Phone (work): +49 30 1234567\n"
      "Phone (cell): +49 170 7654321\n"
      "Note: Erste Zeile\n"
      "zweite Zeile, die weitergeht = gr\xC3\xBC\xC3\x9F"
      "e\n"
      "E-mail: juergen@example.de"},
     {},
     {{"VERSION", 1}}},
    {"folding_inside_a_utf8_character_lf_line_ends",
     "BEGIN:VCARD\nVERSION:3.0\nFN:Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m\n"
     "NOTE:\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\n"
     "\t\xBD\xCE\xB9\xCE\xBA\xCE\xAC\nEND:VCARD\n",
     {"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m\n"
      "Note: \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"},
     {},
     {{"VERSION", 1}}},
    {"apple_groups_with_labels",
     "BEGIN:VCARD\r\n"
     "VERSION:3.0\r\n"
     "PRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
     "N:Appleseed;Johnny;;;\r\n"
     "FN:Johnny Appleseed\r\n"
     "item1.EMAIL;type=INTERNET;type=pref:johnny@example.com\r\n"
     "item1.X-ABLabel:_$!<Other>!$_\r\n"
     "item2.TEL:+1 (408) 555-0100\r\n"
     "item2.X-ABLabel:Boat\r\n"
     "TEL;type=CELL;type=VOICE;type=pref:(408) 555-0101\r\n"
     "item3.URL;type=pref:https\\://example.com/johnny\r\n"
     "item3.X-ABLabel:_$!<HomePage>!$_\r\n"
     "X-ABUID:5AD380FD-B2DE-4261-BA99-DE1D1DB52FBE\\:ABPerson\r\n"
     "END:VCARD\r\n",
     {"Johnny Appleseed\n"
      "E-mail (other): johnny@example.com\n"
      "Phone (Boat): +1 (408) 555-0100\n"
      "Phone (cell): (408) 555-0101\n"
      "Web (homepage): https://example.com/johnny"},
     {},
     {{"VERSION", 1}, {"PRODID", 1}, {"X-ABUID", 1}}},
    {"binary_photo_and_data_uri_logo_left_out",
     "BEGIN:VCARD\r\n"
     "VERSION:3.0\r\n"
     "FN:Photo Person\r\n"
     "PHOTO;ENCODING=b;TYPE=JPEG:"
     "MIICajCCAdOgAwIBAgICBEUwDQYJKoZIhvcNAQEEBQAwdzELMAkGA1UEBhMCVVMx\r\n"
     " dHNjYXBlIENvbW11bmljYXRpb25zIENvcnBvcmF0aW9uMRwwGgYDVQQLExNJbmZvcm1hdGlvbiBT\r\n"
     "LOGO;VALUE=uri:data:image/png;base64,iVBORw0KGgo=\r\n"
     "TEL;TYPE=HOME:555-0199 ext. 12\r\n"
     "UID:urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6\r\n"
     "REV:1995-10-31T22:27:10Z\r\n"
     "END:VCARD\r\n",
     {"Photo Person\nPhone (home): 555-0199 ext. 12"},
     {},
     {{"VERSION", 1}, {"PHOTO", 1}, {"LOGO", 1}, {"UID", 1}, {"REV", 1}}},
    {"v21_base64_photo_on_lines_not_indented",
     "BEGIN:VCARD\r\n"
     "VERSION:2.1\r\n"
     "N:Old;Phone\r\n"
     "PHOTO;ENCODING=BASE64;TYPE=GIF:R0lGODdhfgA4AOYAAAAAAK+vr62trVIxa6WlpZ+f\r\n"
     "nZycnJOTk4uLi4KCgnl5eXNzc2pqamZmZmJiYl1dXVlZWVRUVE9PT0pKSkVFRUFBQTw8PDg4ODMz\r\n"
     "\r\n"
     "TEL;HOME:+1 555 0123 456\r\n"
     "END:VCARD\r\n",
     {"Phone Old\nPhone (home): +1 555 0123 456"},
     {},
     {{"VERSION", 1}, {"PHOTO", 1}}},
    {"bom_lower_case_escapes_pipe_and_two_cards_with_blank_lines",
     "\xEF\xBB\xBF\r\n"
     "begin:vcard\r\n"
     "version:3.0\r\n"
     "fn:Ann O'Neil\r\n"
     "n:O'Neil;Ann;;;\r\n"
     "org:Smith\\, Jones & Co.;Research\r\n"
     "title:Chief\\; Scientist\r\n"
     "note:Line one\\nLine two\\NLine three\\\\with backslash\\, and comma\r\n"
     "tel;type=work,voice:(905) 555-1234\r\n"
     "x-custom-thing:Likes tea | coffee\r\n"
     "end:vcard\r\n"
     "\r\n"
     "\r\n"
     "BEGIN:VCARD\r\n"
     "VERSION:3.0\r\n"
     "N:Public;John;Quinlan;Mr.;Esq.\r\n"
     "EMAIL:jqpublic@xyz.example.com\r\n"
     "END:VCARD\r\n",
     {"Ann O'Neil\n"
      "Smith, Jones & Co., Research\n"
      "Chief; Scientist\n"
      "Note: Line one\n"
      "Line two\n"
      "Line three\\with backslash, and comma\n"
      "Phone (work): (905) 555-1234\n"
      "Custom thing: Likes tea \xC2\xA6 coffee",
      "Mr. John Quinlan Public, Esq.\nE-mail: jqpublic@xyz.example.com"},
     {},
     {{"VERSION", 2}}},
    {"name_from_organisation_and_from_e_mail",
     "BEGIN:VCARD\nVERSION:3.0\nORG:Acme Widgets\nTEL:555 0100 200\nEND:VCARD\n"
     "BEGIN:VCARD\nVERSION:3.0\nEMAIL:only@example.net\nEND:VCARD\n",
     {"Acme Widgets\nPhone: 555 0100 200", "only@example.net\nE-mail: only@example.net"},
     {},
     {{"VERSION", 2}}},
    {"windows_1252_without_charset",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Caf\xE9 \x80uro\r\nEND:VCARD\r\n",
     {"Caf\xC3\xA9 \xE2\x82\xACuro"},
     {},
     {{"VERSION", 1}}},
    {"unreadable_cards_are_named_by_their_first_line",
     "BEGIN:VCARD\nVERSION:3.0\nFN:Lost\n"                     // lines 1-3: no END
     "BEGIN:VCARD\nFN:Kept\nEND:VCARD\n"                       // lines 4-6
     "BEGIN:VCARD\nFN:Broken\n\x01\x02 no colon\nEND:VCARD\n"  // lines 7-10
     "stray words\n"                                           // line 11
     "BEGIN:VCARD\nPHOTO;ENCODING=b:AAAA\nEND:VCARD\n"         // lines 12-14: nothing to keep
     "BEGIN:VCARD\nFN:Cut off\n",                              // lines 15-16
     {"Kept"},
     {1, 7, 11, 12, 15},
     {{"PHOTO", 1}}},
};

class VcardFixtures : public ::testing::TestWithParam<Case> {};

TEST_P(VcardFixtures, GiveTheseFriends) {
    interchange_testing::expectGives(GetParam(), interchange::Format::vcard);
}

INSTANTIATE_TEST_SUITE_P(Standards, VcardFixtures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VcardCounts, PipesAndOtherCharsetsAreCounted) {
    const auto read = readBytes(
        "BEGIN:VCARD\nVERSION:3.0\nFN:a|b\nNOTE:c|d\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nFN:x\nNOTE:\xE9t\xE9\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nFN;CHARSET=KOI8-R:\xF0\xD5\xDB\xCB\xC9\xCE\nEND:VCARD\n");
    ASSERT_EQ(read.friends.size(), 3U);
    EXPECT_EQ(read.counts.pipesReplaced, 1U);
    EXPECT_EQ(read.counts.notUtf8, 1U);
    EXPECT_EQ(read.friends[2], "\xD0\x9F\xD1\x83\xD1\x88\xD0\xBA\xD0\xB8\xD0\xBD");  // Пушкин
}

TEST(VcardStrict, StopsAtTheFirstUnreadableCard) {
    const auto read =
        readBytes("BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nFN:B\nBEGIN:VCARD\nFN:C\nEND:VCARD\n",
                  /*stopAtProblem=*/true);
    EXPECT_FALSE(read.result.ok);
    EXPECT_FALSE(read.result.error.empty());
    EXPECT_EQ(read.friends, std::vector<std::string>{"A"});
    ASSERT_EQ(read.problems.size(), 1U);
    EXPECT_EQ(read.problems[0].line, 4U);
}

}  // namespace
