// The bridge between the book and a vdir: each change on each side, both sides at once, and the
// cards it leaves alone, with the book and the vdir in temporary folders.
#include "bridge/bridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/card_text.h"
#include "bridge/state.h"
#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/trash_format.h"
#include "store/trash_listing.h"
#include "tests/store/changes.h"
#include "tests/store/scripted_file_system.h"
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"

namespace {

using testing_support::FixedTrashClock;
using testing_support::identitiesOf;
using testing_support::readFile;
using testing_support::TempBook;
using testing_support::TempDir;
using testing_support::writeFile;

// A book and its vdir, each in a folder of its own.
struct Pair {
    TempBook book;
    TempDir vdirs;
    std::string vdir = vdirs / "contacts";

    bridge::RunResult run(bool forceDelete = false) const {
        bridge::RunOptions options;
        options.forceDelete = forceDelete;
        options.rev = "20240301T120000Z";
        return bridge::runBridge(book, vdir, options);
    }
    // The vdir's cards by file name.
    std::map<std::string, std::string> cards() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(vdir)) {
            found[entry.path().filename().string()] = readFile(entry.path().string());
        }
        return found;
    }
    // Runs once more and counts the files the run opened; a run that reads no card opens only
    // the book's own files.
    long opensOfARun(bridge::RunResult& result) const {
        testing_support::ScriptedFileSystem counting;
        const store::Folder folder(counting, book.path());
        counting.calls.clear();
        result = bridge::runBridge(folder, vdir, {});
        return std::count(counting.calls.begin(), counting.calls.end(),
                          testing_support::Call::open);
    }
    // The card of the friend whose text starts with `start`.
    std::string cardOf(const std::string& start) const {
        for (const auto& [text, uid] : identitiesOf(book)) {
            if (text.rfind(start, 0) == 0) {
                return vdir + "/" + uid + ".vcf";
            }
        }
        return {};
    }
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const std::string ann = "Ann Smith\nPhone (cell): 555 1234\nann@example.org\nRome";
const std::string bob = "Bob Jones\nbob@example.org";
const std::string phoneCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-1\r\nFN:Cy Phone\r\nTEL;TYPE=CELL:555 0000\r\n"
    "END:VCARD\r\n";

// The sync state's bytes as its header comment documents them. The hashes are XXH3's 64-bit
// values computed outside the program (`xxhsum -H3`): the text's of "Ann\n555 0100", and the
// card's without its REV line.
TEST(Bridge, TheSyncStateReadsAndWritesItsDocumentedBytes) {
    const std::string bytes =
        "Quorvelin sync state\n"
        "vdir 2049 131 /home/anna/my%20contacts\n"
        "friend card%20b 12 32c5e56dd40d6a35 card%20b.vcf -1000 77 "
        "968971a017545b2e 12\n"
        "Ann\n555 0100\n"
        "end\n";
    bridge::SyncState state;
    ASSERT_TRUE(bridge::parseState(bytes, state));
    EXPECT_EQ(state.vdirDevice, 2049U);
    EXPECT_EQ(state.vdirInode, 131U);
    EXPECT_EQ(state.vdirPath, "/home/anna/my contacts");
    ASSERT_EQ(state.friends.size(), 1U);
    const bridge::Agreed& f = state.friends[0];
    EXPECT_EQ(f.uid, "card b");
    EXPECT_EQ(f.text, store::keyOfText("Ann\n555 0100"));
    EXPECT_EQ(f.card, "card b.vcf");
    EXPECT_EQ(f.modifiedNs, -1000);
    EXPECT_EQ(f.inode, 77U);
    EXPECT_EQ(f.cardHash, bridge::cardHash("BEGIN:VCARD\r\nVERSION:3.0\r\nREV:20261218T000000Z\r\n"
                                           "FN:Ann\r\nEND:VCARD\r\n"));
    EXPECT_EQ(f.base, "Ann\n555 0100");
    EXPECT_EQ(bridge::stateBytes(state), bytes);
}

TEST(Bridge, TheFirstRunWritesEveryFriendAndTheNextReadsNoCard) {
    const Pair p;
    p.book.write(store::dataFileName, ann + "|" + bob + "|");
    const bridge::RunResult first = p.run();
    ASSERT_FALSE(first.outcome.failed()) << first.outcome.message();
    EXPECT_EQ(first.counts.cardsWritten, 2U);
    const auto cards = p.cards();
    ASSERT_EQ(cards.size(), 2U);
    for (const auto& [text, uid] : identitiesOf(p.book)) {
        EXPECT_EQ(cards.at(uid + ".vcf"), bridge::cardOf(text, uid, "20240301T120000Z"));
    }

    // Nothing changed on either side: no card is opened, nothing is written.
    bridge::RunResult again;
    EXPECT_LE(p.opensOfARun(again), 8)
        << "a run with nothing changed opened more than the book's own files";
    EXPECT_EQ(again.outcome.status(), store::Outcome::Status::nothingToDo);
    EXPECT_EQ(again.counts.cardsWritten, 0U);
    EXPECT_EQ(p.cards(), cards);
}

// Edits in a text editor: a friend whose line was corrected keeps its card (the phone updates
// its contact rather than making a new one), and a line break put after the last '|', which
// the next friend's record starts with, makes no card change on the runs after.
TEST(Bridge, EditsInATextEditorKeepEveryCardsName) {
    const Pair p;
    p.book.write(store::dataFileName, ann + "|" + bob + "|");
    ASSERT_FALSE(p.run().outcome.failed());
    const auto before = p.cards();
    const std::string bobsCard = p.cardOf("Bob");

    p.book.write(store::dataFileName, ann + "|" + bob + "\nPhone: 555 0200|\n");
    const bridge::RunResult edited = p.run();
    ASSERT_FALSE(edited.outcome.failed()) << edited.outcome.message();
    EXPECT_EQ(edited.counts.cardsWritten, 1U);
    EXPECT_EQ(edited.counts.cardsRemoved, 0U);
    EXPECT_EQ(p.cardOf("Bob"), bobsCard);
    EXPECT_NE(readFile(bobsCard).find("555 0200"), std::string::npos);

    writeFile(p.vdir + "/phone-1.vcf", phoneCard);
    const bridge::RunResult added = p.run();
    ASSERT_FALSE(added.outcome.failed()) << added.outcome.message();
    EXPECT_EQ(added.counts.added, 1U);
    const auto cards = p.cards();
    for (int run = 0; run < 2; ++run) {
        const bridge::RunResult again = p.run();
        EXPECT_EQ(again.outcome.status(), store::Outcome::Status::nothingToDo);
        EXPECT_EQ(again.counts.cardsWritten + again.counts.cardsRemoved, 0U);
    }
    EXPECT_EQ(p.cards(), cards);
    EXPECT_EQ(cards.size(), before.size() + 1);
}

TEST(Bridge, ACardDatedBeforeTheEpochIsRememberedLikeAnyOther) {
    // A card's modification time is a signed number: a card restored from an old archive may
    // carry a time before 1970, and the state must read back what it wrote for it.
    const Pair p;
    p.book.write(store::dataFileName, ann + "|" + bob + "|");
    ASSERT_FALSE(p.run().outcome.failed());
    const timespec times[2] = {{-86400, 0}, {-86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.cardOf("Ann").c_str(), times, 0), 0);
    ASSERT_FALSE(p.run().outcome.failed());

    bridge::RunResult again;
    EXPECT_LE(p.opensOfARun(again), 8) << "the state of the run before was not read back";
    EXPECT_EQ(again.outcome.status(), store::Outcome::Status::nothingToDo);
}

struct Side {
    const char* name;
    std::function<void(const Pair&)> change;  // after a first run in step
    std::string book;                         // the book after the next run
    std::uint64_t cardsWritten;
    std::uint64_t cardsRemoved;
    std::string trash;  // what the trash holds after it
};

void PrintTo(const Side& s, std::ostream* os) {
    *os << s.name;
}

class OneSideChanged : public ::testing::TestWithParam<Side> {};

TEST_P(OneSideChanged, ReachesTheOtherSide) {
    const Side& s = GetParam();
    const Pair p;
    FixedTrashClock clock;
    p.book.write(store::dataFileName, ann + "|" + bob + "|");
    ASSERT_FALSE(p.run().outcome.failed());
    const auto before = identitiesOf(p.book);
    s.change(p);
    const bridge::RunResult run = p.run();
    ASSERT_FALSE(run.outcome.failed()) << run.outcome.message();
    EXPECT_TRUE(run.cards.empty());
    EXPECT_EQ(p.book.bytes(store::dataFileName).value_or(""), s.book);
    EXPECT_EQ(run.counts.cardsWritten, s.cardsWritten);
    EXPECT_EQ(run.counts.cardsRemoved, s.cardsRemoved);
    EXPECT_EQ(p.book.bytes(store::trashFileName).value_or(""), s.trash);
    // Every friend has its card, which says the friend's text; friends kept keep their UIDs.
    const auto cards = p.cards();
    const auto after = identitiesOf(p.book);
    EXPECT_EQ(cards.size(), after.size());
    for (const auto& [text, uid] : after) {
        ASSERT_EQ(cards.count(uid + ".vcf"), 1U) << text;
        EXPECT_EQ(bridge::readCard(cards.at(uid + ".vcf")).text, text);
    }
    EXPECT_EQ(testing_support::identitiesProblem(before, after, {{ann, ann + "x"}}), "");
    // In step: the next run has nothing to do.
    EXPECT_EQ(p.run().outcome.status(), store::Outcome::Status::nothingToDo);
}

using testing_support::changed;
using testing_support::deleted;

INSTANTIATE_TEST_SUITE_P(
    Changes, OneSideChanged,
    ::testing::Values(
        Side{"ANewCardIsANewFriend",
             [](const Pair& p) { writeFile(p.vdir + "/phone-1.vcf", phoneCard); },
             ann + "|" + bob + "|Cy Phone\nPhone (cell): 555 0000|", 0, 0, ""},
        Side{"AChangedNumberChangesItsLine",
             [](const Pair& p) {
                 const std::string card = p.cardOf("Ann");
                 writeFile(card, replaced(readFile(card), ":555 1234", ":555 9999"));
             },
             bob + "|" + replaced(ann, "555 1234", "555 9999") + "|", 1, 0, changed(ann)},
        Side{"AnAddedAddressComesAsALine",
             [](const Pair& p) {
                 const std::string card = p.cardOf("Bob");
                 writeFile(card, replaced(readFile(card), "END:VCARD",
                                          "EMAIL;TYPE=INTERNET:bj@work.example\r\nEND:VCARD"));
             },
             ann + "|" + bob + "\nE-mail: bj@work.example|", 1, 0, changed(bob)},
        Side{"ARemovedAddressTakesItsLine",
             [](const Pair& p) {
                 const std::string card = p.cardOf("Ann");
                 writeFile(card,
                           replaced(readFile(card), "EMAIL;TYPE=INTERNET:ann@example.org\r\n", ""));
             },
             bob + "|Ann Smith\nPhone (cell): 555 1234\nRome|", 1, 0, changed(ann)},
        Side{"ACardGoneDeletesTheFriend",
             [](const Pair& p) { std::filesystem::remove(p.cardOf("Bob")); }, ann + "|", 0, 0,
             deleted(bob)},
        Side{"AFriendChangedInTheBookRewritesItsCard",
             [](const Pair& p) { store::replaceRecord(p.book, 1, ann + "x"); },
             bob + "|" + ann + "x|", 1, 0, changed(ann)},
        Side{"AFriendDeletedInTheBookRemovesItsCard",
             [](const Pair& p) { store::removeRecord(p.book, 1); }, bob + "|", 0, 1, deleted(ann)},
        Side{"AFriendAddedToTheBookGetsACard",
             [](const Pair& p) { store::appendFriend(p.book, "Dee"); }, ann + "|" + bob + "|Dee|",
             1, 0, ""}),
    [](const ::testing::TestParamInfo<Side>& info) { return std::string(info.param.name); });

TEST(Bridge, BothSidesChangedAreMergedOrTheVdirsVersionGoesToTheTrash) {
    const Pair p;
    FixedTrashClock clock;
    p.book.write(store::dataFileName, ann + "|");
    ASSERT_FALSE(p.run().outcome.failed());
    // Different lines: both changes stay.
    store::replaceRecord(p.book, 1, replaced(ann, "Rome", "Milan"));
    const std::string card = p.cardOf("Ann");
    writeFile(card, replaced(readFile(card), ":555 1234", ":555 9999"));
    bridge::RunResult run = p.run();
    ASSERT_FALSE(run.outcome.failed()) << run.outcome.message();
    EXPECT_EQ(run.counts.merged, 1U);
    const std::string merged = replaced(replaced(ann, "Rome", "Milan"), "555 1234", "555 9999");
    EXPECT_EQ(p.book.bytes(store::dataFileName), merged + "|");
    EXPECT_EQ(bridge::readCard(readFile(card)).text, merged);

    // The same line, two ways: the book's stays, the vdir's is in the trash as a conflict.
    store::replaceRecord(p.book, 1, replaced(merged, "555 9999", "555 1111"));
    writeFile(card, replaced(readFile(card), ":555 9999", ":555 2222"));
    run = p.run();
    ASSERT_FALSE(run.outcome.failed()) << run.outcome.message();
    EXPECT_EQ(run.counts.conflicts, 1U);
    const std::string ours = replaced(merged, "555 9999", "555 1111");
    EXPECT_EQ(p.book.bytes(store::dataFileName), ours + "|");
    const auto entries = store::listTrash(p.book).entries;
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().kind, store::TrashEntry::Kind::conflict);
    EXPECT_EQ(entries.front().text, replaced(merged, "555 9999", "555 2222"));
    EXPECT_EQ(bridge::readCard(readFile(card)).text, ours);
}

TEST(Bridge, AVdirWhoseCardsAreAllGoneIsRefusedUnlessToldToDelete) {
    const Pair p;
    FixedTrashClock clock;
    p.book.write(store::dataFileName, ann + "|" + bob + "|");
    ASSERT_FALSE(p.run().outcome.failed());
    for (const auto& [name, card] : p.cards()) {
        std::filesystem::remove(p.vdir + "/" + name);
    }
    const bridge::RunResult refused = p.run();
    ASSERT_TRUE(refused.outcome.failed());
    EXPECT_NE(refused.outcome.message().find("--force-delete"), std::string::npos);
    EXPECT_EQ(p.book.bytes(store::dataFileName), ann + "|" + bob + "|");
    const bridge::RunResult forced = p.run(true);
    ASSERT_FALSE(forced.outcome.failed()) << forced.outcome.message();
    EXPECT_EQ(forced.counts.deleted, 2U);
    EXPECT_EQ(p.book.bytes(store::dataFileName), "");
}

// Cards the run cannot keep in step are named, the friends stay, the next run finishes the job.
// Cards as phones write them, put in the vdir beside the book's own: the people become friends
// (the one the book wrote, rewritten by another program that kept its NOTE, stays as it was),
// group cards stay in the vdir byte for byte through every change in the book, and the cards
// the bridge writes carry dates in the forms a vCard 3.0 reader takes.
struct VdirCard {
    const char* file;
    std::string bytes;
    std::string text;                    // the friend it becomes; empty: a group card
    std::vector<std::string> rewritten;  // lines of its card once the book changed the friend
};

TEST(Bridge, PhonesCardsBecomeFriendsAndGroupCardsStayAsTheyAre) {
    const Pair p;
    FixedTrashClock clock;
    p.book.write(store::dataFileName, ann + "|");
    ASSERT_FALSE(p.run().outcome.failed());
    const std::string annCard = p.cardOf("Ann");
    const std::string google = "PRODID:-//Google Inc//Google Contacts//EN";
    std::string annRewritten = readFile(annCard);
    const std::size_t prodid = annRewritten.find("PRODID:");
    ASSERT_NE(prodid, std::string::npos);
    annRewritten.replace(prodid, annRewritten.find("\r\n", prodid) - prodid, google);
    // Google also writes an address in its own case.
    writeFile(annCard, replaced(annRewritten, ":ann@example.org", ":Ann@Example.org"));
    const std::vector<VdirCard> table = {
        {"iphone.vcf",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.2//EN\r\n"
         "N:Appleseed;Johnny;;;\r\nFN:Johnny Appleseed\r\n"
         "item1.TEL;type=pref:+1 555 0100\r\nitem1.X-ABLabel:school friend\r\n"
         "BDAY;X-APPLE-OMIT-YEAR=1604:1604-12-24\r\nUID:iphone-1\r\nEND:VCARD\r\n",
         "Johnny Appleseed\nPhone (school friend): +1 555 0100\nBirthday: --12-24",
         {"\r\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-12-24\r\n"}},
        {"android.vcf",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:android-1\r\nN:Berg;Anna;;;\r\nFN:Anna Berg\r\n"
         "TEL;CELL:+46 70 123 4567\r\nX-ANNIVERSARY:2010-06-12\r\nEND:VCARD\r\n",
         "Anna Berg\nPhone (cell): +46 70 123 4567\nAnniversary: 2010-06-12",
         {"\r\nX-ANNIVERSARY:2010-06-12\r\n"}},
        {"v4.vcf",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\r\n"
         "FN:Bo Lind\r\nBDAY:--0229\r\nANNIVERSARY:--0601\r\nEND:VCARD\r\n",
         "Bo Lind\nBirthday: --02-29\nAnniversary: --06-01",
         {"\r\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-02-29\r\n",
          "\r\nX-ANNIVERSARY;X-APPLE-OMIT-YEAR=1604:1604-06-01\r\n"}},
        {"apple-group.vcf",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//Mac OS X 10.15.7//EN\r\n"
         "N:Climbing club\r\nFN:Climbing club\r\nX-ADDRESSBOOKSERVER-KIND:group\r\n"
         "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:iphone-1\r\nUID:group-1\r\nEND:VCARD\r\n",
         "",
         {}},
        {"v4-group.vcf",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Family\r\n"
         "MEMBER:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\r\nUID:group-2\r\nEND:VCARD\r\n",
         "",
         {}},
    };
    std::vector<std::pair<std::string, std::string>> friends = {
        {ann, identitiesOf(p.book).front().second}};
    for (const VdirCard& card : table) {
        writeFile(p.vdir + "/" + card.file, card.bytes);
        if (!card.text.empty()) {
            const std::string uid = bridge::readCard(card.bytes).uid;
            friends.emplace_back(card.text, uid);
        }
    }
    const auto groupsKept = [&](const char* when) {
        for (const VdirCard& card : table) {
            if (card.text.empty()) {
                EXPECT_EQ(readFile(p.vdir + "/" + card.file), card.bytes) << card.file << when;
            }
        }
    };
    const bridge::RunResult run = p.run();
    ASSERT_FALSE(run.outcome.failed()) << run.outcome.message();
    EXPECT_TRUE(run.cards.empty());
    auto found = identitiesOf(p.book);
    std::sort(found.begin(), found.end());
    std::sort(friends.begin(), friends.end());
    EXPECT_EQ(found, friends);
    groupsKept(" after the cards came in");

    // Every friend changed in the book: each card written anew, the groups' left alone.
    for (std::size_t i = 0; i < friends.size(); ++i) {
        const std::string text = identitiesOf(p.book).front().first;
        ASSERT_FALSE(store::replaceRecord(p.book, 1, text + "\nchanged").failed());
    }
    const bridge::RunResult changed = p.run();
    ASSERT_FALSE(changed.outcome.failed()) << changed.outcome.message();
    EXPECT_TRUE(changed.cards.empty());
    EXPECT_EQ(changed.counts.cardsWritten, friends.size());
    for (const VdirCard& card : table) {
        for (const std::string& line : card.rewritten) {
            const std::string bytes = readFile(p.vdir + "/" + card.file);
            EXPECT_NE(bytes.find(line), std::string::npos) << line << "\nin\n" << bytes;
        }
    }
    groupsKept(" after the book changed every friend");

    // Every friend deleted in the book: their cards go, the groups' stay.
    for (std::size_t i = 0; i < friends.size(); ++i) {
        ASSERT_FALSE(store::removeRecord(p.book, 1).failed());
    }
    const bridge::RunResult removed = p.run();
    ASSERT_FALSE(removed.outcome.failed()) << removed.outcome.message();
    EXPECT_EQ(removed.counts.cardsRemoved, friends.size());
    EXPECT_EQ(p.cards().size(), 2U);
    groupsKept(" after the book deleted every friend");
    EXPECT_EQ(p.book.bytes(store::dataFileName).value_or(""), "");
}

TEST(Bridge, CardsItCannotUseAreNamedAndLeftForTheNextRun) {
    const Pair p;
    FixedTrashClock clock;
    p.book.write(store::dataFileName, ann + "|");
    ASSERT_FALSE(p.run().outcome.failed());
    const std::string annCard = p.cardOf("Ann");
    const std::string annUid = identitiesOf(p.book).front().second;
    writeFile(p.vdir + "/twin.vcf", replaced(readFile(annCard), ":555 1234", ":555 7777"));
    writeFile(p.vdir + "/no-uid.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nobody\r\nEND:VCARD\r\n");
    writeFile(p.vdir + "/broken.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut\r\n");
    writeFile(p.vdir + "/draft.vcf.tmp", phoneCard);  // no card: a file being written
    writeFile(p.vdir + "/displayname", "Contacts");   // no card: the collection's own
    const bridge::RunResult run = p.run();
    ASSERT_FALSE(run.outcome.failed()) << run.outcome.message();
    std::map<std::string, std::string> told;
    for (const bridge::CardProblem& card : run.cards) {
        told[std::filesystem::path(card.file).filename().string()] = card.reason;
    }
    EXPECT_EQ(told.size(), 4U);
    EXPECT_NE(told["twin.vcf"].find(annUid), std::string::npos);
    EXPECT_NE(told[annUid + ".vcf"].find(annUid), std::string::npos);
    EXPECT_NE(told["no-uid.vcf"].find("UID"), std::string::npos);
    EXPECT_EQ(told.count("broken.vcf"), 1U);
    EXPECT_EQ(p.book.bytes(store::dataFileName), ann + "|");

    std::filesystem::remove(p.vdir + "/twin.vcf");
    std::filesystem::remove(p.vdir + "/no-uid.vcf");
    std::filesystem::remove(p.vdir + "/broken.vcf");
    const bridge::RunResult next = p.run();
    EXPECT_TRUE(next.cards.empty());
    EXPECT_EQ(p.book.bytes(store::dataFileName), ann + "|");
}

}  // namespace
