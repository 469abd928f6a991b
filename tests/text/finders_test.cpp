// Friends' texts as the import writes them and as people type them, and what each finder finds
// in them: the e-mail finder (and through it `query`, the vCard's EMAIL and the CSV export's
// e-mail cell), the telephone numbers, the address blocks, the web addresses and the birthday
// that the vCard export writes.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "interchange/export.h"
#include "store/data_format.h"
#include "tests/support/files.h"
#include "text/email.h"
#include "text/fields.h"

namespace {

using Found = std::vector<std::string>;

// One friend's text and what must be found in it. The three tests below read the same rows, so the
// finders, the exports and the query are held to one expectation.
struct FriendCase {
    const char* name;
    std::string text;
    Found emails;
    Found phones;
    Found addresses;  // each block as written
    Found urls;
    std::string birthday;
};

// googletest calls this function to print a parameter; the name alone keeps a failure short, where
// the text would fill many lines.
void PrintTo(const FriendCase& c, std::ostream* os) {
    *os << c.name;
}

// A new row needs a unique name of letters, digits and underscores. Its text must hold no '|',
// which ends a record in the book that the query test writes, and its first line no comma or
// quotation mark, as the CSV test compares that line unquoted.
const FriendCase friends[] = {
    {"ImportedVcard",
     "Frank Dawson\n"
     "Lotus Development Corporation\n"
     "Address (work, postal, parcel):\n"
     "6544 Battleford Drive\n"
     "Raleigh, NC 27613-3502\n"
     "U.S.A.\n"
     "Phone (work, voice, msg): +1-919-676-9515\n"
     "Phone (work, fax): +1-919-676-9564\n"
     "E-mail (internet, pref): Frank_Dawson@Lotus.com\n"
     "E-mail (internet): fdawson@earthlink.net\n"
     "Web: http://home.earthlink.net/~fdawson",
     {"Frank_Dawson@Lotus.com", "fdawson@earthlink.net"},
     {"+1-919-676-9515", "+1-919-676-9564"},
     {"6544 Battleford Drive\nRaleigh, NC 27613-3502\nU.S.A."},
     {"http://home.earthlink.net/~fdawson"},
     ""},
    {"ImportedMessagingAndDates",
     "Unal Ozturk\n"
     "E-mail (home): unal@mail.example\n"
     "IM (Jabber): unal@jabber.example\n"
     "IM (AIM, home): unal.aim@aim.example\n"
     "Anniversary: 2009-08-08 14:30 -05:00\n"
     "Birthday: 1980-03-05\n"
     "Phone (cell): +90 532 123 45 67",
     {"unal@mail.example"},
     {"+90 532 123 45 67"},
     {},
     {},
     "1980-03-05"},
    {"ImportedFromCsv",
     "Grace Hopper\n"
     "Navy\n"
     "E-mail: grace@navy.example\n"
     "Phone (work): +1 202 555 0100\n"
     "Address (home): 12 Main St, Springfield, IL 62701",
     {"grace@navy.example"},
     {"+1 202 555 0100"},
     {"12 Main St, Springfield, IL 62701"},
     {},
     ""},
    // RFC 6531: an address in any script, its end told by the punctuation of that script.
    {"AddressesInAnyScript",
     "Kateřina Eriksen\n"
     "kateřina.eriksen0@example.org\n"
     "Дмитрий: дмитрий@пример.рф\n"
     "दीपक@उदाहरण.भारत\n"
     "E-mail：kim@example.kr。\n"
     "«anna@example.ru»",
     {"kateřina.eriksen0@example.org", "дмитрий@пример.рф", "दीपक@उदाहरण.भारत", "kim@example.kr",
      "anna@example.ru"},
     {},
     {},
     {},
     ""},
    {"AddressBelowALabelledLine",
     "Jane H\n"
     "E-mail: h@x.example\n"
     "12 Main Street\n"
     "Springfield, IL 62701\n"
     "USA",
     {"h@x.example"},
     {},
     {"12 Main Street\nSpringfield, IL 62701\nUSA"},
     {},
     ""},
    {"AddressAmongNotes",
     "Bob Martin\n"
     "Mobile: 06 12 34 56 78\n"
     "Met at the chess club\n"
     "5 Rue de Rivoli\n"
     "75001 Paris\n"
     "France\n"
     "Likes green tea",
     {},
     {"06 12 34 56 78"},
     {"5 Rue de Rivoli\n75001 Paris\nFrance"},
     {},
     ""},
    // Digits above something that looks like a postal code, a street named in a sentence.
    {"OrdinaryLinesStayLines",
     "Carol White\n"
     "Note: call after 6 pm\n"
     "3 kids, 2 dogs\n"
     "Room 101\n"
     "Flight BA 2490 on Friday\n"
     "Ask about 12 Main Street project",
     {},
     {},
     {},
     {},
     ""},
    {"TypedCard",
     "Dr. Maria Garcia\n"
     "Tel. 555 123 4567\n"
     "maria.garcia@uni.example\n"
     "www.garcia.example\n"
     "born 5 March 1980",
     {"maria.garcia@uni.example"},
     {"555 123 4567"},
     {},
     {"www.garcia.example"},
     "1980-03-05"},
    {"DatesAreNoNumbers",
     "Ann Smith\n"
     "Birthday: 03/05/1980\n"
     "Anniversary: 2009-08-08 14:30 -05:00\n"
     "1980-03-05",
     {},
     {},
     {},
     {},
     "1980-03-05"},
};

Found strings(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

// The values of the vCard's properties called `name`, in order (the card unfolded).
Found propertyValues(const std::string& card, std::string_view name) {
    // Folding is undone before the card is cut into lines, so that a long value comes back in one
    // piece.
    std::string unfolded;
    for (std::size_t i = 0; i < card.size(); ++i) {
        // compare takes fewer characters at the end of the card, so the last two positions need no
        // check of their own.
        if (card.compare(i, 3, "\r\n ") == 0) {
            // These two and the loop's own ++i step over the CR, the LF and the space.
            i += 2;
            continue;
        }
        unfolded += card[i];
    }
    Found values;
    std::istringstream lines(unfolded);
    for (std::string line; std::getline(lines, line);) {
        // getline cuts at the LF and leaves the CR at the end of the line.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t colon = line.find(':');
        const std::string_view head = std::string_view(line).substr(0, colon);
        // The name must end at the colon or at a ';' before parameters: for "TEL", "TEL:1" and
        // "TEL;TYPE=work:1" count and "TELX:1" does not. The first colon ends the head, so this
        // relies on parameters without one. A line that has no colon is passed over.
        if (colon != std::string::npos &&
            (head == name || head.substr(0, name.size() + 1) == std::string(name) + ';')) {
            values.push_back(line.substr(colon + 1));
        }
    }
    return values;
}

// The stream is declared before the writer that fills it and so outlives it; its text is taken
// after finish(). The month-first order is the one that the finder test sets, so both read
// 03/05/1980 alike.
std::string exported(const std::string& text, interchange::Format format) {
    std::ostringstream out;
    interchange::ContactWriter writer(out, format, text::dateOrderOf("%m/%d/%y"), text::kAnyYear);
    writer.add(text);
    writer.finish();
    return out.str();
}

class Friends : public ::testing::TestWithParam<FriendCase> {};

// E-mail addresses are found in two ways, by findEmailAddresses alone and by FriendFields along
// with the rest, and both must give the same list.
TEST_P(Friends, EachFinderFindsWhatTheTextHolds) {
    const FriendCase& c = GetParam();
    EXPECT_EQ(text::findEmailAddresses(c.text), c.emails);

    text::FriendFields fields;
    // Has to be set before parse: "Birthday: 03/05/1980" in DatesAreNoNumbers is 1980-03-05 only
    // with the month first.
    fields.dateOrder = text::dateOrderOf("%m/%d/%y");
    fields.parse(c.text);
    Found emails;
    for (const text::Typed& e : fields.emails) {
        emails.emplace_back(e.value);
    }
    Found phones;
    for (const text::Typed& p : fields.phones) {
        phones.emplace_back(p.value);
    }
    Found blocks;
    for (const text::AddressFields& a : fields.addresses) {
        blocks.emplace_back(a.block);
    }
    EXPECT_EQ(emails, c.emails);
    EXPECT_EQ(phones, c.phones);
    EXPECT_EQ(blocks, c.addresses);
    EXPECT_EQ(strings(fields.urls), c.urls);
    EXPECT_EQ(fields.birthday, c.birthday);
}

TEST_P(Friends, TheExportsWriteWhatTheFindersFind) {
    const FriendCase& c = GetParam();
    const std::string card = exported(c.text, interchange::Format::vcard);
    EXPECT_EQ(propertyValues(card, "EMAIL"), c.emails) << card;
    EXPECT_EQ(propertyValues(card, "TEL"), c.phones) << card;
    // Only the count is compared, as ADR holds the parts of an address separated by semicolons and
    // not the block as written.
    EXPECT_EQ(propertyValues(card, "ADR").size(), c.addresses.size()) << card;
    EXPECT_EQ(propertyValues(card, "URL"), c.urls) << card;
    EXPECT_EQ(propertyValues(card, "BDAY"), c.birthday.empty() ? Found{} : Found{c.birthday});

    // The CSV export's second cell: the addresses, " ::: " between them.
    std::string cell;
    for (const std::string& e : c.emails) {
        // The comma that ends the name's cell comes first, the separator before each later
        // address: two addresses give ",a ::: b,", and none gives "," alone.
        cell += cell.empty() ? "," : " ::: ";
        cell += e;
    }
    cell += ',';
    const std::string csv = exported(c.text, interchange::Format::csv);
    // The row starts after the first line feed, which ends the line of headings.
    const std::string row = csv.substr(csv.find('\n') + 1);
    const std::string name = c.text.substr(0, c.text.find('\n'));
    // Only the start of the row is compared; the cells after the addresses are left out.
    EXPECT_EQ(row.substr(0, name.size() + cell.size()), name + cell) << row;
}

TEST_P(Friends, QueryOffersMuttTheAddressesWhole) {
    const FriendCase& c = GetParam();
    const testing_support::TempDir book;
    std::string record = c.text;
    // The '|' ends the record, so the book holds this one friend.
    record += '|';
    testing_support::writeFile(book / store::dataFileName, record);
    const std::string name = c.text.substr(0, c.text.find('\n'));
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        cli::run({"--dir", book.path(), "query", "--plain", name}, cli::Io{in, out, err}, {});
    // A friend without an e-mail address makes the query fail, and the list of offered addresses
    // below must then be empty.
    EXPECT_EQ(status, c.emails.empty() ? cli::failure : 0) << err.str();
    Found offered;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        // The address is what stands before the first tab. A line without a tab counts whole, so a
        // heading or message on this stream would show as one address too many.
        offered.push_back(line.substr(0, line.find('\t')));
    }
    EXPECT_EQ(offered, c.emails);
}

// The one table runs through each of the three TEST_P above.
INSTANTIATE_TEST_SUITE_P(Table, Friends, ::testing::ValuesIn(friends),
                         [](const ::testing::TestParamInfo<FriendCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
