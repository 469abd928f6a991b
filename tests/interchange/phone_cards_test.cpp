// Cards as phones and their servers write them, through the import and back out through the
// export: dates in the forms vCard 3.0 readers take, group cards left out, and a card that
// another program rewrote (keeping Quorvelin's NOTE) read back as the friend's text it holds.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/export.h"
#include "tests/interchange/read_helper.h"

namespace {

using interchange::ContactWriter;
using interchange::Format;
using interchange_testing::readBytes;

std::string exported(const std::string& text) {
    std::ostringstream out;
    ContactWriter writer(out, Format::vcard);
    writer.add(text, {"uid-1", "20240301T120000Z"});
    writer.finish();
    return out.str();
}

// The card without `name`'s lines (and their folded continuations): what another program that
// drops them keeps.
std::string without(const std::string& card, const std::string& name) {
    std::string kept;
    bool dropping = false;
    std::size_t start = 0;
    while (start < card.size()) {
        const std::size_t end = card.find("\r\n", start) + 2;
        const std::string line = card.substr(start, end - start);
        if (line[0] != ' ') {
            dropping = line.rfind(name + ":", 0) == 0 || line.rfind(name + ";", 0) == 0;
        }
        if (!dropping) {
            kept += line;
        }
        start = end;
    }
    return kept;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct PhoneCard {
    const char* name;
    std::string card;
    std::string text;                  // the friend it gives; empty: none (a group card)
    std::vector<std::string> export_;  // lines the export of that text holds
};

void PrintTo(const PhoneCard& c, std::ostream* os) {
    *os << c.name;
}

const std::string kGoogle = "PRODID:-//Google Inc//Google Contacts//EN\r\n";

const std::vector<PhoneCard> kCards = {
    {"iPhone",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.2//EN\r\n"
     "N:Appleseed;Johnny;;;\r\nFN:Johnny Appleseed\r\n"
     "item1.TEL;type=pref:+1 555 0100\r\nitem1.X-ABLabel:school friend\r\n"
     "BDAY;X-APPLE-OMIT-YEAR=1604:1604-12-24\r\n"
     "UID:2F4A8C1E-9B3D-4E5F-8A7B-1C2D3E4F5A6B\r\nEND:VCARD\r\n",
     "Johnny Appleseed\nPhone (school friend): +1 555 0100\nBirthday: --12-24",
     {"\r\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-12-24\r\n"}},
    {"Android",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Berg;Anna;;;\r\nFN:Anna Berg\r\n"
     "TEL;CELL:+46 70 123 4567\r\nEMAIL;HOME:anna@example.se\r\n"
     "X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;2010-06-12;1;;;;;;;;;;;;;\r\n"
     "X-ANNIVERSARY:2010-06-12\r\nBDAY:1985-04-12\r\nEND:VCARD\r\n",
     "Anna Berg\nPhone (cell): +46 70 123 4567\nE-mail (home): anna@example.se\n"
     "Android custom: vnd.android.cursor.item/contact_event;2010-06-12;1;;;;;;;;;;;;;\n"
     "Anniversary: 2010-06-12\nBirthday: 1985-04-12",
     {"\r\nBDAY:1985-04-12\r\n", "\r\nX-ANNIVERSARY:2010-06-12\r\n"}},
    {"vCard4",
     "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\r\n"
     "FN:Bo Lind\r\nN:Lind;Bo;;;\r\nTEL;VALUE=uri;TYPE=cell:tel:+46-70-765-4321\r\n"
     "BDAY:--0229\r\nANNIVERSARY:--0601\r\nEND:VCARD\r\n",
     "Bo Lind\nPhone (cell): +46-70-765-4321\nBirthday: --02-29\nAnniversary: --06-01",
     {"\r\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-02-29\r\n",
      "\r\nX-ANNIVERSARY;X-APPLE-OMIT-YEAR=1604:1604-06-01\r\n"}},
    {"AppleGroup",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//Mac OS X 10.15.7//EN\r\n"
     "N:Climbing club\r\nFN:Climbing club\r\nX-ADDRESSBOOKSERVER-KIND:group\r\n"
     "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:2F4A8C1E-9B3D-4E5F-8A7B-1C2D3E4F5A6B\r\n"
     "UID:9A1B2C3D-0000-4000-8000-000000000001\r\nEND:VCARD\r\n",
     "",
     {}},
    {"AppleGroupWithoutMembers",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Choir\r\nN:Choir\r\n"
     "X-ADDRESSBOOKSERVER-KIND:Group\r\nUID:9A1B2C3D-0000-4000-8000-000000000002\r\n"
     "END:VCARD\r\n",
     "",
     {}},
    {"vCard4Group",
     "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Family\r\n"
     "MEMBER:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\r\n"
     "MEMBER:mailto:anna@example.se\r\nUID:urn:uuid:00000000-0000-4000-8000-000000000003\r\n"
     "END:VCARD\r\n",
     "",
     {}},
    // A Quorvelin export that Google rewrote: its own PRODID, the address's case and the
    // order of the lines changed, a category of its own added, the NOTE kept.
    {"ExportRewrittenByAnotherProgram",
     "BEGIN:VCARD\r\nVERSION:3.0\r\n" + kGoogle +
         "FN:Cleo Park\r\nN:Park;Cleo;;;\r\nEMAIL;TYPE=INTERNET:Cleo@Example.com\r\n"
         "TEL;TYPE=CELL:+1 555 0199\r\nCATEGORIES:myContacts\r\n"
         "NOTE:Cleo Park\\nPhone (cell): +1 555 0199\\ncleo@example.com\\nmet at the gym\\, "
         "2019\r\nUID:c1\r\nEND:VCARD\r\n",
     "Cleo Park\nPhone (cell): +1 555 0199\ncleo@example.com\nmet at the gym, 2019",
     {}},
    // A NOTE of the user's own stays a note: one that does not start with the name, and one
    // that does but lacks a number of the card.
    {"NoteOfItsOwn",
     "BEGIN:VCARD\r\nVERSION:3.0\r\n" + kGoogle +
         "FN:Dan Ek\r\nTEL:555 0101\r\nNOTE:Met at the gym\r\nEND:VCARD\r\n",
     "Dan Ek\nPhone: 555 0101\nNote: Met at the gym",
     {}},
    {"NoteStartingWithTheNameWithoutTheCardsNumber",
     "BEGIN:VCARD\r\nVERSION:3.0\r\n" + kGoogle +
         "FN:Dan Ek\r\nTEL:555 0101\r\nNOTE:Dan Ek\\nowes me a book\r\nEND:VCARD\r\n",
     "Dan Ek\nPhone: 555 0101\nNote: Dan Ek\nowes me a book",
     {}},
};

class PhoneCards : public ::testing::TestWithParam<PhoneCard> {};

TEST_P(PhoneCards, ImportAndComeBackOutTheSame) {
    const PhoneCard& c = GetParam();
    const auto read = readBytes(c.card);
    ASSERT_TRUE(read.result.ok) << read.result.error;
    EXPECT_TRUE(read.problems.empty());
    if (c.text.empty() && c.export_.empty()) {
        EXPECT_TRUE(read.friends.empty());
        EXPECT_EQ(read.counts.leftOut.at(interchange::kGroupCards), 1U);
        return;
    }
    ASSERT_EQ(read.friends.size(), 1U);
    EXPECT_EQ(read.counts.leftOut.count(interchange::kGroupCards), 0U);
    if (!c.text.empty()) {
        EXPECT_EQ(read.friends[0], c.text);
    }
    const std::string text = read.friends[0];
    const std::string card = exported(text);
    for (const std::string& line : c.export_) {
        EXPECT_NE(card.find(line), std::string::npos) << line << "\nin\n" << card;
    }
    // Back again: through the NOTE, under Quorvelin's PRODID or another program's, the same
    // text; and from the fields alone (a program that drops the NOTE), the same dates.
    EXPECT_EQ(readBytes(card).friends, std::vector<std::string>{text});
    const std::string rewritten =
        replaced(without(card, "PRODID"), "VERSION:3.0\r\n", "VERSION:3.0\r\n" + kGoogle);
    EXPECT_EQ(readBytes(rewritten).friends, std::vector<std::string>{text});
    const auto fields = readBytes(without(card, "NOTE"));
    ASSERT_EQ(fields.friends.size(), 1U);
    for (const char* label : {"Birthday: ", "Anniversary: "}) {
        const std::size_t at = text.find(label);
        if (at != std::string::npos) {
            const std::string line = text.substr(at, text.find('\n', at) - at);
            EXPECT_NE(fields.friends[0].find(line), std::string::npos) << line << "\nin\n"
                                                                       << fields.friends[0];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, PhoneCards, ::testing::ValuesIn(kCards),
                         [](const auto& info) { return std::string(info.param.name); });

// Five friends exported, rewritten by another program, and read again: five texts as they were.
TEST(PhoneCards, AnExportRewrittenElsewhereReadsBackWithoutDoubling) {
    const std::vector<std::string> texts = {"Ann Smith\nPhone (cell): 555 1234\nann@example.org",
                                            "Bob Jones\nbob@example.org", "Cy\nBirthday: --03-10",
                                            "Dee Roe\nwedding 2001-05-05\n+44 20 7946 0958",
                                            "Eve\nmet at work"};
    std::ostringstream out;
    ContactWriter writer(out, Format::vcard);
    for (const std::string& text : texts) {
        writer.add(text);
    }
    writer.finish();
    std::string rewritten;
    const std::string card = out.str();
    std::size_t start = 0;
    while (start < card.size()) {
        const std::size_t end = card.find("\r\n", start) + 2;
        const std::string line = card.substr(start, end - start);
        rewritten += line.rfind("PRODID:", 0) == 0 ? kGoogle : line;
        start = end;
    }
    EXPECT_EQ(readBytes(rewritten).friends, texts);
}

}  // namespace
