// A book exported and read back gives every friend's text byte for byte, in both formats; the
// vCard export also reads right in an independent parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/export.h"
#include "tests/interchange/read_helper.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

using interchange::ContactWriter;
using interchange::Format;
using interchange_testing::readBytes;
using testing_support::TempDir;
using testing_support::writeFile;

// Only `text` goes into the export and must come back; `fn`, `emails` and `phones` are what the
// parser test expects to find in the card, the lists in the order the text gives them. `fn` is
// also the key by which fieldsOf() and the stamp test pick out a friend, so it has to be unique
// for the friends looked up there.
struct Friend {
    std::string text;
    // What other programs should find in the vCard.
    std::string fn;
    std::vector<std::string> emails;
    std::vector<std::string> phones;
};

// The fields a phone shows, for the friends whose texts say them (check_vcard_export.py).
struct Fields {
    std::vector<std::string> n;  // family, given, additional, prefix, suffix
    // One string for each address, its types joined by commas as the card writes them, so
    // "INTERNET,WORK" is a single entry; the phone types below work the same way.
    std::vector<std::string> emailTypes;
    std::vector<std::string> phoneTypes;
    std::vector<std::string> addresses;  // "TYPES|box|extended|street|city|region|code|country"
    std::string organisation;            // its parts with ';' between them
    std::string title;
    std::string birthday;
    std::vector<std::string> urls;
    std::vector<std::string> nicknames;
};

// Begins with 18 bytes and adds lines of 33 bytes until 13,000 are reached: 394 lines, 13,020
// bytes, then "end". At 75 bytes a line at most, a vCard needs over 170 lines for this text. Each
// repeated line has a comma, a semicolon, a backslash, a newline and multi-byte characters, so
// escapes and folds meet in many places.
std::string longText() {
    std::string text = "Long, long friend\n";
    while (text.size() < 13000) {
        text += "caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97; line\\with, escapes\n";
    }
    return text + "end";
}

// The list is built on the first call and the same one is returned afterwards, so iterators from
// separate calls belong together and an index k means the same friend in uidOf(), fieldsOf() and
// the tests.
const std::vector<Friend>& book() {
    // `fn` is the first line that is not blank, without the blanks around it: "\n\nSurname, Given
    // Name\n..." is named by its third line, and a text of three blanks has an empty name. The
    // text itself must keep those blanks, its bare CR LF and its control characters. All texts
    // must be valid UTF-8 and free of '|', or they would come back changed.
    static const std::vector<Friend> friends = {
        {"Ann\n555 1234", "Ann", {}, {"555 1234"}},
        {"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m\nE-mail (home): zoe@example.se\nPhone (work): +46 8 "
         "123 "
         "456 78\nBirthday: 1970-01-31",
         "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m",
         {"zoe@example.se"},
         {"+46 8 123 456 78"}},
        {"\xCE\x94\xCE\xB7\xCE\xBC\xCE\xAE\xCF\x84\xCF\x81\xCE\xB7\xCF\x82 "
         "\xCE\xA0\xCE\xB1\xCF\x80\xCE\xB1\xCE\xB4\xCF\x8C\xCF\x80\xCE\xBF\xCF\x85\xCE\xBB\xCE\xBF"
         "\xCF\x82"
         "\n\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1",
         "\xCE\x94\xCE\xB7\xCE\xBC\xCE\xAE\xCF\x84\xCF\x81\xCE\xB7\xCF\x82 "
         "\xCE\xA0\xCE\xB1\xCF\x80\xCE\xB1\xCE\xB4\xCF\x8C\xCF\x80\xCE\xBF\xCF\x85\xCE\xBB\xCE\xBF"
         "\xCF\x82",
         {},
         {}},
        {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2\n"
         "ivan@example.ru, ivan.p@example.com",
         "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2",
         {"ivan@example.ru", "ivan.p@example.com"},
         {}},
        {"\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\n\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD "
         "03-1234-5678\n\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",
         "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E",
         {},
         {"03-1234-5678"}},
        {"\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF\n+20 2 1234 5678",
         "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF",
         {},
         {"+20 2 1234 5678"}},
        {"   leading and trailing blanks  \n\n", "leading and trailing blanks", {}, {}},
        {"Pipes as \xC2\xA6, commas, semicolons; a backslash \\ and \"quotes\"",
         "Pipes as \xC2\xA6, commas, semicolons; a backslash \\ and \"quotes\"",
         {},
         {}},
        {longText(), "Long, long friend", {}, {}},
        {"Tab\there\r\nand a CR, a bell \x07 and DEL \x7F", "Tab\there", {}, {}},
        {"   ", "", {}, {}},
        {"\n\nSurname, Given Name\nafter blank lines\n", "Surname, Given Name", {}, {}},
        // The fields of fieldsOf(): as the import writes them, and as people type them.
        {"Mr. John Doe Sr.\n"
         "Acme Inc.\n"
         "Sales Manager\n"
         "Address (work):\n"
         "12 Main Street\n"
         "Springfield, IL 62701\n"
         "USA\n"
         "Phone (cell): +1 555 987 6543\n"
         "Phone (fax, work): +1 555 123 4568\n"
         "E-mail (work): john@acme.example\n"
         "Web: https://acme.example/john?a=1,2;b\n"
         "Nickname: Jack, the Knife\n"
         "Birthday: 1984-03-02",
         "Mr. John Doe Sr.",
         {"john@acme.example"},
         {"+1 555 987 6543", "+1 555 123 4568"}},
        {"Dr. Jane van der Berg, PhD\n"
         "Hauptstra\xC3\x9F"
         "e 5\n"
         "10115 Berlin\n"
         "Tel. 030 1234567, mobile 0170 7654321\n"
         "Geburtstag: 02.03.1984",
         "Dr. Jane van der Berg, PhD",
         {},
         {"030 1234567", "0170 7654321"}},
    };
    return friends;
}

// The stamp of friend k: a UID of its own, the time of the export.
const std::string kRevision = "20240102T030405Z";
std::string uidOf(std::size_t k) {
    // The ';' and ',' have to be escaped in a vCard, so a UID written raw would not read back the
    // same. Friend 0 gets "uid-1;with,escapes".
    return "uid-" + std::to_string(k + 1) + ";with,escapes";
}

// The fields of friend `k` that are checked, none for most.
Fields fieldsOf(std::size_t k) {
    // Looked up by name rather than by index, so friends can be added anywhere in the book.
    // Renaming one of these two in book() needs the same change here; otherwise the friend gets
    // the empty Fields and its extra fields are no longer compared.
    const std::string& name = book()[k].fn;
    if (name == "Mr. John Doe Sr.") {
        // The values follow the member order of Fields. The text says "Phone (fax, work)" but the
        // card has WORK,FAX: the types come in the writer's order, not in the text's.
        return {{"Doe", "John", "", "Mr.", "Sr."},
                {"INTERNET,WORK"},
                {"CELL", "WORK,FAX"},
                {"WORK|||12 Main Street|Springfield|IL|62701|USA"},
                "Acme Inc.",
                "Sales Manager",
                "1984-03-02",
                {"https://acme.example/john?a=1,2;b"},
                {"Jack, the Knife"}};
    }
    if (name == "Dr. Jane van der Berg, PhD") {
        // "van der" belongs to the family name, and what follows the comma is the suffix. The
        // address has no type, so its entry starts with an empty part, and region and country are
        // empty too. "Tel." gives VOICE, "mobile" gives CELL, and 02.03.1984 is read day first.
        // The street is split into two literals because "\x9F" would otherwise take the following
        // 'e' as a hex digit.
        return {{"van der Berg", "Jane", "", "Dr.", "PhD"},
                {},
                {"VOICE", "CELL"},
                {"|||Hauptstra\xC3\x9F"
                 "e 5|Berlin||10115|"},
                "",
                "",
                "1984-03-02",
                {},
                {}};
    }
    // Empty members are skipped when the expected JSON is written, so such a friend is compared by
    // name, addresses, phones and stamp alone.
    return {};
}

std::string exportBook(Format format) {
    std::ostringstream out;
    ContactWriter writer(out, format);
    for (std::size_t k = 0; k < book().size(); ++k) {
        const std::string uid = uidOf(k);
        writer.add(book()[k].text, {uid, kRevision});
    }
    // Comes before the counts and the stream's text are taken, as in each test here that writes a
    // book.
    writer.finish();
    EXPECT_EQ(writer.counts().friends, book().size());
    // Checks the book itself: a text that is not UTF-8 would be converted on export and could not
    // come back byte for byte.
    EXPECT_EQ(writer.counts().notUtf8, 0U);
    return out.str();
}

class RoundTrip : public ::testing::TestWithParam<Format> {};

TEST_P(RoundTrip, GivesEveryTextBack) {
    const std::string exported = exportBook(GetParam());
    const auto read = readBytes(exported);
    ASSERT_TRUE(read.result.ok) << read.result.error;
    // The reader is not told the format; it has to recognise it from the bytes.
    EXPECT_EQ(read.result.format, GetParam());
    // Stops the test on a wrong number, since the loop below indexes both lists with the same i.
    ASSERT_EQ(read.friends.size(), book().size());
    for (std::size_t i = 0; i < book().size(); ++i) {
        EXPECT_EQ(read.friends[i], book()[i].text) << "friend " << i + 1;
    }
    EXPECT_TRUE(read.problems.empty());
    // The import puts a broken bar in place of '|', which is why the book writes its pipes as
    // U+00A6 from the start.
    EXPECT_EQ(read.counts.pipesReplaced, 0U);
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::Values(Format::vcard, Format::csv),
                         [](const auto& info) {
                             // The name becomes part of the test's name, where letters, digits and
                             // underscores are allowed and duplicates are not. A third format
                             // would be called "csv" here, so it needs a name of its own.
                             return std::string(info.param == Format::vcard ? "vcard" : "csv");
                         });

TEST(VcardExport, IsWellFormed) {
    const std::string exported = exportBook(Format::vcard);
    std::size_t start = 0;
    while (start < exported.size()) {
        const std::size_t end = exported.find("\r\n", start);
        // Must be an ASSERT: with `end` at npos, end + 2 would wrap round to 1 and the loop would
        // start over without end.
        ASSERT_NE(end, std::string::npos) << "every line ends in CRLF";
        const std::string line = exported.substr(start, end - start);
        // The limit counts bytes, not characters, and leaves out the CRLF; the blank that opens a
        // folded line is included.
        EXPECT_LE(line.size(), 75U) << line;
        // The line ends at the first CRLF, so a CR or LF found in it stands alone, which an
        // unescaped newline of a text would leave behind.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        if (end + 2 < exported.size() && exported[end + 2] == ' ') {
            // A fold never splits a UTF-8 character: the next line goes on with a start byte.
            ASSERT_LT(end + 3, exported.size());
            // UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80 and fails,
            // while the start byte 0xC3 gives 0xC0 and passes.
            EXPECT_NE(static_cast<unsigned char>(exported[end + 3]) & 0xC0, 0x80) << line;
        }
        start = end + 2;
    }
    EXPECT_NE(exported.find("\r\nBDAY:1970-01-31\r\n"), std::string::npos);
    // A comma in the name puts the family name first, and the words after it become given and
    // additional name. A single word such as "Ann" is taken as the given name. The CRLF on both
    // sides makes sure that the whole line matches.
    EXPECT_NE(exported.find("\r\nN:Surname;Given;Name;;\r\n"), std::string::npos);
    EXPECT_NE(exported.find("\r\nN:;Ann;;;\r\n"), std::string::npos);
}

TEST(VcardExport, CarriesTheFieldsAPhoneShowsAndTheStamp) {
    std::ostringstream out;
    ContactWriter writer(out, Format::vcard);
    const auto john = std::find_if(book().begin(), book().end(),
                                   [](const Friend& f) { return f.fn == "Mr. John Doe Sr."; });
    ASSERT_NE(john, book().end());
    writer.add(john->text, {"f81d4fae;7dec", kRevision});
    writer.add("Ann");  // no stamp: no UID, no REV
    writer.finish();
    // 11 is the length of "END:VCARD" with its CRLF, so `card` is the complete first card and the
    // second one starts at card.size().
    const std::string card = out.str().substr(0, out.str().find("END:VCARD\r\n") + 11);
    EXPECT_EQ(card.substr(0, card.find("\r\nFN:")),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:" + interchange::productId() +
                  "\r\nUID:f81d4fae\\;7dec");
    // Each string spans several lines, so it checks the order of neighbouring properties as well
    // as their values. NOTE is cut short because the rest of it is folded.
    for (const char* line :
         {"\r\nFN:Mr. John Doe Sr.\r\nN:Doe;John;;Mr.;Sr.\r\nNICKNAME:Jack\\, the Knife\r\n"
          "ORG:Acme Inc.\r\nTITLE:Sales Manager\r\n",
          "\r\nEMAIL;TYPE=INTERNET,WORK:john@acme.example\r\n"
          "TEL;TYPE=CELL:+1 555 987 6543\r\nTEL;TYPE=WORK,FAX:+1 555 123 4568\r\n"
          "ADR;TYPE=WORK:;;12 Main Street;Springfield;IL;62701;USA\r\n"
          "URL:https://acme.example/john?a=1\\,2\\;b\r\nBDAY:1984-03-02\r\nNOTE:Mr. John ",
          "\r\nREV:20240102T030405Z\r\nEND:VCARD\r\n"}) {
        EXPECT_NE(card.find(line), std::string::npos) << line << "\nin\n" << card;
    }
    const std::string second = out.str().substr(card.size());
    EXPECT_EQ(second.find("UID:"), std::string::npos) << second;
    EXPECT_EQ(second.find("REV:"), std::string::npos) << second;
}

std::string json(const std::string& s) {
    std::string out = "\"";
    // Bytes from 0x80 up are passed on unchanged, which keeps the output UTF-8. The cast below is
    // needed where char is signed: 0xC3 would be negative there and be taken for a control
    // character.
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            (void)std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json(const std::vector<std::string>& list) {
    std::string out = "[";
    for (const std::string& s : list) {
        // A size above 1 means that something already follows the bracket, so the first entry gets
        // no comma and an empty list gives "[]".
        out += (out.size() > 1 ? "," : "") + json(s);
    }
    return out + "]";
}

TEST(VcardExport, ReadsRightInPythonVobject) {
    TempDir dir;
    writeFile(dir / "book.vcf", exportBook(Format::vcard));
    std::string expected = "[";
    for (std::size_t k = 0; k < book().size(); ++k) {
        const Friend& f = book()[k];
        const Fields fields = fieldsOf(k);
        expected += (expected.size() > 1 ? ",\n" : "") + std::string("{\"fn\":") + json(f.fn) +
                    ",\"email\":" + json(f.emails) + ",\"tel\":" + json(f.phones) +
                    ",\"uid\":" + json(uidOf(k)) + ",\"rev\":" + json(kRevision);
        // Takes both strings and lists, as both have empty() and a json() overload. A key is
        // written only when there is something to compare, while the keys above appear for every
        // friend, even with an empty value.
        const auto given = [&expected](const char* key, const auto& value) {
            if (!value.empty()) {
                expected += std::string(",\"") + key + "\":" + json(value);
            }
        };
        given("n", fields.n);
        given("email_types", fields.emailTypes);
        given("tel_types", fields.phoneTypes);
        given("adr", fields.addresses);
        given("org", fields.organisation);
        given("title", fields.title);
        given("bday", fields.birthday);
        given("url", fields.urls);
        given("nickname", fields.nicknames);
        expected += "}";
    }
    writeFile(dir / "expected.json", expected + "]");
    const auto checked = testing_support::runCommand(
        "/usr/bin/python3 " + testing_support::shellQuote(QUORVELIN_VCARD_CHECK) + " " +
        testing_support::shellQuote(dir / "book.vcf") + " " +
        testing_support::shellQuote(dir / "expected.json"));
    // The script reports a mismatch through its exit status; its output is shown to tell which
    // field differs.
    EXPECT_EQ(checked.status, 0) << checked.output;
}

TEST(Export, TextNotUtf8IsReadAsWindows1252AndCounted) {
    for (const Format format : {Format::vcard, Format::csv}) {
        std::ostringstream out;
        ContactWriter writer(out, format);
        // In Windows-1252 0x80 is the euro sign, whereas ISO-8859-1 has a control character there,
        // so this byte tells the two apart. Two bytes are converted but the count is 1: it counts
        // friends, not bytes.
        writer.add("Caf\xE9 \x80uro");
        writer.add("plain");
        writer.finish();
        EXPECT_EQ(writer.counts().notUtf8, 1U);
        const auto read = readBytes(out.str());
        EXPECT_EQ(read.friends, (std::vector<std::string>{"Caf\xC3\xA9 \xE2\x82\xACuro", "plain"}));
    }
}

TEST(Export, AnEmptyBookAsCsvIsTheHeaderRow) {
    std::ostringstream out;
    ContactWriter writer(out, Format::csv);
    // Nothing was added, yet the header row must be there, and the reader must take a file with no
    // other row as a good one without friends.
    writer.finish();
    EXPECT_EQ(out.str(), "Name,E-mail Address,Phone,Quorvelin Text\r\n");
    const auto read = readBytes(out.str());
    EXPECT_TRUE(read.result.ok);
    EXPECT_TRUE(read.friends.empty());
}

}  // namespace
