// A friend's text read back into fields: names in their places, dates, and the lines that the
// import writes and that people type, as tables of cases.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "text/fields.h"
#include "text/names.h"

namespace {

using text::AddressFields;
using text::FriendFields;
using text::NameParts;
using text::parsePersonName;
using text::Typed;
using text::Types;

// ---- Names -----------------------------------------------------------------------------------

struct NameCase {
    // The input, then the five parts in the order in which the braces of a case fill them. An
    // empty part is checked too: it says that nothing may land there.
    std::string text;
    std::string prefix, given, middle, family, suffix;
};

// googletest finds this operator through the type of its argument and prints a failing case with
// it. The quotes show spaces at the ends, as in "  John  Michael   Doe ".
std::ostream& operator<<(std::ostream& os, const NameCase& c) {
    return os << '"' << c.text << '"';
}

// Holds no state; it ties the parameter type to the suite's name, which TEST_P and
// INSTANTIATE_TEST_SUITE_P must both use.
class PersonName : public ::testing::TestWithParam<NameCase> {};

// The expectations do not stop the test, so a word in the wrong place shows twice: in the part
// that misses it and in the part that got it.
TEST_P(PersonName, GoesIntoItsPlaces) {
    const NameCase& c = GetParam();
    const NameParts n = parsePersonName(c.text);
    EXPECT_EQ(n.prefix, c.prefix);
    EXPECT_EQ(n.given, c.given);
    EXPECT_EQ(n.middle, c.middle);
    EXPECT_EQ(n.family, c.family);
    EXPECT_EQ(n.suffix, c.suffix);
}

// A comma is read by what follows it: "Doe, John" is turned round, "Dr. Jane Smith, PhD" keeps its
// order and gains a suffix, and "Doe, John, Jr." does both. The number of words counts as well:
// "Madonna" alone is a given name, but "Mr. Smith" is {"Mr.", "", "", "Smith", ""}, the one word
// after a prefix being the family name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PersonName,
    ::testing::Values(
        // Given Middle Family, and the comma form.
        NameCase{"John Doe", "", "John", "", "Doe", ""},
        NameCase{"  John  Michael   Doe ", "", "John", "Michael", "Doe", ""},
        NameCase{"Doe, John", "", "John", "", "Doe", ""},
        NameCase{"Doe, John Michael", "", "John", "Michael", "Doe", ""},
        NameCase{"Madonna", "", "Madonna", "", "", ""},
        NameCase{"Jean-Luc Picard", "", "Jean-Luc", "", "Picard", ""},
        // Prefixes, with and without their dot; a word that is also a name needs its dot.
        NameCase{"Mr. John Doe Sr.", "Mr.", "John", "", "Doe", "Sr."},
        NameCase{"Mr. Smith", "Mr.", "", "", "Smith", ""},
        NameCase{"Prof. Dr. Hans M\xC3\xBCller", "Prof. Dr.", "Hans", "", "M\xC3\xBCller", ""},
        NameCase{"Dr Jane Smith", "Dr", "Jane", "", "Smith", ""},
        NameCase{"Gen Hoshino", "", "Gen", "", "Hoshino", ""},
        NameCase{"Gen. George Patton", "Gen.", "George", "", "Patton", ""},
        NameCase{"Doe, Mrs. Jane", "Mrs.", "Jane", "", "Doe", ""},
        // Suffixes: after a comma or not, several, and degrees only as written.
        NameCase{"Martin Luther King Jr.", "", "Martin", "Luther", "King", "Jr."},
        NameCase{"Henry Ford III", "", "Henry", "", "Ford", "III"},
        NameCase{"Dr. Jane Smith, PhD", "Dr.", "Jane", "", "Smith", "PhD"},
        NameCase{"John Doe, Jr., PhD", "", "John", "", "Doe", "Jr., PhD"},
        NameCase{"Simon Perreault, ing. jr, M.Sc.", "", "Simon", "", "Perreault", "ing. jr, M.Sc."},
        NameCase{"Yo-Yo Ma", "", "Yo-Yo", "", "Ma", ""},
        NameCase{"Anna Ma", "", "Anna", "", "Ma", ""},
        NameCase{"Doe, John, Jr.", "", "John", "", "Doe", "Jr."},
        // Particles belong to the family name; the first word stays the given name.
        NameCase{"Ludwig van Beethoven", "", "Ludwig", "", "van Beethoven", ""},
        NameCase{"van Beethoven, Ludwig", "", "Ludwig", "", "van Beethoven", ""},
        NameCase{"Vincent Willem van der Berg", "", "Vincent", "Willem", "van der Berg", ""},
        NameCase{"Jos\xC3\xA9 de la Cruz", "", "Jos\xC3\xA9", "", "de la Cruz", ""},
        NameCase{"Leonardo da Vinci", "", "Leonardo", "", "da Vinci", ""},
        NameCase{"Dick Van Dyke", "", "Dick", "", "Van Dyke", ""},
        NameCase{"Mohammed bin Salman", "", "Mohammed", "", "bin Salman", ""},
        NameCase{"Ahmad al-Rashid", "", "Ahmad", "", "al-Rashid", ""},
        NameCase{"Van Morrison", "", "Van", "", "Morrison", ""},
        // No person's name: whole into the family name.
        NameCase{"bob@example.com", "", "", "", "bob@example.com", ""},
        NameCase{"Room 101", "", "", "", "Room 101", ""},
        NameCase{"Acme Widgets Ltd.", "", "", "", "Acme Widgets Ltd.", ""},
        NameCase{"University of Manchester", "", "", "", "University of Manchester", ""},
        NameCase{"", "", "", "", "", ""}));

// ---- Whole texts -------------------------------------------------------------------------------

using text::typeCell;
using text::typeFax;
using text::typeHome;
using text::typeMsg;
using text::typeParcel;
using text::typePostal;
using text::typeVideo;
using text::typeVoice;
using text::typeWork;

// An e-mail address or number with its types, in a form that owns its text and that EXPECT_EQ can
// compare and print. Types are bits joined with |, and 0 means that none was found.
struct Value {
    std::string value;
    Types types;
    // Both parts count, so a right number under a wrong type fails as well. Comparing two vectors
    // of Value goes through this operator, element by element and in order.
    bool operator==(const Value& other) const {
        return value == other.value && types == other.types;
    }
};
// The types stand behind the value, so that a failed comparison tells a wrong type from a wrong
// value.
std::ostream& operator<<(std::ostream& os, const Value& v) {
    return os << v.value << " (" << v.types << ')';
}

// Copies what the parser found, in its order and with nothing dropped, so the tests check the
// order and repeated entries along with the values.
std::vector<Value> values(const std::vector<Typed>& typed) {
    std::vector<Value> out;
    out.reserve(typed.size());
    for (const Typed& t : typed) {
        out.push_back({std::string(t.value), t.types});
    }
    return out;
}

// A vector of views has no == with a vector of strings, so the views are copied into strings
// first. The braces reach the constructor that takes two iterators, which may build a string from
// a view; that conversion is explicit and would not happen by itself.
std::vector<std::string> strings(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

// An address as "types|po box|extended|street|locality|region|postal code|country|block".
std::string addressText(const AddressFields& a) {
    // The types come first, as the decimal value of their bits, so an address without a type
    // starts with "0|". The expected texts build the other prefixes with std::to_string from the
    // same constants and so do not depend on which bits those are.
    std::string s = std::to_string(a.types);
    // A bar goes before each of the eight parts, empty or not, so a part is known by its position:
    // "London||SW1Y 4JH" is a locality, no region and a postal code. The block comes last and
    // keeps its line breaks.
    for (const std::string_view part :
         {a.poBox, a.extended, a.street, a.locality, a.region, a.postalCode, a.country, a.block}) {
        s += '|';
        s.append(part);
    }
    return s;
}

// One string for each address, in the order found; an empty list stands for a text without
// addresses.
std::vector<std::string> addresses(const FriendFields& f) {
    std::vector<std::string> out;
    out.reserve(f.addresses.size());
    for (const AddressFields& a : f.addresses) {
        out.push_back(addressText(a));
    }
    return out;
}

// N's order: family;given;middle;prefix;suffix.
std::string nameText(const NameParts& n) {
    // An empty part still gets its semicolon: ";Bob;;;" is a given name alone, "Acme Widgets
    // Ltd.;;;;" a family name alone.
    std::string s(n.family);
    for (const std::string_view part : {n.given, n.middle, n.prefix, n.suffix}) {
        s += ';';
        s.append(part);
    }
    return s;
}

// The first line gives the name and the unlabelled line below it the organisation. "Address (work,
// postal, parcel):" has nothing after its colon, so the address is the lines below it, up to the
// next labelled line. The last line ends without a line feed and must be read all the same.
TEST(FriendFields, ReadsWhatImportWritesFromAVcard) {
    // RFC 2426's first example as the import lays it out.
    const std::string text =
        "Frank Dawson\n"
        "Lotus Development Corporation\n"
        "Address (work, postal, parcel):\n"
        "6544 Battleford Drive\n"
        "Raleigh, NC 27613-3502\n"
        "U.S.A.\n"
        "Phone (msg, work): +1-919-676-9515\n"
        "Phone (fax, work): +1-919-676-9564\n"
        "E-mail: Frank_Dawson@Lotus.com\n"
        "E-mail: fdawson@earthlink.net\n"
        "Web: http://home.earthlink.net/~fdawson";
    FriendFields f;
    f.parse(text);
    EXPECT_EQ(nameText(f.name), "Dawson;Frank;;;");
    EXPECT_EQ(f.organisation, "Lotus Development Corporation");
    EXPECT_EQ(f.title, "");
    // "Raleigh, NC 27613-3502" is split in three: the locality before the comma, then the region
    // and the postal code. The block repeats the three lines as written, without their label.
    EXPECT_EQ(addresses(f),
              std::vector<std::string>{std::to_string(typeWork | typePostal | typeParcel) +
                                       "|||6544 Battleford Drive|Raleigh|NC|27613-3502|U.S.A.|"
                                       "6544 Battleford Drive\nRaleigh, NC 27613-3502\nU.S.A."});
    // The words in a label's brackets become bits, so their order in the text does not matter to
    // the comparison. The list also shows that the postal code 27613-3502 was not taken for a
    // telephone number.
    EXPECT_EQ(values(f.phones), (std::vector<Value>{{"+1-919-676-9515", typeWork | typeMsg},
                                                    {"+1-919-676-9564", typeWork | typeFax}}));
    // "E-mail:" without brackets gives 0. A plain "Phone:" differs: in the typed cases below it
    // gives typeVoice.
    EXPECT_EQ(values(f.emails),
              (std::vector<Value>{{"Frank_Dawson@Lotus.com", 0}, {"fdawson@earthlink.net", 0}}));
    EXPECT_EQ(strings(f.urls), std::vector<std::string>{"http://home.earthlink.net/~fdawson"});
}

// "Viagenie" is still taken for the organisation although the labelled "Name:" line stands between
// it and the first line.
TEST(FriendFields, ReadsTheNameLineExtendedAddressAndTypesOfAVcard4) {
    const std::string text =
        "Simon Perreault\n"
        "Name: Simon Perreault, ing. jr, M.Sc.\n"
        "Viagenie\n"
        "Address (work):\n"
        "Suite D2-630\n"
        "2875 Laurier\n"
        "Quebec, QC G1V 2M2\n"
        "Canada\n"
        "Birthday: --0203\n"
        "Anniversary: 20090808T1430-0500\n"
        "Phone (work): +1-418-656-9254;ext=102\n"
        "Phone (work, cell, video, text): +1-418-262-6501\n"
        "E-mail (work): simon.perreault@viagenie.ca\n"
        "Key (work): http://www.viagenie.ca/simon.perreault/simon.asc\n"
        "Web (home): http://nomis80.org";
    FriendFields f;
    f.parse(text);
    // The suffix stands in the "Name:" line alone and keeps its inner comma; the first line by
    // itself would give "Perreault;Simon;;;".
    EXPECT_EQ(nameText(f.name), "Perreault;Simon;;;ing. jr, M.Sc.");
    EXPECT_EQ(f.organisation, "Viagenie");
    // "Suite D2-630" goes into the extended part and "2875 Laurier" into the street, though both
    // hold digits. The postal code "G1V 2M2" keeps its space.
    EXPECT_EQ(addresses(f),
              std::vector<std::string>{std::to_string(typeWork) +
                                       "||Suite D2-630|2875 Laurier|Quebec|QC|G1V 2M2|Canada|"
                                       "Suite D2-630\n2875 Laurier\nQuebec, QC G1V 2M2\nCanada"});
    // The two leading hyphens stand for the missing year; "--0203" only gains the hyphen between
    // month and day. The anniversary on the next line must not take its place.
    EXPECT_EQ(f.birthday, "--02-03");
    // ";ext=102" is left out of the value. "text" in the second label adds no bit, so its four
    // words give three. The anniversary 20090808T1430-0500 has digits enough for a number and must
    // not appear here.
    EXPECT_EQ(values(f.phones),
              (std::vector<Value>{{"+1-418-656-9254", typeWork},
                                  {"+1-418-262-6501", typeWork | typeCell | typeVideo}}));
    EXPECT_EQ(values(f.emails), (std::vector<Value>{{"simon.perreault@viagenie.ca", typeWork}}));
    // A key's address is no web page of the friend's.
    EXPECT_EQ(strings(f.urls), std::vector<std::string>{"http://nomis80.org"});
}

// Three unlabelled lines stand at the top: name, organisation and title, in that order. The
// nickname and the department come after the address and are told by their labels.
TEST(FriendFields, ReadsWhatImportWritesFromCsv) {
    const std::string text =
        "Ada Lovelace\n"
        "Analytical Engines Ltd\n"
        "Programmer\n"
        "E-mail (home): ada@example.org\n"
        "E-mail (work): ada@analytical.example\n"
        "Phone (mobile): +44 20 7946 0018\n"
        "Phone (work fax): +44 20 7946 0019\n"
        "Address (home):\n"
        "12 St James's Square\n"
        "London SW1Y 4JH\n"
        "United Kingdom\n"
        "Nickname: Ada\n"
        "Department: Engines\n"
        "Birthday: 1815-12-10\n"
        "Note: Wrote the first program, they say";
    FriendFields f;
    f.parse(text);
    EXPECT_EQ(nameText(f.name), "Lovelace;Ada;;;");
    EXPECT_EQ(f.organisation, "Analytical Engines Ltd");
    EXPECT_EQ(f.department, "Engines");
    EXPECT_EQ(f.title, "Programmer");
    EXPECT_EQ(strings(f.nicknames), std::vector<std::string>{"Ada"});
    EXPECT_EQ(values(f.emails), (std::vector<Value>{{"ada@example.org", typeHome},
                                                    {"ada@analytical.example", typeWork}}));
    // "mobile" gives the same bit as "cell" does in the text above, and "work fax", two words
    // without a comma between them, gives two bits.
    EXPECT_EQ(values(f.phones), (std::vector<Value>{{"+44 20 7946 0018", typeCell},
                                                    {"+44 20 7946 0019", typeWork | typeFax}}));
    // "London SW1Y 4JH" has no comma: what stands before the postal code is the locality, and the
    // region stays empty. "Nickname:" ends the address, though there is no blank line between
    // them.
    EXPECT_EQ(addresses(f),
              std::vector<std::string>{std::to_string(typeHome) +
                                       "|||12 St James's Square|London||SW1Y 4JH|United Kingdom|"
                                       "12 St James's Square\nLondon SW1Y 4JH\nUnited Kingdom"});
    EXPECT_EQ(f.birthday, "1815-12-10");
}

// One text and what must come out of it. A case fills the members by position, so a member added
// in the middle shifts the values after it in each case. An empty string or list means that
// nothing of that kind may be found.
struct TextCase {
    // Becomes the last part of the test's name, where googletest takes only letters, digits and
    // underscores and wants each name once.
    const char* name;
    std::string text;
    std::string n;  // family;given;middle;prefix;suffix
    std::string organisation, title;
    // In the order of the text, not grouped by type: letter_head has a voice, a fax and a cell
    // number.
    std::vector<Value> phones;
    std::vector<Value> emails;
    // In the form that addressText gives, the block included.
    std::vector<std::string> addresses;
    std::vector<std::string> urls;
    // YYYY-MM-DD however the text writes it: "2 March 1984" and "02.03.1984" are both
    // "1984-03-02". Empty where no date is found, as for "Birthday: tomorrow".
    std::string birthday;
};

// Only the name, as a case's text may run over many lines.
std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    return os << c.name;
}

class TypedText : public ::testing::TestWithParam<TextCase> {};

// dateOrder keeps its initial value here, so the cases write dates that do not need it: the month
// by name, or a date with dots. A case with a date such as 03/05/1980 would have to set the order
// before parse, as the tests of the finders do.
TEST_P(TypedText, GivesItsFields) {
    const TextCase& c = GetParam();
    FriendFields f;
    f.parse(c.text);
    // In starting_with_a_label the first line goes whole into the family name and is still read as
    // a label: the address below it is found with typeHome.
    EXPECT_EQ(nameText(f.name), c.n);
    EXPECT_EQ(f.organisation, c.organisation);
    // A lone unlabelled line may be a title and not an organisation: "Reader in Mathematics" lands
    // here and leaves the organisation empty, while "US Navy" does the reverse.
    EXPECT_EQ(f.title, c.title);
    // Numbers can share a label: in "Phone (home): 555 123 4567 / 555 987 6543" both are typeHome.
    // A new label on the same line changes the type, as "Fax:" does after "tel." in letter_head.
    // "Violin; 555 0100 200" names no type and gives 0.
    EXPECT_EQ(values(f.phones), c.phones);
    // The words before an address give its type, also in the middle of a line: "Work e-mail:"
    // makes the first one typeWork, and "private" makes the second one typeHome.
    EXPECT_EQ(values(f.emails), c.emails);
    // An address on one line is split at its commas, and its block is that line without "Home
    // address:", whose first word gives the type.
    EXPECT_EQ(addresses(f), c.addresses);
    EXPECT_EQ(strings(f.urls), c.urls);
    EXPECT_EQ(f.birthday, c.birthday);
}

// Some literals are cut in two after an escape, as in "\x9F" "e 5": "e" is a hexadecimal digit,
// and "\x9Fe" would be read as one escape too large for a char. Text with a digit or a letter from
// a to f right after such a byte needs the same cut. The lambda at the end turns a case's name
// into the name of its test.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedText,
    ::testing::Values(
        TextCase{
            "letter_head",
            "Mr. John Doe Sr.\n"
            "Acme Inc.\n"
            "Sales Manager\n"
            "12 Main Street\n"
            "Springfield, IL 62701\n"
            "tel. 555-123-4567, Fax: 555-123-4568\n"
            "Mobile: +1 555 987 6543\n"
            "Work e-mail: john@acme.example, private john@home.example\n"
            "see www.acme.example/john.\n"
            "Birthday: 2 March 1984",
            "Doe;John;;Mr.;Sr.",
            "Acme Inc.",
            "Sales Manager",
            {{"555-123-4567", typeVoice}, {"555-123-4568", typeFax}, {"+1 555 987 6543", typeCell}},
            {{"john@acme.example", typeWork}, {"john@home.example", typeHome}},
            {"0|||12 Main Street|Springfield|IL|62701||12 Main Street\nSpringfield, IL "
             "62701"},
            {"www.acme.example/john"},
            "1984-03-02"},
        TextCase{"german_card",
                 "J\xC3\xBCrgen M\xC3\xBCller\n"
                 "Hauptstra\xC3\x9F"
                 "e 5\n"
                 "10115 Berlin\n"
                 "Tel. 030 1234567\n"
                 "Handy 0170 7654321\n"
                 "Fax: 030 1234568\n"
                 "Geburtstag: 02.03.1984",
                 "M\xC3\xBCller;J\xC3\xBCrgen;;;",
                 "",
                 "",
                 {{"030 1234567", typeVoice}, {"0170 7654321", typeCell}, {"030 1234568", typeFax}},
                 {},
                 {"0|||Hauptstra\xC3\x9F"
                  "e 5|Berlin||10115||Hauptstra\xC3\x9F"
                  "e 5\n10115 Berlin"},
                 {},
                 "1984-03-02"},
        TextCase{"one_line_address_and_numbers_sharing_a_label",
                 "Ann Smith\n"
                 "Home address: 12 Main St, Springfield, IL 62701, USA\n"
                 "Phone (home): 555 123 4567 / 555 987 6543\n"
                 "born 02 March 1984",
                 "Smith;Ann;;;",
                 "",
                 "",
                 {{"555 123 4567", typeHome}, {"555 987 6543", typeHome}},
                 {},
                 {std::to_string(typeHome) +
                  "|||12 Main St|Springfield|IL|62701|USA|12 Main St, Springfield, IL 62701, USA"},
                 {},
                 "1984-03-02"},
        TextCase{"postal_codes_are_no_numbers",
                 "Jo\xC3\xA3o Silva\n"
                 "Address (home):\n"
                 "PO Box 12\n"
                 "Rua Augusta 1500\n"
                 "S\xC3\xA3o Paulo, SP 01310-100\n"
                 "Brazil\n"
                 "Phone: +55 11 3456 7890",
                 "Silva;Jo\xC3\xA3o;;;",
                 "",
                 "",
                 {{"+55 11 3456 7890", typeVoice}},
                 {},
                 {std::to_string(typeHome) +
                  "|PO Box 12||Rua Augusta 1500|S\xC3\xA3o Paulo|SP|01310-100|Brazil|PO Box "
                  "12\nRua Augusta 1500\nS\xC3\xA3o Paulo, SP 01310-100\nBrazil"},
                 {},
                 ""},
        TextCase{"an_address_without_a_postal_code",
                 "Sherlock Holmes\n"
                 "Address:\n"
                 "Flat B\n"
                 "221 Baker Street\n"
                 "London\n"
                 "\n"
                 "Violin; 555 0100 200",
                 "Holmes;Sherlock;;;",
                 "",
                 "",
                 {{"555 0100 200", 0}},
                 {},
                 {"0||Flat B|221 Baker Street|London||||Flat B\n221 Baker Street\nLondon"},
                 {},
                 ""},
        // A plain line below the name is no organisation unless it says so, or the import's
        // labels follow it.
        TextCase{"plain_lines_typed",
                 "Bob\nLondon\nTel: 555 1234567",
                 ";Bob;;;",
                 "",
                 "",
                 {{"555 1234567", typeVoice}},
                 {},
                 {},
                 {},
                 ""},
        TextCase{"plain_line_before_import_labels",
                 "Grace Hopper\nUS Navy\nPhone (work): (703) 555-0100",
                 "Hopper;Grace;;;",
                 "US Navy",
                 "",
                 {{"(703) 555-0100", typeWork}},
                 {},
                 {},
                 {},
                 ""},
        TextCase{"a_title_alone_before_import_labels",
                 "Alan Turing\nReader in Mathematics\nE-mail: alan@example.ac.uk",
                 "Turing;Alan;;;",
                 "",
                 "Reader in Mathematics",
                 {},
                 {{"alan@example.ac.uk", 0}},
                 {},
                 {},
                 ""},
        TextCase{"labels_people_type",
                 "Dee\nCompany: Dee & Dum\nPosition: Owner\nWebsite: dee.example\nURL: "
                 "https://dum.example/a,b\nBirthday: tomorrow",
                 ";Dee;;;",
                 "Dee & Dum",
                 "Owner",
                 {},
                 {},
                 {},
                 {"dee.example", "https://dum.example/a,b"},
                 ""},
        TextCase{"the_name_of_a_company",
                 "Acme Widgets Ltd.\nPhone: 555 0100 200",
                 "Acme Widgets Ltd.;;;;",
                 "",
                 "",
                 {{"555 0100 200", typeVoice}},
                 {},
                 {},
                 {},
                 ""},
        // A text that starts with a labelled line: no person's name, the line read as any.
        TextCase{"starting_with_a_label",
                 "\nAddress (home):\n6 Via del Corso\nZ\xC3\xBCrich 8001\nSwitzerland\n"
                 "Phone (cell): 012 590 3147",
                 "Address (home):;;;;",
                 "",
                 "",
                 {{"012 590 3147", typeCell}},
                 {},
                 {std::to_string(typeHome) +
                  "|||6 Via del Corso|Z\xC3\xBCrich||8001|Switzerland|6 Via del "
                  "Corso\nZ\xC3\xBCrich 8001\nSwitzerland"},
                 {},
                 ""},
        // Two addresses that share bytes: the second has no words of its own before it.
        TextCase{"overlapping_addresses",
                 "Ann\nHome: ann@one.example@two.example",
                 ";Ann;;;",
                 "",
                 "",
                 {},
                 {{"ann@one.example", typeHome}, {"one.example@two.example", typeHome}},
                 {},
                 {},
                 ""},
        TextCase{"blank_text", " \n\n", ";;;;", "", "", {}, {}, {}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// "Name prefix:" and "Middle name:" fill places that the first line left empty; "Hopper" and
// "Grace" stay as the first line gave them.
TEST(FriendFields, NamePartLinesTakeTheirPlaces) {
    FriendFields f;
    // As the import writes the parts of a name that the full name does not show.
    f.parse("Grace Hopper\nName prefix: Rear Adm.\nMiddle name: Brewster");
    EXPECT_EQ(nameText(f.name), "Hopper;Grace;Brewster;Rear Adm.;");
    // Parsing again starts afresh.
    f.parse("Ann");
    // The same object has read both texts, so parts left from the first would show here as
    // ";Ann;Brewster;Rear Adm.;".
    EXPECT_EQ(nameText(f.name), ";Ann;;;");
    EXPECT_TRUE(f.addresses.empty());
}

}  // namespace
