// Every friend's identity: the log read and resolved against the book, and kept, ended, given
// and brought back by the changes of the book.
#include "store/identities.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/book/book_export.h"
#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/import_append.h"
#include "store/trash_listing.h"
#include "store/trash_restore.h"
#include "store/undo.h"
#include "tests/store/changes.h"
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"

namespace {

using testing_support::FixedTrashClock;
using testing_support::identitiesOf;
using testing_support::TempBook;

std::vector<store::TextKey> keysOf(const std::vector<std::string>& texts) {
    std::vector<store::TextKey> keys;
    keys.reserve(texts.size());
    for (const std::string& text : texts) {
        keys.push_back(store::keyOfText(text));
    }
    return keys;
}

std::string logOf(const std::vector<std::string>& lines) {
    std::string log = "Quorvelin identities\n";
    for (const std::string& line : lines) {
        log += line;
    }
    return log;
}

std::string has(const std::string& uid, const std::string& text) {
    return store::identityLine(uid, store::keyOfText(text));
}

struct Resolving {
    const char* name;
    std::string log;
    std::vector<std::string> book;
    // The UID each record gets; "new" for a new one.
    std::vector<std::string> uids;
};

void PrintTo(const Resolving& r, std::ostream* os) {
    *os << r.name;
}

class Resolve : public ::testing::TestWithParam<Resolving> {};

TEST_P(Resolve, GivesEachRecordOneUidAndNoUidTwice) {
    const Resolving& r = GetParam();
    const store::IdentityLog log = store::IdentityLog::parse(r.log);
    const store::Resolved resolved = store::resolve(log, keysOf(r.book));
    ASSERT_EQ(resolved.uids.size(), r.book.size());
    std::set<std::string_view> distinct(resolved.uids.begin(), resolved.uids.end());
    EXPECT_EQ(distinct.size(), resolved.uids.size());
    std::size_t fresh = 0;
    for (std::size_t i = 0; i < r.book.size(); ++i) {
        if (r.uids[i] == "new") {
            EXPECT_EQ(resolved.uids[i].size(), 36U) << i;
            ++fresh;
        } else {
            EXPECT_EQ(resolved.uids[i], r.uids[i]) << i;
        }
    }
    EXPECT_EQ(resolved.fresh.size(), fresh);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, Resolve,
    ::testing::Values(Resolving{"NoLogGivesEveryFriendANewUid", "", {"Ann", "Bob"}, {"new", "new"}},
                      Resolving{"TextsFoundKeepTheirUids",
                                logOf({has("a", "Ann"), has("b", "Bob")}),
                                {"Bob", "Ann", "Cy"},
                                {"b", "a", "new"}},
                      Resolving{"TheLatestTextCounts",
                                logOf({has("a", "Ann"), has("a", "Anne")}),
                                {"Ann", "Anne"},
                                {"new", "a"}},
                      Resolving{"SameTextTwiceTakesTheUidsInTheirOrder",
                                logOf({has("one", "Ann"), has("two", "Ann")}),
                                {"Ann", "Bob", "Ann", "Ann"},
                                {"one", "new", "two", "new"}},
                      Resolving{"AFriendGoneIsNotGivenOut",
                                logOf({has("a", "Ann"), store::endedLine("a")}),
                                {"Ann"},
                                {"new"}},
                      Resolving{"BroughtBackAfterItWasGone",
                                logOf({has("a", "Ann"), store::endedLine("a"), has("a", "Ann")}),
                                {"Ann"},
                                {"a"}},
                      Resolving{"DamagedLinesArePassedOver",
                                logOf({has("a", "Ann"), "garbage\n", "+ 3 zz b\n", has("b", "Bob"),
                                       "+ 3"}),
                                {"Ann", "Bob"},
                                {"a", "b"}},
                      Resolving{"ALogWithoutItsFirstLineStillCounts",
                                has("a", "Ann") + has("b", "Bob"),
                                {"Bob"},
                                {"b"}},
                      Resolving{"UidsWithBlanksAndAnyByte",
                                logOf({has("card 1%\n\x7f", "Ann")}),
                                {"Ann"},
                                {"card 1%\n\x7f"}}),
    [](const ::testing::TestParamInfo<Resolving>& info) { return std::string(info.param.name); });

// The friends of the book by text, with their UIDs.
std::map<std::string, std::string> byText(const store::Folder& book) {
    std::map<std::string, std::string> uids;
    for (const auto& [text, uid] : identitiesOf(book)) {
        uids[text] = uid;
    }
    return uids;
}

TEST(Identities, KeptByAnUpdateEndedByADeleteBroughtBackByARestore) {
    const TempBook dir;
    FixedTrashClock clock;
    ASSERT_TRUE(store::appendFriend(dir, "Ann").changed());
    ASSERT_TRUE(store::appendFriend(dir, "Bob").changed());
    ASSERT_TRUE(store::appendFriend(dir, "Cy").changed());
    const auto first = byText(dir);
    ASSERT_EQ(first.size(), 3U);

    ASSERT_TRUE(store::replaceRecord(dir, 1, "Anne").changed());
    auto now = byText(dir);
    EXPECT_EQ(now.at("Anne"), first.at("Ann"));
    EXPECT_EQ(now.at("Bob"), first.at("Bob"));

    ASSERT_TRUE(store::removeRecord(dir, 1).changed());  // Bob
    EXPECT_EQ(byText(dir).count("Bob"), 0U);
    ASSERT_TRUE(store::restoreFromTrash(dir, 1).changed());
    EXPECT_EQ(byText(dir).at("Bob"), first.at("Bob"));

    ASSERT_TRUE(store::removeRecord(dir, 1).changed());  // Cy
    ASSERT_TRUE(store::appendFriend(dir, "Cy").changed());
    EXPECT_NE(byText(dir).at("Cy"), first.at("Cy"));  // a friend added anew is a new friend
}

TEST(Identities, ABookEditedByHandKeepsTheUidsOfTheTextsThatStayed) {
    const TempBook dir;
    for (const char* text : {"Ann", "Bob", "Cy"}) {
        ASSERT_TRUE(store::appendFriend(dir, text).changed());
    }
    const auto first = byText(dir);
    dir.write(store::dataFileName, "Cy|Bobby|Ann|Dee|");  // an editor's work
    const auto now = byText(dir);
    EXPECT_EQ(now.at("Cy"), first.at("Cy"));
    EXPECT_EQ(now.at("Ann"), first.at("Ann"));
    EXPECT_EQ(now.count("Bobby"), 1U);
    EXPECT_NE(now.at("Bobby"), first.at("Bob"));
    // What was given out is written down: the next look gives the same.
    EXPECT_EQ(byText(dir), now);
}

// A book changed in a text editor, one look at a time: which friend each record is, and that
// the friends that left are ended in the log.
struct EditorEdit {
    const char* name;
    std::vector<std::string> edits;  // the book as the editor saves it, looked at after each
    // For each record of the last edit: the first book's friend whose UID it keeps (its index),
    // or -1 for a new one.
    std::vector<int> keeps;
};

void PrintTo(const EditorEdit& e, std::ostream* os) {
    *os << e.name;
}

class EditedByHand : public ::testing::TestWithParam<EditorEdit> {};

TEST_P(EditedByHand, AFriendKeepsItsUidWhereItStood) {
    const EditorEdit& e = GetParam();
    const TempBook dir;
    const std::vector<std::string> first = {"Ann", "Bob", "Cy", "Dee"};
    for (const std::string& text : first) {
        ASSERT_TRUE(store::appendFriend(dir, text).changed());
    }
    std::vector<std::string> uids;
    for (const auto& [text, uid] : identitiesOf(dir)) {
        uids.push_back(uid);
    }
    ASSERT_EQ(uids.size(), first.size());
    std::vector<std::pair<std::string, std::string>> now;
    for (const std::string& book : e.edits) {
        dir.write(store::dataFileName, book);
        now = identitiesOf(dir);
    }
    ASSERT_EQ(now.size(), e.keeps.size());
    std::set<std::string> kept;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (e.keeps[i] < 0) {
            EXPECT_EQ(std::find(uids.begin(), uids.end(), now[i].second), uids.end())
                << now[i].first << " took an old friend's UID";
        } else {
            EXPECT_EQ(now[i].second, uids[static_cast<std::size_t>(e.keeps[i])]) << now[i].first;
            kept.insert(now[i].second);
        }
    }
    // What was found is written down: the next look gives the same, and those that left are
    // gone from the log.
    EXPECT_EQ(identitiesOf(dir), now);
    const store::IdentityLog log =
        store::IdentityLog::parse(dir.bytes(store::identityFileName).value());
    for (const std::string& uid : uids) {
        EXPECT_EQ(log.isLive(uid), kept.count(uid) == 1) << uid;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditedByHand,
    ::testing::Values(
        EditorEdit{"OneLineChanged", {"Ann|Bob\n555 0100|Cy|Dee|"}, {0, 1, 2, 3}},
        EditorEdit{"FirstAndLastChanged", {"Anna|Bob|Cy|Deirdre|"}, {0, 1, 2, 3}},
        EditorEdit{"TwoNeighboursChanged", {"Ann|Bobby|Cyd|Dee|"}, {0, 1, 2, 3}},
        EditorEdit{"EveryFriendChanged", {"Ann 1|Bob 1|Cy 1|Dee 1|"}, {0, 1, 2, 3}},
        EditorEdit{"NeighboursChangedOneLookAfterTheOther",
                   {"Ann|Bobby|Cy|Dee|", "Ann|Bobby|Cyd|Dee|", "Anna|Bobby|Cyd|Dee|"},
                   {0, 1, 2, 3}},
        EditorEdit{"AFriendInserted", {"Ann|Eve|Bob|Cy|Dee|"}, {0, -1, 1, 2, 3}},
        EditorEdit{"AFriendInsertedThenItsNeighbourChanged",
                   {"Ann|Eve|Bob|Cy|Dee|", "Ann|Eve|Bobby|Cy|Dee|"},
                   {0, -1, 1, 2, 3}},
        EditorEdit{"AFriendRemoved", {"Ann|Cy|Dee|"}, {0, 2, 3}},
        EditorEdit{"OneRemovedItsNeighbourChanged", {"Ann|Cyd|Dee|"}, {0, -1, 3}},
        EditorEdit{"OneChangedOneInsertedInItsPlace", {"Ann|Bobby|Eve|Cy|Dee|"}, {0, -1, -1, 2, 3}},
        EditorEdit{"Reordered", {"Dee|Cy|Ann|Bob|"}, {3, 2, 0, 1}},
        EditorEdit{"ReorderedAndOneChanged", {"Cy|Ann|Bobby|Dee|"}, {2, 0, 1, 3}},
        EditorEdit{"AFriendDuplicated", {"Ann|Bob|Bob|Cy|Dee|"}, {0, 1, -1, 2, 3}},
        EditorEdit{"ALineBreakAfterTheLastBar", {"Ann|Bob|Cy|Dee|\n"}, {0, 1, 2, 3}}),
    [](const ::testing::TestParamInfo<EditorEdit>& info) { return std::string(info.param.name); });

// A line break an editor put after the last '|' becomes the start of the next friend's record:
// the identity file knows the friend by that record, so a look at the book finds it as it is
// and has nothing to write, whichever change added it.
TEST(Identities, AFriendAddedBehindAFinalPieceIsKnownByItsRecord) {
    const std::vector<std::pair<const char*, std::function<bool(const store::Folder&)>>> adds = {
        {"add",
         [](const store::Folder& book) { return store::appendFriend(book, "Pia").changed(); }},
        {"import",
         [](const store::Folder& book) {
             store::FriendsAppend import(book);
             return import.begin().changed() && import.add("Pia").changed() &&
                    import.commit().changed();
         }},
        {"Update",
         [](const store::Folder& book) { return store::replaceRecord(book, 1, "Pia").changed(); }},
    };
    for (const auto& [name, add] : adds) {
        SCOPED_TRACE(name);
        const TempBook dir;
        FixedTrashClock clock;
        for (const char* text : {"Ann", "Bob"}) {
            ASSERT_TRUE(store::appendFriend(dir, text).changed());
        }
        dir.write(store::dataFileName, *dir.bytes(store::dataFileName) + "\n");
        ASSERT_TRUE(add(dir));
        const std::string log = dir.bytes(store::identityFileName).value();
        const store::IdentityLog read = store::IdentityLog::parse(log);
        const std::string_view pia = read.lines().back().uid;
        const auto now = identitiesOf(dir);
        ASSERT_FALSE(now.empty());
        EXPECT_EQ(now.back().first, "\nPia");
        EXPECT_EQ(now.back().second, pia);
        EXPECT_EQ(dir.bytes(store::identityFileName), log);
    }
}

// A file system mounted read-only: every call that would write is refused.
class ReadOnlyFileSystem : public store::FileSystem {
  public:
    int open(int dir, const char* name, int flags, mode_t mode) override {
        if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) {
            errno = EROFS;
            return -1;
        }
        return store::FileSystem::open(dir, name, flags, mode);
    }
    int rename(int, const char*, const char*) override { return refused(); }
    int link(int, const char*, const char*) override { return refused(); }
    int unlink(int, const char*) override { return refused(); }
    int mkdir(int, const char*, mode_t) override { return refused(); }

  private:
    static int refused() {
        errno = EROFS;
        return -1;
    }
};

// A command that only reads works on a book it cannot write: the identities are worked out in
// memory, and nothing is said of a file that is not there.
TEST(Identities, ABookOnAReadOnlyFileSystemIsExportedWithUids) {
    ReadOnlyFileSystem readOnly;
    const TempBook dir(readOnly);
    dir.write(store::dataFileName, "Ann|Bob|");
    std::ostringstream out;
    const interchange::BookExport done =
        interchange::exportBookToStream(dir, interchange::Format::vcard, out);
    EXPECT_TRUE(done.ok) << done.message;
    EXPECT_EQ(done.counts.friends, 2U);
    EXPECT_NE(out.str().find("\r\nUID:"), std::string::npos);
    EXPECT_FALSE(dir.has(store::identityFileName));
    // A change that must write them says so, of the file it could not make.
    store::FolderLock lock(dir);
    ASSERT_FALSE(lock.take(store::Action::removeFriend));
    store::BookIdentities book;
    const std::optional<store::Problem> failed =
        store::identifyBook(lock.held(), store::Action::removeFriend, book);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->words().find("deleting"), std::string::npos) << failed->words();
    EXPECT_EQ(failed->error, EROFS);
}

// The identity file's bytes as its header comment documents them. The hashes are XXH3's 64-bit
// values computed outside the program (`printf 'Ann' | xxhsum -H3`; the empty text's,
// 2d06800538d394c2, is the one xxHash documents): a change of the hash, its seed or the layout
// would give every friend of every book a new UID, and fails here.
TEST(Identities, TheFileReadsAndWritesItsDocumentedBytes) {
    EXPECT_EQ(store::keyOfText(""), (store::TextKey{0, 0x2d06800538d394c2ULL}));
    EXPECT_EQ(store::keyOfText("Ann"), (store::TextKey{3, 0x2f1b3bdeb1077c6bULL}));
    EXPECT_EQ(store::keyOfText("Ann\n555 0100"), (store::TextKey{12, 0x32c5e56dd40d6a35ULL}));
    EXPECT_EQ(store::identityLine("card b%", store::keyOfText("Ann\n555 0100")),
              "+ 12 32c5e56dd40d6a35 card%20b%25\n");
    EXPECT_EQ(store::endedLine("card b%"), "- card%20b%25\n");

    const TempBook dir;
    FixedTrashClock clock;
    const std::string written =
        "Quorvelin identities\n"
        "= 1700000000 add\n"
        "+ 3 2f1b3bdeb1077c6b card-a\n"
        "= 1700000001 import\n"
        "+ 12 32c5e56dd40d6a35 card%20b%25\n";
    dir.write(store::identityFileName, written);
    dir.write(store::dataFileName, "Ann\n555 0100|Ann|");
    const std::vector<std::pair<std::string, std::string>> expected = {{"Ann\n555 0100", "card b%"},
                                                                       {"Ann", "card-a"}};
    EXPECT_EQ(identitiesOf(dir), expected);
    EXPECT_EQ(dir.bytes(store::identityFileName), written);  // nothing new to write

    // An Update and a Delete add their lines after a line that names the change and its time.
    ASSERT_TRUE(store::replaceRecord(dir, 2, "Ann\n555 0100").changed());
    ASSERT_TRUE(store::removeRecord(dir, 1).changed());
    const std::string after = dir.bytes(store::identityFileName).value();
    ASSERT_EQ(after.compare(0, written.size(), written), 0);
    // The times of the changes, which the clock gives, read as T.
    std::string added;
    for (std::size_t at = written.size(); at < after.size(); ++at) {
        const bool time =
            after.compare(at > 0 ? at - 2 : at, 2, "= ") == 0 && (at < 2 || after[at - 3] == '\n');
        if (time && std::isdigit(static_cast<unsigned char>(after[at])) != 0) {
            added += 'T';
            while (at + 1 < after.size() &&
                   std::isdigit(static_cast<unsigned char>(after[at + 1]))) {
                ++at;
            }
        } else {
            added += after[at];
        }
    }
    EXPECT_EQ(added,
              "= T change\n"
              "+ 12 32c5e56dd40d6a35 card-a\n"
              "= T remove\n"
              "- card%20b%25\n");
}

// Friends of the same text are told apart by their order: a Delete of the second ends the
// second's UID, an Update of the first hands the first's on.
TEST(Identities, FriendsOfOneTextAreToldApartByTheirOrder) {
    const TempBook dir;
    FixedTrashClock clock;
    for (const char* text : {"Ann", "Bob", "Ann", "Ann"}) {
        ASSERT_TRUE(store::appendFriend(dir, text).changed());
    }
    const auto first = identitiesOf(dir);
    ASSERT_TRUE(store::removeRecord(dir, 3).changed());
    ASSERT_TRUE(store::replaceRecord(dir, 1, "Anne").changed());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Bob", first[1].second}, {"Ann", first[3].second}, {"Anne", first[0].second}};
    EXPECT_EQ(identitiesOf(dir), expected);
    const store::IdentityLog log =
        store::IdentityLog::parse(dir.bytes(store::identityFileName).value());
    EXPECT_FALSE(log.isLive(first[2].second));
}

TEST(Identities, AMissingOrDamagedFileIsWrittenAgain) {
    for (const std::string& damage : {std::string(), std::string("junk\x00\n", 6)}) {
        SCOPED_TRACE(damage.empty() ? "missing" : "damaged");
        const TempBook dir;
        dir.write(store::dataFileName, "Ann|Bob|");
        if (!damage.empty()) {
            dir.write(store::identityFileName, damage);
        }
        const auto first = byText(dir);
        ASSERT_EQ(first.size(), 2U);
        EXPECT_EQ(dir.bytes(store::identityFileName)->rfind("Quorvelin identities\n", 0), 0U);
        EXPECT_EQ(byText(dir), first);
        ASSERT_TRUE(store::appendFriend(dir, "Cy").changed());
        EXPECT_EQ(byText(dir).at("Ann"), first.at("Ann"));
    }
}

TEST(Identities, ImportedCardsKeepTheirOwnUids) {
    const TempBook dir;
    store::FriendsAppend import(dir);
    ASSERT_TRUE(import.begin().changed());
    ASSERT_TRUE(import.add("Ann", "urn:uuid:card-1").changed());
    ASSERT_TRUE(import.add("Bob").changed());
    ASSERT_TRUE(import.commit().changed());
    const auto uids = byText(dir);
    EXPECT_EQ(uids.at("Ann"), "urn:uuid:card-1");
    EXPECT_EQ(uids.at("Bob").size(), 36U);
}

// A card whose UID the book knows changes that friend: the old text goes to the trash, the
// new one comes at the end with the same UID, in the one change of the import.
TEST(Identities, ACardOfAFriendTheBookHasChangesThatFriend) {
    const TempBook dir;
    FixedTrashClock clock;
    {
        store::FriendsAppend cards(dir);
        ASSERT_TRUE(cards.begin().changed());
        ASSERT_TRUE(cards.add("Ann", "card-a").changed());
        ASSERT_TRUE(cards.add("Bob").changed());
        ASSERT_TRUE(cards.commit().changed());
    }
    const std::string bob = byText(dir).at("Bob");
    store::FriendsAppend again(dir);
    ASSERT_TRUE(again.begin().changed());
    ASSERT_TRUE(again.add("Ann\nnew address", "card-a").changed());  // changed on the phone
    ASSERT_TRUE(again.add("Ann", "card-a").changed());  // the last card of a UID counts
    ASSERT_TRUE(again.add("Ann\nnewer", "card-a").changed());
    ASSERT_TRUE(again.add("Cy", "card-c").changed());
    ASSERT_TRUE(again.commit().changed());
    EXPECT_EQ(again.changed(), 1U);
    EXPECT_EQ(again.added(), 1U);
    EXPECT_EQ(dir.bytes(store::dataFileName), "Bob|Cy|Ann\nnewer|");
    const auto uids = byText(dir);
    EXPECT_EQ(uids.at("Ann\nnewer"), "card-a");
    EXPECT_EQ(uids.at("Bob"), bob);
    EXPECT_EQ(uids.at("Cy"), "card-c");
    EXPECT_EQ(dir.bytes(store::trashFileName), testing_support::changed("Ann"));

    // The same cards once more: nothing to change.
    store::FriendsAppend same(dir);
    ASSERT_TRUE(same.begin().changed());
    ASSERT_TRUE(same.add("Ann\nnewer", "card-a").changed());
    ASSERT_TRUE(same.add("Cy", "card-c").changed());
    ASSERT_TRUE(same.commit().changed());
    EXPECT_EQ(same.duplicates(), 2U);
    EXPECT_EQ(dir.bytes(store::dataFileName), "Bob|Cy|Ann\nnewer|");
}

// Many changes make a long log: it is written afresh, shorter, and what the trash needs stays.
TEST(Identities, ALongLogIsWrittenAfreshKeepingWhatTheTrashNeeds) {
    const TempBook dir;
    FixedTrashClock clock;
    ASSERT_TRUE(store::appendFriend(dir, "Gone").changed());
    ASSERT_TRUE(store::appendFriend(dir, "Stays").changed());
    const std::string gone = byText(dir).at("Gone");
    ASSERT_TRUE(store::removeRecord(dir, 1).changed());
    for (int i = 0; i < 600; ++i) {  // two lines each: the change's first line, the text
        ASSERT_TRUE(store::replaceRecord(dir, 1, "Stays " + std::to_string(i)).changed());
    }
    const std::size_t before = dir.bytes(store::identityFileName)->size();
    const auto uids = byText(dir);
    // The friends, and the last changes for Undo.
    EXPECT_LT(dir.bytes(store::identityFileName)->size(), before / 5);
    EXPECT_EQ(byText(dir), uids);
    // The last changes are kept as they were written: Undo takes the newest back.
    EXPECT_EQ(store::undoLastChange(dir).said, "Undo took back the Update of Stays 598.");
    EXPECT_EQ(byText(dir).at("Stays 598"), uids.at("Stays 599"));
    // The friend deleted before is still known by its text: a restore brings its UID back.
    store::TrashListing listing = store::listTrash(dir);
    std::size_t number = 0;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        if (listing.entries[i].text == "Gone") {
            number = i + 1;
        }
    }
    ASSERT_NE(number, 0U);
    ASSERT_TRUE(store::restoreFromTrash(dir, number).changed());
    EXPECT_EQ(byText(dir).at("Gone"), gone);
}

}  // namespace
