// Merges, byte for byte: the first friend's text and then the others' lines it does not hold,
// the others out of the book, all texts in the trash; Undo takes the merge back.
#include "tidy/merge.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "store/data_format.h"
#include "store/undo.h"
#include "tests/store/changes.h"
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"

namespace {

using testing_support::changed;
using testing_support::deleted;
using testing_support::FixedTrashClock;
using testing_support::TempBook;
using namespace std::string_literals;

// The trash gets the texts in the book's order.
struct Case {
    const char* name;
    std::string book;
    std::vector<std::uint64_t> numbers;
    std::string after;
    std::string trash;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case cases[] = {
    {"TwoFriends",
     "Ann\nann@ex.org|Bob|Ann Smith\nann@ex.org\n+1 555 1234567|",
     {1, 3},
     "Bob|Ann\nann@ex.org\nAnn Smith\n+1 555 1234567|",
     changed("Ann\nann@ex.org") + deleted("Ann Smith\nann@ex.org\n+1 555 1234567")},
    {"LaterFirst",
     "Ann\nRome|Bob|Ann\nParis\nRome|",
     {3, 1},
     "Bob|Ann\nParis\nRome|",
     deleted("Ann\nRome") + changed("Ann\nParis\nRome")},
    {"ThreeSharingLines",
     "A\nx\ny\n|B\ny\n  x \r\nz\n\n|C\nz\nw|",
     {1, 2, 3},
     "A\nx\ny\nB\nz\nC\nw\n|",
     changed("A\nx\ny\n") + deleted("B\ny\n  x \r\nz\n\n") + deleted("C\nz\nw")},
    {"NothingNew", "Ann\nRome|Ann|", {1, 2}, "Ann\nRome|", changed("Ann\nRome") + deleted("Ann")},
    {"AmongEmptyRecordsAndAFinalPiece",
     "|A|B||C\nc|D\nd",
     {2, 4},
     "A|C\nc|B\nD\nd|",
     changed("B") + deleted("D\nd")},
    {"BytesAsTheyAre",
     "Ren\xe9\nx\0y|Ren\xc3\xa9\nx\0y\n\xff|"s,
     {1, 2},
     "Ren\xe9\nx\0y\nRen\xc3\xa9\n\xff|"s,
     changed("Ren\xe9\nx\0y"s) + deleted("Ren\xc3\xa9\nx\0y\n\xff"s)},
};

class Merging : public ::testing::TestWithParam<Case> {};

TEST_P(Merging, MakesOneFriendAndUndoTakesItBack) {
    const Case& c = GetParam();
    FixedTrashClock clock;
    const TempBook dir;
    dir.write(store::dataFileName, c.book);
    const auto before = testing_support::identitiesOf(dir.folder());
    const tidy::Merge merge = tidy::mergeFriends(dir.folder(), c.numbers);
    ASSERT_EQ(merge.result, tidy::Merge::Result::merged) << merge.outcome.message();
    EXPECT_FALSE(merge.outcome.hasMessage()) << merge.outcome.message();
    EXPECT_EQ(dir.bytes(store::dataFileName), c.after);
    EXPECT_EQ(dir.bytes(store::trashFileName), c.trash);
    // The merged friend has the first one's identity; the others' are gone.
    const auto after = testing_support::identitiesOf(dir.folder());
    std::map<std::string, std::string> uidOf(before.begin(), before.end());
    ASSERT_FALSE(after.empty());
    std::string firstText;
    std::size_t number = 0;
    for (const auto& [text, uid] : before) {
        if (++number == c.numbers[0]) {
            firstText = text;
        }
    }
    EXPECT_EQ(after.back().first, merge.text);
    EXPECT_EQ(after.back().second, uidOf.at(firstText));

    const store::Undone undone = store::undoLastChange(dir.folder());
    ASSERT_TRUE(undone.outcome.changed()) << undone.outcome.message();
    EXPECT_EQ(undone.said.rfind("Undo took back the merge of ", 0), 0U) << undone.said;
    // Every friend back as it was, with its identity (those that came back at the end).
    const auto undoneFriends = testing_support::identitiesOf(dir.folder());
    using Friends = std::multimap<std::string, std::string>;
    EXPECT_EQ(Friends(undoneFriends.begin(), undoneFriends.end()),
              Friends(before.begin(), before.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, Merging, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Friends merged at the end of the book come back where they were: the book byte for byte.
TEST(Merging, OfTheLastFriendsIsUndoneByteForByte) {
    FixedTrashClock clock;
    const TempBook dir;
    const std::string book = "Zed|Ann\nann@ex.org\n|Ann S.\nann@ex.org\n030 1234567|";
    dir.write(store::dataFileName, book);
    ASSERT_EQ(tidy::mergeFriends(dir.folder(), {2, 3}).result, tidy::Merge::Result::merged);
    EXPECT_EQ(dir.bytes(store::dataFileName), "Zed|Ann\nann@ex.org\nAnn S.\n030 1234567\n|");
    ASSERT_TRUE(store::undoLastChange(dir.folder()).outcome.changed());
    EXPECT_EQ(dir.bytes(store::dataFileName), book);
}

// A number that names no friend: nothing changes, and why is told.
TEST(Merging, OfAFriendNotInTheBookChangesNothing) {
    const TempBook dir;
    dir.write(store::dataFileName, "A|B||C|");
    const tidy::Merge merge = tidy::mergeFriends(dir.folder(), {1, 4});
    EXPECT_EQ(merge.result, tidy::Merge::Result::notFriends);
    EXPECT_EQ(merge.missing, 4U);
    EXPECT_EQ(merge.friends, 3U);
    EXPECT_EQ(dir.bytes(store::dataFileName), "A|B||C|");
    EXPECT_FALSE(dir.has(store::trashFileName));
}

// The window merges the texts it showed: when another copy of the program changed the book
// since, the numbers may name other friends, and nothing is merged.
TEST(Merging, OfTextsNoLongerThoseShownChangesNothing) {
    const TempBook dir;
    dir.write(store::dataFileName, "A|B|C|");
    std::vector<std::string> shown;
    int error = 0;
    ASSERT_TRUE(tidy::readFriends(dir.folder(), {3, 1, 9}, shown, error));
    EXPECT_EQ(shown, (std::vector<std::string>{"C", "A", ""}));
    shown.pop_back();
    dir.write(store::dataFileName, "B|C|A|");
    EXPECT_EQ(tidy::mergeFriends(dir.folder(), {3, 1}, &shown).result,
              tidy::Merge::Result::changedSince);
    EXPECT_EQ(dir.bytes(store::dataFileName), "B|C|A|");
    EXPECT_EQ(tidy::mergeFriends(dir.folder(), {2, 3}, &shown).result, tidy::Merge::Result::merged);
    EXPECT_EQ(dir.bytes(store::dataFileName), "B|C\nA|");
}

TEST(MergedText, KeepsTheFirstTextAndAddsNewLinesInOrder) {
    EXPECT_EQ(tidy::mergedText({"A\nb", "b\nc\n", "c\nd"}), "A\nb\nc\nd");
    EXPECT_EQ(tidy::mergedText({"A\r\nb\r\n", " b\r\nc\r"}), "A\r\nb\r\nc\r\n");
    EXPECT_EQ(tidy::mergedText({"A", "\n\n  \nA\n"}), "A");
}

}  // namespace
