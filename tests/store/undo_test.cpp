// Undo takes back the newest change of the book, whoever made it, byte for byte.
#include "store/undo.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/identities.h"
#include "store/import_append.h"
#include "store/trash_listing.h"
#include "store/trash_restore.h"
#include "tests/store/changes.h"
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"

namespace {

using testing_support::FixedTrashClock;
using testing_support::identitiesOf;
using testing_support::TempBook;
using Make = std::function<store::Outcome(const store::Folder&)>;

struct Case {
    const char* name;
    std::string book;  // laid, then given identities
    Make change;
    const char* said;  // the start of what Undo says
    std::string trash = {};
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const std::string ann = std::string("Ann Smith\r\nRome\n\xc3\xa9\xe9", 17);

class UndoTheChange : public ::testing::TestWithParam<Case> {};

// The friends in the book, as they were, byte for byte, each with its identity. (A friend that
// comes back comes at the end of the book, as a restore brings it.)
std::map<std::string, std::string> friendsOf(const store::Folder& book) {
    std::map<std::string, std::string> friends;
    for (const auto& [text, uid] : identitiesOf(book)) {
        friends.emplace(text, uid);
    }
    return friends;
}

TEST_P(UndoTheChange, GivesTheFriendsAndTheirIdentitiesBack) {
    const Case& c = GetParam();
    const TempBook dir;
    FixedTrashClock clock;
    dir.write(store::dataFileName, c.book);
    if (!c.trash.empty()) {
        dir.write(store::trashFileName, c.trash);
    }
    const auto before = friendsOf(dir);
    ASSERT_TRUE(c.change(dir).changed());
    ASSERT_NE(friendsOf(dir), before);

    const store::Undone undone = store::undoLastChange(dir);
    ASSERT_TRUE(undone.outcome.changed()) << undone.outcome.message() << undone.said;
    EXPECT_EQ(undone.said.rfind(c.said, 0), 0U) << undone.said;
    EXPECT_EQ(friendsOf(dir), before);
    EXPECT_EQ(dir.bytes(store::dataFileName)->size(), c.book.size());
}

store::Outcome importTwo(const store::Folder& book) {
    return testing_support::importFriends(book, {"Cy", "Dee\nx"});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, UndoTheChange,
    ::testing::Values(
        Case{"Add", "Bob|", [](const store::Folder& b) { return store::appendFriend(b, "Cy"); },
             "Undo took back the adding of Cy"},
        Case{"Delete", ann + "|Bob|",
             [](const store::Folder& b) { return store::removeRecord(b, 1); },
             "Undo took back the Delete of Ann Smith"},
        Case{"Update", ann + "|Bob|",
             [](const store::Folder& b) { return store::replaceRecord(b, 1, "Anne"); },
             "Undo took back the Update of Ann Smith"},
        Case{"Import", "Bob|", importTwo, "Undo took back the import of 2 friends"},
        Case{"Restore", "Ann|",
             [](const store::Folder& b) { return store::restoreFromTrash(b, 1); },
             "Undo took back the restore of Bob", testing_support::deleted("Bob")}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Undo, TakesBackOneChangeAfterAnotherAndThenHasNothingLeft) {
    const TempBook dir;
    FixedTrashClock clock;
    ASSERT_TRUE(store::appendFriend(dir, "Ann").changed());
    ASSERT_TRUE(store::appendFriend(dir, "Bob").changed());
    ASSERT_TRUE(store::removeRecord(dir, 1).changed());
    EXPECT_EQ(store::undoLastChange(dir).said, "Undo took back the Delete of Ann.");
    EXPECT_EQ(dir.bytes(store::dataFileName), "Bob|Ann|");
    EXPECT_EQ(store::undoLastChange(dir).said, "Undo took back the adding of Bob.");
    EXPECT_EQ(store::undoLastChange(dir).said, "Undo took back the adding of Ann.");
    EXPECT_EQ(dir.bytes(store::dataFileName), "");
    const store::Undone none = store::undoLastChange(dir);
    EXPECT_EQ(none.outcome.status(), store::Outcome::Status::nothingToDo);
    EXPECT_EQ(none.said, "There is no change to take back.");
    // What Undo took out is in the trash: nothing is lost.
    EXPECT_EQ(store::listTrash(dir).entries.size(), 2U);
}

TEST(Undo, ChangesNothingWhenTheFriendChangedAgainSince) {
    const TempBook dir;
    FixedTrashClock clock;
    dir.write(store::dataFileName, "Ann|Bob|");
    identitiesOf(dir);
    ASSERT_TRUE(store::replaceRecord(dir, 1, "Anne").changed());
    // Edited by hand afterwards: the friend has another text now, and another identity.
    dir.write(store::dataFileName, "Bob|Anne Smith|");
    const store::Undone undone = store::undoLastChange(dir);
    EXPECT_FALSE(undone.outcome.changed());
    EXPECT_NE(undone.said.find("changed again since"), std::string::npos) << undone.said;
    EXPECT_EQ(dir.bytes(store::dataFileName), "Bob|Anne Smith|");
}

// Changes made while the identity file does not know the friends (it is missing, or the book was
// edited by hand since): each change names the friends it takes out all the same, so Undo gives
// each one back, byte for byte.
TEST(Undo, TakesBackChangesOfFriendsTheIdentityFileDidNotKnow) {
    const std::string zoe =
        "Zo\xc3\xab\r\nStra\xc3\x9f"
        "e 5";
    const std::string bob = "Bob Caf\xe9\n\n  bob@example.org";
    const std::string book = "Ann|" + zoe + "|" + bob + "|Carl|";
    for (const bool handEdited : {false, true}) {
        SCOPED_TRACE(handEdited ? "edited by hand" : "no identity file");
        const TempBook dir;
        FixedTrashClock clock;
        if (handEdited) {
            dir.write(store::dataFileName, "Ann|Carl|");
            identitiesOf(dir);
        }
        dir.write(store::dataFileName, book);
        ASSERT_TRUE(store::removeRecord(dir, 2).changed());
        ASSERT_TRUE(store::replaceRecord(dir, 2, bob + " (new)").changed());
        ASSERT_EQ(dir.bytes(store::dataFileName), "Ann|Carl|" + bob + " (new)|");

        EXPECT_EQ(store::undoLastChange(dir).said, "Undo took back the Update of Bob Caf\xe9.");
        EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|Carl|" + bob + "|");
        EXPECT_EQ(store::undoLastChange(dir).said, "Undo took back the Delete of Zo\xc3\xab.");
        std::string both = "Ann|Carl|" + bob;
        both += '|';
        both += zoe;
        both += '|';
        EXPECT_EQ(dir.bytes(store::dataFileName), both);
    }
}

}  // namespace
