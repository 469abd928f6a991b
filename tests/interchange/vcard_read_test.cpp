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

// Each entry gives the name, the file, the friend texts, the lines of the problems and the
// properties left out. The name becomes the test's name, so it must be unique and made of letters,
// digits and underscores. Labels drop types that tell a person nothing: TYPE=VOICE,MSG,WORK gives
// "Phone (msg, work)" and TYPE=INTERNET,PREF gives plain "E-mail". Properties keep the file's
// order in the text, apart from the name, organisation, title, address and dates where a fixture
// shows them higher up. A literal is split after "\x9F" because a following 'e' would be read as
// part of the escape.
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
     {}},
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
     {}},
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
      "Birthday: --02-03\n"
      "Anniversary: 2009-08-08 14:30 -05:00\n"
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
     {}},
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
     {}},
    {"folding_inside_a_utf8_character_lf_line_ends",
     "BEGIN:VCARD\nVERSION:3.0\nFN:Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m\n"
     "NOTE:\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\n"
     "\t\xBD\xCE\xB9\xCE\xBA\xCE\xAC\nEND:VCARD\n",
     {"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m\n"
      "Note: \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"},
     {},
     {}},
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
     {{"X-ABUID", 1}}},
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
     {{"PHOTO", 1}, {"LOGO", 1}}},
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
     {{"PHOTO", 1}}},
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
     {}},
    {"name_from_organisation_and_from_e_mail",
     "BEGIN:VCARD\nVERSION:3.0\nORG:Acme Widgets\nTEL:555 0100 200\nEND:VCARD\n"
     "BEGIN:VCARD\nVERSION:3.0\nEMAIL:only@example.net\nEND:VCARD\n",
     {"Acme Widgets\nPhone: 555 0100 200", "only@example.net\nE-mail: only@example.net"},
     {},
     {}},
    {"windows_1252_without_charset",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Caf\xE9 \x80uro\r\nEND:VCARD\r\n",
     {"Caf\xC3\xA9 \xE2\x82\xACuro"},
     {},
     {}},
    // The value that names the friend is not repeated below the name, "mailto:" is no part of
    // a name, and base64 data never names anyone.
    {"the_name_is_shown_once",
     "BEGIN:VCARD\r\nFN:\r\nFN:Bob Stone\r\nTEL:555 0100 200\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nORG:;\r\nORG:Acme Widgets\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nEMAIL:mailto:ann@example.org\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nFN;ENCODING=b:QW5u\r\nFN:Ann\r\nFN:Annie\r\nEND:VCARD\r\n",
     {"Bob Stone\nPhone: 555 0100 200", "Acme Widgets", "ann@example.org\nE-mail: ann@example.org",
      "Ann\nName: Annie"},
     {},
     {{"FN", 1}}},
    // What other programs add: Outlook's card design and default address left out, their
    // dates as YYYY-MM-DD, the names of their people and messaging as a person names them.
    {"outlook_2_1_with_its_business_card_design",
     "BEGIN:VCARD\r\n"
     "VERSION:2.1\r\n"
     "N;LANGUAGE=en-us:Hopper;Grace\r\n"
     "FN:Grace Hopper\r\n"
     "ORG:US Navy;Computing\r\n"
     "TEL;WORK;VOICE:(703) 555-0100\r\n"
     "ADR;WORK;PREF:;;1 Navy Way;Arlington;VA;22202;United States of America\r\n"
     "X-MS-OL-DEFAULT-POSTAL-ADDRESS:2\r\n"
     "EMAIL;PREF;INTERNET:grace@navy.example\r\n"
     "X-MS-IMADDRESS:grace@im.example\r\n"
     "X-MS-MANAGER;N:Chester Nimitz\r\n"
     "X-MS-SPOUSE;N:Vincent Hopper\r\n"
     "BDAY:19061209\r\n"
     "X-MS-ANNIVERSARY:19300615\r\n"
     "X-MS-OL-DESIGN;CHARSET=utf-8:<card xmlns=\"http://schemas.microsoft.com/office/outlook/12/"
     "electronicbusinesscards\" ver=\"1.0\" layout=\"left\" bgcolor=\"ffffff\"><img xmlns=\"\" "
     "align=\"fit\" area=\"16\" use=\"cardpicture\"/></card>\r\n"
     "REV:20240101T120000Z\r\n"
     "END:VCARD\r\n",
     {"Grace Hopper\n"
      "US Navy, Computing\n"
      "Address (work):\n"
      "1 Navy Way\n"
      "Arlington, VA 22202\n"
      "United States of America\n"
      "Phone (work): (703) 555-0100\n"
      "E-mail: grace@navy.example\n"
      "IM: grace@im.example\n"
      "Manager: Chester Nimitz\n"
      "Spouse: Vincent Hopper\n"
      "Birthday: 1906-12-09\n"
      "Anniversary: 1930-06-15"},
     {},
     {{"X-MS-OL-DEFAULT-POSTAL-ADDRESS", 1}, {"X-MS-OL-DESIGN", 1}}},
    {"evolution_3_0",
     "BEGIN:VCARD\r\n"
     "VERSION:3.0\r\n"
     "FN:Ann Smith\r\n"
     "N:Smith;Ann;;;\r\n"
     "X-EVOLUTION-FILE-AS:Smith\\, Ann\r\n"
     "EMAIL;TYPE=HOME;X-EVOLUTION-UI-SLOT=1:ann@example.org\r\n"
     "X-EVOLUTION-SPOUSE:Bob Smith\r\n"
     "X-EVOLUTION-MANAGER:Carol Jones\r\n"
     "X-EVOLUTION-ASSISTANT:Dave Brown\r\n"
     "X-EVOLUTION-ANNIVERSARY:2004-05-20\r\n"
     "BDAY:--1102\r\n"
     "X-JABBER;TYPE=HOME;X-EVOLUTION-UI-SLOT=1:ann@jabber.example\r\n"
     "X-EVOLUTION-BLOG-URL:https://ann.example/blog\r\n"
     "UID:pas-id-5A1B2C3D00000001\r\n"
     "END:VCARD\r\n",
     {"Ann Smith\n"
      "E-mail (home): ann@example.org\n"
      "Spouse: Bob Smith\n"
      "Manager: Carol Jones\n"
      "Assistant: Dave Brown\n"
      "Anniversary: 2004-05-20\n"
      "Birthday: --11-02\n"
      "IM (Jabber, home): ann@jabber.example\n"
      "Blog: https://ann.example/blog"},
     {},
     {{"X-EVOLUTION-FILE-AS", 1}}},
    {"kaddressbook_custom_fields",
     "BEGIN:VCARD\n"
     "VERSION:3.0\n"
     "FN:Tom Baker\n"
     "X-KADDRESSBOOK-X-Anniversary:19801213\n"
     "X-KADDRESSBOOK-X-SpousesName:Lalla Ward\n"
     "X-KADDRESSBOOK-X-AssistantsName:K9\n"
     "X-KADDRESSBOOK-X-Office:TARDIS\n"
     "X-KADDRESSBOOK-X-Profession:Actor\n"
     "X-KADDRESSBOOK-X-IMAddress:tom@im.example\n"
     "X-KADDRESSBOOK-X-Favourite-Thing:Scarves\n"
     "END:VCARD\n",
     {"Tom Baker\n"
      "Anniversary: 1980-12-13\n"
      "Spouse: Lalla Ward\n"
      "Assistant: K9\n"
      "Office: TARDIS\n"
      "Profession: Actor\n"
      "IM: tom@im.example\n"
      "Favourite thing: Scarves"},
     {},
     {}},
    {"unreadable_cards_are_named_by_their_first_or_faulty_line",
     "BEGIN:VCARD\nVERSION:3.0\nFN:Lost\n"                     // lines 1-3: no END
     "BEGIN:VCARD\nFN:Kept\nEND:VCARD\n"                       // lines 4-6
     "BEGIN:VCARD\nFN:Broken\n\x01\x02 no colon\nEND:VCARD\n"  // lines 7-10, 9 no property
     "stray words\n"                                           // line 11
     "BEGIN:VCARD\nPHOTO;ENCODING=b:AAAA\nEND:VCARD\n"         // lines 12-14: nothing to keep
     "BEGIN:VCARD\nFN:Cut off\n",                              // lines 15-16
     {"Kept"},
     {1, 9, 11, 12, 15},
     {{"PHOTO", 1}}},
};

// Holds no state of its own; it turns each entry of kCases into a separate test, so one failing
// fixture does not hide the others.
class VcardFixtures : public ::testing::TestWithParam<Case> {};

TEST_P(VcardFixtures, GiveTheseFriends) {
    // Fixtures with unreadable cards also have to end with an ok result: the problem callback asks
    // to go on, so a bad card costs only itself. The number of unreadable cards must equal the
    // number of lines listed, which means one problem for each such card.
    interchange_testing::expectGives(GetParam(), interchange::Format::vcard);
}

// The name alone identifies a failing fixture, and PrintTo() keeps the whole input out of the
// messages.
INSTANTIATE_TEST_SUITE_P(Standards, VcardFixtures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One property each, between "FN:Ann" and the card's end: the line it gives under "Ann" (none
// when it is left out) and what is counted as left out.
struct PropertyCase {
    // Put into the card as it stands, without a line end of its own because the test adds one. It
    // may hold more than one line: "item1.X-ABDATE:..." and "item1.X-ABLabel:..." are joined by
    // CRLF, since the label only has a meaning beside the property of the same group.
    const char* property;
    // The text below the name without a newline before it; a null pointer means that the friend's
    // text must be just "Ann".
    const char* line;
    // The key in the counts, which is in upper case whatever the card writes: X-ABShowAs is
    // counted as X-ABSHOWAS. It can be set together with `line`, as for
    // CATEGORIES:myContacts,starred, where one category is dropped and the other shown.
    const char* leftOut;
};

// Near misses stand beside the dates that are converted. 20000229 is a leap day, but 1900 is no
// leap year, so 19000229 stays as written; so do month 13, seven digits and hour 25, where the
// date part is not converted either. 10.03.1922 reads day first, while 03/10/1922 could be March
// or October and is kept. Year 1604 is dropped because X-APPLE-OMIT-YEAR names that same year.
// NOTE:19220310 shows that digits alone do not make a date: the property decides.
const PropertyCase kPersonCases[] = {
    // Dates: YYYY-MM-DD, or --MM-DD without a year; what is not a date stays as written.
    {"BDAY:19220310", "Birthday: 1922-03-10", nullptr},
    {"BDAY:1922-03-10", "Birthday: 1922-03-10", nullptr},
    {"BDAY:--0310", "Birthday: --03-10", nullptr},
    {"BDAY:--03-10", "Birthday: --03-10", nullptr},
    {"BDAY:19220310T000000Z", "Birthday: 1922-03-10", nullptr},
    {"BDAY:1922-03-10T00:00:00", "Birthday: 1922-03-10", nullptr},
    {"BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-10", "Birthday: --03-10", nullptr},
    {"BDAY:20000229", "Birthday: 2000-02-29", nullptr},
    {"BDAY:--0229", "Birthday: --02-29", nullptr},
    {"BDAY:19000229", "Birthday: 19000229", nullptr},
    {"BDAY:19221310", "Birthday: 19221310", nullptr},
    {"BDAY:1922031", "Birthday: 1922031", nullptr},
    {"BDAY;VALUE=text:circa 1800", "Birthday: circa 1800", nullptr},
    // A time of day after a date: midnight left out, any other written as a person would.
    {"BDAY:19220310T000000-0500", "Birthday: 1922-03-10", nullptr},
    {"ANNIVERSARY:20090808T1430-0500", "Anniversary: 2009-08-08 14:30 -05:00", nullptr},
    {"ANNIVERSARY:2009-08-08T14+05:30", "Anniversary: 2009-08-08 14:00 +05:30", nullptr},
    {"X-ABDATE:1995-10-31T22:27:10Z", "Date: 1995-10-31 22:27:10 UTC", nullptr},
    {"ANNIVERSARY:20090808T2530", "Anniversary: 20090808T2530", nullptr},
    {"ANNIVERSARY:20090808T1430-05:3x", "Anniversary: 20090808T1430-05:3x", nullptr},
    {"X-ANNIVERSARY:20040520", "Anniversary: 2004-05-20", nullptr},
    {"X-EVOLUTION-ANNIVERSARY:2004-05-20", "Anniversary: 2004-05-20", nullptr},
    {"X-KADDRESSBOOK-X-Anniversary:2004-05-20", "Anniversary: 2004-05-20", nullptr},
    {"X-MS-ANNIVERSARY:20040520", "Anniversary: 2004-05-20", nullptr},
    {"item1.X-ABDATE:20000101\r\nitem1.X-ABLabel:_$!<Anniversary>!$_", "Anniversary: 2000-01-01",
     nullptr},
    {"item1.X-ABDATE:2001-05-30\r\nitem1.X-ABLabel:Graduation", "Date (Graduation): 2001-05-30",
     nullptr},
    {"RELATED;TYPE=spouse;VALUE=text:Bob", "Spouse: Bob", nullptr},
    {"item1.X-ABRELATEDNAMES:Carol\r\nitem1.X-ABLabel:_$!<Manager>!$_", "Manager: Carol", nullptr},
    {"item1.X-ABRELATEDNAMES:Tim\r\nitem1.X-ABLabel:_$!<Friend>!$_", "Related (friend): Tim",
     nullptr},
    // Dates as people type them, when they read one way only.
    {"BDAY:10.03.1922", "Birthday: 1922-03-10", nullptr},
    {"BDAY:March 10, 1922", "Birthday: 1922-03-10", nullptr},
    {"BDAY:10 Mar", "Birthday: --03-10", nullptr},
    {"BDAY:03/10/1922", "Birthday: 03/10/1922", nullptr},
    {"BDAY:1922-03-10T14:30:00", "Birthday: 1922-03-10 14:30", nullptr},
    {"X-ANNIVERSARY:15.06.1930", "Anniversary: 1930-06-15", nullptr},
    {"NOTE:19220310", "Note: 19220310", nullptr},
    // Categories as a list a person writes, without the group Google files everyone in.
    {"CATEGORIES:Friends,Chess club", "Categories: Friends, Chess club", nullptr},
    {"CATEGORIES:myContacts,starred", "Categories: starred", "CATEGORIES"},
    {"CATEGORIES:myContacts", nullptr, "CATEGORIES"},
    // How another program draws or files the card: left out, counted.
    {"X-MS-OL-DEFAULT-POSTAL-ADDRESS:2", nullptr, "X-MS-OL-DEFAULT-POSTAL-ADDRESS"},
    {"X-MS-OL-DESIGN;CHARSET=utf-8:<card xmlns=\"x\" layout=\"left\"></card>", nullptr,
     "X-MS-OL-DESIGN"},
    {"X-MS-OL-FUTURE-LAYOUT:3", nullptr, "X-MS-OL-FUTURE-LAYOUT"},
    {"X-MS-CARDPICTURE;TYPE=JPEG;ENCODING=BASE64:/9j/4AAQSkZJRg==", nullptr, "X-MS-CARDPICTURE"},
    {"X-EVOLUTION-LIST:FALSE", nullptr, "X-EVOLUTION-LIST"},
    {"X-EVOLUTION-FILE-AS:Smith\\, Ann", nullptr, "X-EVOLUTION-FILE-AS"},
    {"X-ABShowAs:COMPANY", nullptr, "X-ABSHOWAS"},
    {"X-MOZILLA-HTML:FALSE", nullptr, "X-MOZILLA-HTML"},
    // People and messaging by the names a person gives them.
    {"X-EVOLUTION-SPOUSE:Bob", "Spouse: Bob", nullptr},
    {"X-KADDRESSBOOK-X-SpousesName:Bob", "Spouse: Bob", nullptr},
    {"X-MS-SPOUSE;N:Bob", "Spouse: Bob", nullptr},
    {"X-MS-MANAGER;N:Carol", "Manager: Carol", nullptr},
    {"X-EVOLUTION-MANAGER:Carol", "Manager: Carol", nullptr},
    {"X-KADDRESSBOOK-X-ManagersName:Carol", "Manager: Carol", nullptr},
    {"X-ASSISTANT:Dave", "Assistant: Dave", nullptr},
    {"X-MS-ASSISTANT;N:Dave", "Assistant: Dave", nullptr},
    {"X-AIM:ann.smith", "IM (AIM): ann.smith", nullptr},
    {"X-AIM;TYPE=HOME:ann.smith", "IM (AIM, home): ann.smith", nullptr},
    {"X-JABBER:ann@jabber.example", "IM (Jabber): ann@jabber.example", nullptr},
    {"X-ICQ:12345678", "IM (ICQ): 12345678", nullptr},
    {"X-SKYPE-USERNAME:ann.s", "IM (Skype): ann.s", nullptr},
    {"IMPP;TYPE=work:xmpp:ann@example.com", "IM (Jabber, work): ann@example.com", nullptr},
    {"IMPP;X-SERVICE-TYPE=Skype;type=HOME;type=pref:skype:ann.s", "IM (Skype, home): ann.s",
     nullptr},
    {"IMPP;X-SERVICE-TYPE=Facebook:xmpp:ann.s@chat.facebook.com",
     "IM (Facebook): ann.s@chat.facebook.com", nullptr},
    {"IMPP:sip:ann@voip.example", "IM (SIP): ann@voip.example", nullptr},
    {"IMPP:https://chat.example/ann", "IM: https://chat.example/ann", nullptr},
    {"X-MS-IMADDRESS:ann@example.com", "IM: ann@example.com", nullptr},
    {"X-EVOLUTION-BLOG-URL:https://blog.example", "Blog: https://blog.example", nullptr},
    {"X-EVOLUTION-FAVOURITE-COLOUR:green", "Favourite colour: green", nullptr},
    {"X-PHONETIC-FIRST-NAME:an", "Phonetic first name: an", nullptr},
    {"X-CUSTOM1;VALUE=TEXT:Chess", "Custom 1: Chess", nullptr},
    {"X-MS-FavouriteFood:tea", "Favourite food: tea", nullptr},
    {"X-KADDRESSBOOK-X-Shoe_Size:9", "Shoe size: 9", nullptr},
};

TEST(VcardAsAPersonWrites, EachProperty) {
    for (const PropertyCase& c : kPersonCases) {
        // All entries share one test, so the trace is what tells which property a failure belongs
        // to.
        SCOPED_TRACE(c.property);
        const auto read =
            readBytes(std::string("BEGIN:VCARD\r\nFN:Ann\r\n") + c.property + "\r\nEND:VCARD\r\n");
        // Needed before friends[0] is read. Being an ASSERT it ends the whole test, so the entries
        // after a card that gives no friend are not tried.
        ASSERT_EQ(read.friends.size(), 1U);
        EXPECT_EQ(read.friends[0], c.line == nullptr ? "Ann" : std::string("Ann\n") + c.line);
        // The complete map is compared, so a property that is dropped without being expected fails
        // as well. The count is 1 for a property from which only a part was left out.
        std::map<std::string, std::uint64_t> leftOut;
        if (c.leftOut != nullptr) {
            leftOut[c.leftOut] = 1;
        }
        EXPECT_EQ(read.counts.leftOut, leftOut);
    }
}

// The card's own UID goes beside its text, decoded as any value; the text never shows it.
TEST(VcardUid, IsHandedOverBesideTheText) {
    struct UidCase {
        const char* name;
        // Each line has to end in CRLF, because END:VCARD is appended directly behind it.
        std::string card;  // the lines between BEGIN:VCARD and END:VCARD
        const char* uid;
    };
    // The value passes through the same steps as any other: blanks around it are trimmed, "\\,"
    // becomes a comma, =C3=A9 becomes the two bytes of one character, and a fold disappears
    // together with its single blank, giving "0123456789abcdef". The group prefix and the case of
    // the property name do not matter. Of two UIDs the first is kept. A missing UID and an empty
    // one both give "", so a receiver cannot tell them apart.
    const UidCase cases[] = {
        {"uri_of_4_0", "VERSION:4.0\r\nUID:urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6\r\n",
         "urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6"},
        {"with_a_parameter_and_blanks", "UID;VALUE=text:  abc-123 \r\n", "abc-123"},
        {"escaped_text", "UID:a\\,b\\;c\r\n", "a,b;c"},
        {"quoted_printable_of_2_1", "UID;ENCODING=QUOTED-PRINTABLE:caf=C3=A9-1\r\n",
         "caf\xC3\xA9-1"},
        {"folded", "UID:0123456789\r\n abcdef\r\n", "0123456789abcdef"},
        {"lower_case_in_a_group", "item1.uid:g-7\r\n", "g-7"},
        {"the_first_of_two", "UID:first\r\nUID:second\r\n", "first"},
        {"none", "VERSION:3.0\r\n", ""},
        {"empty", "UID:\r\n", ""},
    };
    for (const UidCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readBytes("BEGIN:VCARD\r\nFN:Ann\r\n" + c.card + "END:VCARD\r\n");
        // An exact match shows that no UID line got into the text. It must hold before the UIDs
        // are compared, as they are kept one beside each friend.
        ASSERT_EQ(read.friends, std::vector<std::string>{"Ann"});
        EXPECT_EQ(read.uids, std::vector<std::string>{c.uid});
    }
    // Left out of the text, but kept: not counted as left out, nor are the version, the product
    // and the time the card was written; Quorvelin's own card gives its UID too; a CSV row has
    // none.
    EXPECT_TRUE(readBytes("BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Phone//EN\r\nFN:Ann\r\n"
                          "UID:1\r\nREV:2024-03-01T12:00:00Z\r\nEND:VCARD\r\n")
                    .counts.leftOut.empty());
    // For a card with Quorvelin's own product id the note is the friend's entire text: the result
    // is neither headed by FN a second time nor labelled "Note:". The line "UID: own-1" inside the
    // note is ordinary text and stays, while the UID handed over comes from the property.
    const auto own = readBytes(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Quorvelin//Quorvelin 1.0//EN\r\n"
        "UID:own-1\r\nFN:Ann\r\nNOTE:Ann\\nUID: own-1\r\nEND:VCARD\r\n");
    EXPECT_EQ(own.friends, std::vector<std::string>{"Ann\nUID: own-1"});
    EXPECT_EQ(own.uids, std::vector<std::string>{"own-1"});
    // Even a column called UID is not taken as one; the entry is there but empty, so that `uids`
    // stays in step with `friends`.
    EXPECT_EQ(readBytes("Name,UID\nAnn,x-1\n").uids, std::vector<std::string>{""});
}

// The reader keeps a card's lines in its input buffer while it reads the card, and starts the
// card again when the buffer has to move or grow (every 64 KiB, and for a card longer than
// that). Cards on every side of those places give what each gives alone.
TEST(VcardInput, CardsAcrossTheReadBufferGiveWhatEachGivesAlone) {
    // The lines of a card, each followed by `end`.
    const auto card = [](std::initializer_list<std::string> lines, const char* end) {
        std::string text;
        // The lines are physical ones: a folded value is given as several entries that begin with
        // a blank, and an empty entry makes a blank line.
        for (const std::string& line : lines) {
            text += line + end;
        }
        return text;
    };
    // Each kind leaves the reader in a different state when the buffer moves: between plain
    // properties, inside a fold, after a quoted-printable soft break, within base64 lines that are
    // not indented and end at a blank line, and between a property and the label of its group that
    // follows. The last two are unreadable. "Broken" has a line that is no property, and "No end"
    // is found out only when the next card begins or the file ends, so its start has to be
    // remembered until then.
    const std::vector<std::string> kinds = {
        card({"BEGIN:VCARD", "VERSION:3.0", "FN:Ann Smith", "UID:ann-1", "TEL;TYPE=CELL:555 0100",
              "ADR;TYPE=HOME:;;1 Main St;Springfield;;12345;USA", "END:VCARD"},
             "\r\n"),
        card({"BEGIN:VCARD", "VERSION:3.0", "FN:Folded", " Name", "NOTE:a long note that goes on",
              "  over three", " lines", "END:VCARD"},
             "\n"),
        card({"BEGIN:VCARD", "VERSION:2.1", "N;CHARSET=ISO-8859-1:M\xFCller;J\xFCrgen",
              "NOTE;ENCODING=QUOTED-PRINTABLE:soft=", " break =3D here", "END:VCARD"},
             "\r\n"),
        card({"BEGIN:VCARD", "VERSION:2.1", "FN:Old Photo", "PHOTO;ENCODING=BASE64;TYPE=GIF:R0lGOD",
              "dhfgA4AOYAAAAAAK+vr62trVIxa6WlpZ+f", "", "TEL;HOME:+1 555 0123", "END:VCARD"},
             "\r\n"),
        card({"BEGIN:VCARD", "VERSION:3.0", "N:Appleseed;Johnny;;;", "item1.TEL:+1 408 555 0100",
              "item1.X-ABLabel:_$!<Mobile>!$_", "END:VCARD"},
             "\r\n"),
        card({"BEGIN:VCARD", "FN:Broken", "this line is no property", "END:VCARD"}, "\n"),
        card({"BEGIN:VCARD", "FN:No end"}, "\n"),
    };
    // 64 KiB are 65,536 bytes, so even one of the two photo lines below does not fit.
    const std::string photo(100000, 'A');  // longer than the buffer at first
    // The second line is a fold of the first, which makes one property of over 200,000 bytes. The
    // e-mail behind it shows whether the reader finds its place again after dropping the photo.
    const std::string bigPhoto =
        card({"BEGIN:VCARD", "VERSION:3.0", "FN:Big Photo", "PHOTO;ENCODING=b;TYPE=JPEG:" + photo,
              " " + photo, "EMAIL:big@example.org", "END:VCARD"},
             "\r\n");
    std::vector<std::string> friends, uids;
    std::size_t problems = 0;
    std::string file;
    // 600,000 bytes are more than nine stretches of 64 KiB. The seven small kinds take about 700
    // bytes together, so card 1000 starts roughly 100,000 bytes in and the big card is certain to
    // be included, with many small ones after it.
    for (std::size_t i = 0; file.size() < 600000; ++i) {
        // In a changing order, and the big one once.
        const std::string& card = i == 1000 ? bigPhoto : kinds[(i * 5) % kinds.size()];
        // What is expected comes from the reader itself, one card at a time, so this test checks
        // that position makes no difference; the fixtures above check the texts. Steps of 5
        // through seven kinds reach all of them, in the order 0, 5, 3, 1, 6, 4, 2. `card` hides
        // the lambda of that name inside the loop.
        const auto alone = readBytes(card);
        friends.insert(friends.end(), alone.friends.begin(), alone.friends.end());
        uids.insert(uids.end(), alone.uids.begin(), alone.uids.end());
        problems += alone.problems.size();
        file += card;
    }
    // Each shift puts a line of blanks in front, moving every card by that number of bytes plus
    // one, so the edges of the buffer fall at other places within the cards.
    for (const std::size_t shift : {0, 1, 2, 7, 100, 4095, 30001}) {
        SCOPED_TRACE(shift);
        // With a shift of 0 the line is empty. In either case it must be passed over without a
        // problem, or the numbers below would differ.
        const std::string input = std::string(shift, ' ') + "\n" + file;
        const auto read = readBytes(input);
        EXPECT_EQ(read.friends, friends);
        EXPECT_EQ(read.uids, uids);
        // Compared by number only, as the lines differ from those of a card read alone; where each
        // problem points is checked below.
        ASSERT_EQ(read.problems.size(), problems);
        // Each problem names the line where its card starts, or its line that is no property.
        std::vector<std::size_t> lineStarts = {0};
        // Afterwards lineStarts[n - 1] is the offset of line n. The newline at the end of the file
        // adds one more entry, equal to the input's size.
        for (std::size_t at = input.find('\n'); at != std::string::npos;
             at = input.find('\n', at + 1)) {
            lineStarts.push_back(at + 1);
        }
        for (const auto& p : read.problems) {
            // Guards the index below. A line number of 0 fails here too, because the subtraction
            // wraps round to the largest value.
            ASSERT_LT(p.line - 1, lineStarts.size());
            // 11 and 24 are the lengths of the two texts, so only the beginning of the line is
            // compared and its line end does not matter.
            EXPECT_TRUE(input.compare(lineStarts[p.line - 1], 11, "BEGIN:VCARD") == 0 ||
                        input.compare(lineStarts[p.line - 1], 24, "this line is no property") == 0)
                << p.line;
        }
    }
}

TEST(VcardCounts, PipesAndOtherCharsetsAreCounted) {
    const auto read = readBytes(
        "BEGIN:VCARD\nVERSION:3.0\nFN:a|b\nNOTE:c|d\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nFN:x\nNOTE:\xE9t\xE9\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nFN;CHARSET=KOI8-R:\xF0\xD5\xDB\xCB\xC9\xCE\nEND:VCARD\n");
    ASSERT_EQ(read.friends.size(), 3U);
    // The first card has two pipes, one in the name and one in the note, but counts once: friends
    // are counted, not characters.
    EXPECT_EQ(read.counts.pipesReplaced, 1U);
    // This is the card with the two 0xE9 bytes and no charset. The KOI8-R card is not UTF-8
    // either, but it says how to read its bytes, so it is converted without being counted.
    EXPECT_EQ(read.counts.notUtf8, 1U);
    EXPECT_EQ(read.friends[2], "\xD0\x9F\xD1\x83\xD1\x88\xD0\xBA\xD0\xB8\xD0\xBD");  // Пушкин
}

// A problem names the line of the file, folded lines counted: the faulty line, with the line
// where its card starts, or the card's first line.
TEST(VcardProblems, NameTheLinesOfTheFile) {
    const auto read = readBytes(
        "BEGIN:VCARD\r\nFN:A\r\nNOTE:a note\r\n  folded\r\nno property\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:B\r\n");
    ASSERT_EQ(read.problems.size(), 2U);
    EXPECT_EQ(read.problems[0].line, 5U);
    // The line number points at the faulty line, so the reason has to add where the card starts.
    EXPECT_EQ(read.problems[0].reason, "not a vCard property (in the card from line 1)");
    // The missing end shows only once the input is used up, yet the problem names the line with
    // BEGIN:VCARD, where a person would look for the card.
    EXPECT_EQ(read.problems[1].line, 7U);
    EXPECT_EQ(read.problems[1].reason, "the card has no END:VCARD");
}

TEST(VcardStrict, StopsAtTheFirstUnreadableCard) {
    const auto read =
        readBytes("BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nFN:B\nBEGIN:VCARD\nFN:C\nEND:VCARD\n",
                  /*stopAtProblem=*/true);
    // Being stopped by the callback counts as a failed read with an error of its own, unlike a
    // read that goes on past its problems and stays ok.
    EXPECT_FALSE(read.result.ok);
    EXPECT_FALSE(read.result.error.empty());
    // Friends handed out before the stop are not taken back, so a caller that wants all or nothing
    // has to hold them until the result is known.
    EXPECT_EQ(read.friends, std::vector<std::string>{"A"});
    // The helper records a problem before it answers, so the one that stopped the read is in the
    // list.
    ASSERT_EQ(read.problems.size(), 1U);
    EXPECT_EQ(read.problems[0].line, 4U);
}

}  // namespace
