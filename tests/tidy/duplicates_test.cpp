// Duplicates: friends grouped by the same e-mail address, telephone number or name, each group
// with why; the near misses that are other people stay apart.
#include "tidy/duplicates.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "store/data_format.h"
#include "tests/support/files.h"
#include "tidy/keys.h"

namespace {

using testing_support::TempBook;

// Two friends' texts, and whether they are grouped (the reason they share, if so).
struct Pair {
    const char* name;
    std::string first;
    std::string second;
    std::vector<tidy::Reason> why;  // empty: a near miss, not grouped
};

void PrintTo(const Pair& p, std::ostream* os) {
    *os << p.name;
}

using tidy::Reason;

const Pair pairs[] = {
    {"EmailInAnotherCase",
     "Ann\nann.smith@Example.ORG",
     "A. Smith\nAnn.Smith@example.org",
     {Reason::email}},
    {"EmailInsideAngleBrackets",
     "Ann\nmail: <ann@ex.org>",
     "Smith\nann@ex.org, work",
     {Reason::email}},
    {"PhoneWithCountryCodeAndTrunkZero",
     "Bob\n+49 30 1234567",
     "Bobby\nTel. 030/123 45 67",
     {Reason::telephone}},
    {"PhoneWithDoubleZeroAndBracketedZero",
     "Bob\n0049 (0)30 1234567",
     "Bobby\n030-1234567",
     {Reason::telephone}},
    {"PhoneOfNorthAmerica", "Cy\n+1 (555) 123-4567", "Cyrus\n(555) 123-4567", {Reason::telephone}},
    {"NameInOtherCaseAndOrder", "Smith, Ann\nRome", "ann SMITH\nParis", {Reason::name}},
    {"NameWithAndWithoutAccents", "Ren\xc3\xa9\x65 J\xc3\xb6rg", "Renee Jorg\nx", {Reason::name}},
    {"NameInWindows1252", "Ren\xe9\x65\n", "RENEE", {Reason::name}},
    {"NameDecomposed", "Jo\xcc\x88rg", "J\xc3\xb6rg", {Reason::name}},
    {"AllThreeAtOnce",
     "Ann Smith\nann@ex.org\n+44 20 7946 0958",
     "ann smith\nANN@ex.org\n020 7946 0958",
     {Reason::email, Reason::telephone, Reason::name}},
    // Near misses: other people.
    {"OtherAddressSameName", "Ann\nann@ex.org", "Bob\nann@ex.com", {}},
    {"AddressInsideALongerOne", "A\nann@ex.org", "B\njoann@ex.org", {}},
    {"SixDigitsOnly", "A\n123456", "B\n0123456", {}},
    {"OneDigitMore", "A\n030 1234567", "B\n030 12345678", {}},
    {"SameLastDigitsOtherAreaCode", "A\n030 1234567", "B\n040 1234567", {}},
    {"NumberInsideALongerOne", "A\n030 1234567", "B\n030 1234567 89", {}},
    {"SameBirthday", "A\nBirthday: 1980-03-05", "B\nBirthday: 1980-03-05", {}},
    {"SameBirthdayWrittenAsDigits", "A\nBirthday: 05.03.1980", "B\nborn 05.03.1980", {}},
    {"SameDateWithoutLabel", "A\n1980-03-05", "B\n1980-03-05", {}},
    {"NameOneWordMore", "Ann Smith", "Ann Smith Jones", {}},
    {"NameOtherWord", "Ann Smith", "Anne Smith", {}},
    {"SameSecondLineOnly", "Ann\nRome", "Bob\nRome", {}},
    {"EmptyFirstLinesOnly", "  \n---\nx", "--\ny", {}},
};

class TwoFriends : public ::testing::TestWithParam<Pair> {};

TEST_P(TwoFriends, AreGroupedForTheSharedKeysOnly) {
    const Pair& p = GetParam();
    const TempBook dir;
    // A friend of no one between them, so that the numbers are those of the records.
    dir.write(store::dataFileName,
              p.first + "|Zed Other\nzed@other.net\n+7 495 0000000|" + p.second + "|");
    const tidy::Duplicates found = tidy::findDuplicates(dir.folder());
    ASSERT_EQ(found.error, 0);
    EXPECT_EQ(found.friends, 3U);
    if (p.why.empty()) {
        EXPECT_TRUE(found.groups.empty()) << tidy::duplicatesText(found);
        return;
    }
    ASSERT_EQ(found.groups.size(), 1U) << tidy::duplicatesText(found);
    const tidy::Group& group = found.groups[0];
    ASSERT_EQ(group.members.size(), 2U);
    EXPECT_EQ(group.members[0].number, 1U);
    EXPECT_EQ(group.members[1].number, 3U);
    std::vector<Reason> why;
    for (const tidy::Why& w : group.why) {
        why.push_back(w.reason);
    }
    EXPECT_EQ(why, p.why) << tidy::duplicatesText(found);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoFriends, ::testing::ValuesIn(pairs),
                         [](const ::testing::TestParamInfo<Pair>& info) {
                             return std::string(info.param.name);
                         });

TEST(Keys, AreTheFormsThatCompare) {
    std::vector<std::string> keys;
    std::vector<std::string> written;
    tidy::phoneKeys("Tel +49 (0)30 123 4567, mobile 0171 2345678\nBirthday 05.03.1980", keys,
                    &written);
    EXPECT_EQ(keys, (std::vector<std::string>{"301234567", "1712345678"}));
    EXPECT_EQ(written, (std::vector<std::string>{"+49 (0)30 123 4567", "0171 2345678"}));
    tidy::emailKeys("A <Ann@Ex.org>, ann@ex.ORG; bob@ex.org", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"ann@ex.org", "bob@ex.org"}));
    EXPECT_EQ(tidy::nameKey("\n  \xc3\x86sa \xc3\x98stergaard-M\xc3\xbcller  \nx"),
              "aesa muller ostergaard");
    EXPECT_EQ(tidy::nameKey("\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0 \xd0\x98"),
              "\xd0\xb0\xd0\xbd\xd0\xbd\xd0\xb0 \xd0\xb8");  // Cyrillic in lower case
    EXPECT_EQ(tidy::nameKey("--- ***"), "");
}

// Friends linked one after the other are one group, a friend is in one group only, a key that
// only some of them share names them; an empty record and a final piece without '|' are counted:
// numbers as the records are counted, groups in the book's order.
TEST(Duplicates, GroupsManyFriendsAndTellsWhy) {
    const TempBook dir;
    dir.write(store::dataFileName,
              "Ann Smith\nann@ex.org|Bobby\n030 1234567||Ann Smith\n+49 30 1234567|"
              "Cy\nANN@EX.ORG|ann smith\nann@ex.org|Bob\nbob@ex.org|bob\nBOB@ex.org");
    const tidy::Duplicates found = tidy::findDuplicates(dir.folder());
    ASSERT_EQ(found.error, 0);
    EXPECT_EQ(found.friends, 7U);
    EXPECT_EQ(tidy::duplicatesText(found),
              "5 friends with the same e-mail address ann@ex.org (1, 4 and 5); the same telephone "
              "number 030 1234567 (2 and 3); the same name ann smith (1, 3 and 5):\n"
              "  1  Ann Smith\n"
              "  2  Bobby\n"
              "  3  Ann Smith\n"
              "  4  Cy\n"
              "  5  ann smith\n"
              "\n"
              "2 friends with the same e-mail address bob@ex.org; the same name bob:\n"
              "  6  Bob\n"
              "  7  bob\n"
              "\n"
              "2 groups. quorvelin-cli merge N M... makes one friend of friends N, M...\n");
}

// A book, and the groups found in it: each as its friends' numbers, then each reason and the
// friends that hold it ("1 2 3: email 1 3, telephone 2 3, name 1 2"); groups apart by " / ".
struct People {
    const char* name;
    std::string book;
    std::string groups;
};

void PrintTo(const People& p, std::ostream* os) {
    *os << p.name;
}

std::string groupsOf(const tidy::Duplicates& found) {
    static const char* const reasonNames[] = {"email", "telephone", "name"};
    std::string out;
    for (const tidy::Group& group : found.groups) {
        out += out.empty() ? "" : " / ";
        for (std::size_t m = 0; m < group.members.size(); ++m) {
            out += (m == 0 ? "" : " ") + std::to_string(group.members[m].number);
        }
        for (std::size_t w = 0; w < group.why.size(); ++w) {
            out += w == 0 ? ": " : ", ";
            out += reasonNames[static_cast<int>(group.why[w].reason)];
            for (const std::uint64_t number : group.why[w].numbers) {
                out += ' ' + std::to_string(number);
            }
        }
    }
    return out;
}

const People people[] = {
    // The three are one person: each links to the next through a key.
    {"ThreeFriendsOneAfterTheOther",
     "Anna Berger\nanna.berger@example.org|Berger, Anna\n+49 151 2345678|"
     "A. Berger\nanna.berger@example.org\n+49 151 2345678|",
     "1 2 3: email 1 3, telephone 2 3, name 1 2"},
    {"ChainThroughANumberInTwoSpacings",
     "Carla Diaz\ncarla@ex.org|C. Diaz\ncarla@ex.org\n0171 2345678|Diaz\n0171 234 56 78|",
     "1 2 3: email 1 2, telephone 2 3"},
    {"OnePersonForTwoReasons", "Dan\ndan@ex.org\n030 1234567|Daniel\nDAN@ex.org\n+49 30 1234567|",
     "1 2: email 1 2, telephone 1 2"},
    {"NameWhereNothingDisagrees", "Ann Smith\nann@ex.org|Ann Smith\n030 1234567|Ann Smith|",
     "1 2 3: name 1 2 3"},
    // A common name is not one person where their addresses or numbers disagree.
    {"CommonNameOtherAddresses", "Ann Smith\nann@one.org|Ann Smith\nann@two.org|", ""},
    {"CommonNameOtherNumbers", "Ann Smith\n030 1234567|Ann Smith\n040 7654321|", ""},
    {"CommonNameAddressOfAnotherFriendOfTheSamePerson",
     "Ann Smith\nann@one.org|Ann Smith\n030 1234567|A. Smith\nann@two.org\n030 1234567|",
     "2 3: telephone 2 3"},
    // Without an address or a number, the name does not tell which of the two she is.
    {"NameBetweenTwoPeopleJoinsNeither",
     "Ann Smith\nann@one.org|Ann Smith|Ann Smith\nann@two.org|Ann Smith|", "2 4: name 2 4"},
    {"AddressSharedAndAnotherNot",
     "Ann Smith\nann@one.org|Ann Smith\nann@one.org|Ann Smith\nann@two.org|",
     "1 2: email 1 2, name 1 2"},
};

class Groups : public ::testing::TestWithParam<People> {};

TEST_P(Groups, AreOnePersonEach) {
    const People& p = GetParam();
    const TempBook dir;
    dir.write(store::dataFileName, p.book);
    const tidy::Duplicates found = tidy::findDuplicates(dir.folder());
    ASSERT_EQ(found.error, 0);
    EXPECT_EQ(groupsOf(found), p.groups) << tidy::duplicatesText(found);
}

INSTANTIATE_TEST_SUITE_P(Cases, Groups, ::testing::ValuesIn(people),
                         [](const ::testing::TestParamInfo<People>& info) {
                             return std::string(info.param.name);
                         });

// Numbers of one, two and three digits stand in one column, and so do the first lines.
TEST(Duplicates, NumbersOfEveryWidthStandInOneColumn) {
    const TempBook dir;
    std::string book;
    for (int i = 1; i <= 120; ++i) {
        book += i == 9 || i == 10 || i == 120 ? "Ann Smith|" : "Friend " + std::to_string(i) + "|";
    }
    dir.write(store::dataFileName, book);
    EXPECT_EQ(tidy::duplicatesText(tidy::findDuplicates(dir.folder())),
              "3 friends with the same name ann smith:\n"
              "    9  Ann Smith\n"
              "   10  Ann Smith\n"
              "  120  Ann Smith\n"
              "\n"
              "1 group. quorvelin-cli merge N M... makes one friend of friends N, M...\n");
}

// For scripts: quotes, backslashes and control characters escaped, bytes that are not UTF-8
// read as Windows-1252.
TEST(Duplicates, AsJson) {
    const TempBook dir;
    dir.write(store::dataFileName, "Ann \"A\\B\"\tx\na@x.org|Ren\xe9\na@x.org|");
    EXPECT_EQ(tidy::duplicatesJson(tidy::findDuplicates(dir.folder())),
              "{\"groups\": [\n"
              "  {\"why\": [{\"reason\": \"email\", \"key\": \"a@x.org\", \"numbers\": [1, 2]}], "
              "\"friends\": "
              "[{\"number\": 1, \"first_line\": \"Ann \\\"A\\\\B\\\"\\tx\"}, "
              "{\"number\": 2, \"first_line\": \"Ren\xc3\xa9\"}]}\n"
              "]}\n");
    dir.write(store::dataFileName, "Ann|Bob|");
    EXPECT_EQ(tidy::duplicatesJson(tidy::findDuplicates(dir.folder())), "{\"groups\": []}\n");
}
}  // namespace
