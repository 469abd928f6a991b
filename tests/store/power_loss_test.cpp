// Power loss at every call of a change of the data file, and of a save: whatever the disk kept of
// the calls not yet flushed, the next start finds the complete old or the complete new friends
// (or file), a friend taken out of the book or the trash is still in one of them (and, once the
// next start has put right what a cut-off Delete or Update left, in only one), and the next
// change works: the store's invariants 5, 6 and 7 (store/DESIGN.md) at every cut.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/vdirsyncer.h"
#include "cli/cli.h"
#include "search/report_file.h"
#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/identities.h"
#include "store/import_append.h"
#include "store/recovery.h"
#include "store/trash_format.h"
#include "store/undo.h"
#include "tests/store/changes.h"
#include "tests/support/power_loss_file_system.h"
#include "tests/support/trash_clock.h"
#include "tidy/merge.h"

namespace {

using namespace testing_support::changes;  // the changes the tables make

using testing_support::PowerLossFileSystem;
using Files = PowerLossFileSystem::Files;
using testing_support::changed;
using testing_support::deleted;
using testing_support::FixedTrashClock;
using Make = std::function<store::Outcome(const store::Folder&)>;

// One change on a folder of files, built by name: change("Remove", remove(2))
// .on({{"Quorvelin.dat", "A|B|"}}).moving("B").
struct Change {
    std::string name;
    Make make;
    Files before;
    // The file the change writes: the data file, or a file being saved.
    std::string file = store::dataFileName;
    bool withoutHardLinks = false;
    bool withoutClones = false;
    off_t blockSize = 4096;  // small blocks let the small files here share blocks
    // The friend whom the change moves between the book and the trash.
    std::string moved;
    // A friend whose text the change replaces, and who keeps its identity: old text, new text.
    std::vector<std::pair<std::string, std::string>> renamed;
    // It moves the friend out of the trash into the book (a restore), so that a cut may leave
    // the friend in both; a Delete or an Update may not, once the next start is over.
    bool fromTrash = false;
    // The trash before is damaged, which the change tells.
    bool damagedTrash = false;
    // A change made before (an Undo takes it back).
    Make earlier;
    // The book as a text editor changed it in place after the friends got their identities:
    // the change finds them by their places.
    std::optional<std::string> edited;

    Change on(Files files) const {
        Change c = *this;
        c.before = std::move(files);
        return c;
    }
    Change moving(std::string text) const {
        Change c = *this;
        c.moved = std::move(text);
        return c;
    }
    Change restoring(std::string text) const {
        Change c = moving(std::move(text));
        c.fromTrash = true;
        return c;
    }
    Change keepingIdentity(std::string from, std::string to) const {
        Change c = *this;
        c.renamed.emplace_back(std::move(from), std::move(to));
        return c;
    }
    Change editedTo(std::string bytes) const {
        Change c = *this;
        c.edited = std::move(bytes);
        return c;
    }
    Change following(Make made) const {
        Change c = *this;
        c.earlier = std::move(made);
        return c;
    }
    Change besideADamagedTrash() const {
        Change c = *this;
        c.damagedTrash = true;
        return c;
    }
    Change withoutLinks() const {
        Change c = *this;
        c.withoutHardLinks = true;
        return c;
    }
    Change blocksOf(off_t size, bool shared = true) const {
        Change c = *this;
        c.blockSize = size;
        c.withoutClones = !shared;
        return c;
    }
    Change saving(std::string name) const {
        Change c = *this;
        c.file = std::move(name);
        return c;
    }
    bool writesTheBook() const { return file == store::dataFileName; }

    // Sets the file system up as the change needs it, and runs the change on its folder.
    store::Outcome run(PowerLossFileSystem& fs) const {
        prepare(fs);
        const store::Folder book(fs, ".");
        return make(book);
    }
    void prepare(PowerLossFileSystem& fs) const {
        if (withoutHardLinks) {
            fs.refuseHardLinks();
        }
        if (withoutClones) {
            fs.refuseClones();
        }
        fs.setBlockSize(blockSize);
    }
};

Change change(std::string name, Make make) {
    Change c;
    c.name = std::move(name);
    c.make = std::move(make);
    return c;
}

void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

// Whether `text` is a friend in `friends`, and whether it is an entry of the trash of `files`.
bool inBook(const std::string& friends, const std::string& text) {
    return ("|" + friends + "|").find("|" + text + "|") != std::string::npos;
}
bool inTrash(const Files& files, const std::string& text) {
    const auto trash = files.find(store::trashFileName);
    if (trash == files.end()) {
        return false;
    }
    for (const store::TrashEntry& e : store::parseTrash(trash->second).entries) {
        if (e.text == text) {
            return true;
        }
    }
    return false;
}

// What a folder holds at rest of the file the change writes: for the data file, the data file
// or a lone backup that the next start puts back; a missing file holds as few friends as an
// empty one.
std::string contentsOf(const Change& change, const Files& files) {
    auto it = files.find(change.file);
    if (it == files.end() && change.writesTheBook()) {
        it = files.find(store::backupFileName);
    }
    return it == files.end() ? std::string() : it->second;
}

struct Totals {
    int crashPoints = 0;
    int disks = 0;
};
Totals totals;

class PowerLoss : public ::testing::TestWithParam<Change> {
  protected:
    static void TearDownTestSuite() {
        std::cout << "power loss: " << totals.crashPoints << " crash points, " << totals.disks
                  << " disks after power loss checked, 0 bytes lost\n";
    }
};

TEST_P(PowerLoss, LeavesTheOldOrTheNewFriends) {
    const Change& change = GetParam();
    FixedTrashClock clock;
    // The friends get their identities first, as any change gives them.
    PowerLossFileSystem identified(change.before);
    change.prepare(identified);
    std::vector<std::pair<std::string, std::string>> identities =
        testing_support::identitiesOf(store::Folder(identified, "."));
    if (change.earlier) {
        ASSERT_TRUE(change.earlier(store::Folder(identified, ".")).changed());
        identities = testing_support::identitiesOf(store::Folder(identified, "."));
    }
    Files start = identified.files();
    if (change.edited) {
        // Each friend keeps its UID in its place: what the change must work out.
        start[store::dataFileName] = *change.edited;
        testing_support::editedInPlace(identities, *change.edited);
    }
    const std::string before = contentsOf(change, start);

    PowerLossFileSystem whole(start);
    const store::Outcome done = change.run(whole);
    ASSERT_TRUE(done.changed()) << done.message();
    if (change.damagedTrash) {
        ASSERT_NE(done.message().find("Quorvelin.trash.damaged"), std::string::npos)
            << done.message();
    } else {
        ASSERT_FALSE(done.hasMessage()) << done.message();
    }
    const std::string after = contentsOf(change, whole.files());
    const int calls = whole.calls();

    int disks = 0;
    for (int cut = 1; cut <= calls + 1; ++cut) {
        PowerLossFileSystem fs(start);
        fs.cutPowerBeforeCall(cut);
        change.run(fs);
        for (const PowerLossFileSystem::Disk& disk : fs.disksWithInodesAfterPowerLoss()) {
            ++disks;
            PowerLossFileSystem restarted(disk);
            change.prepare(restarted);
            const store::Folder book(restarted, ".");
            store::recoverDataFile(book);
            const Files files = restarted.files();
            const auto kept = files.find(change.file);
            const std::string now = kept == files.end() ? std::string() : kept->second;
            ASSERT_TRUE(now == before || now == after)
                << "power cut before call " << cut << " left " << testing::PrintToString(now)
                << "; before: " << testing::PrintToString(before)
                << ", after: " << testing::PrintToString(after);
            if (cut > calls) {
                // The change had told its caller that it was done: it has to stay done.
                ASSERT_EQ(now, after) << "a change that was done got lost";
            }
            if (!change.moved.empty()) {
                const bool book = inBook(now, change.moved);
                const bool trash = inTrash(files, change.moved);
                ASSERT_TRUE(book || trash) << "power cut before call " << cut << " left "
                                           << change.moved << " in neither the book nor the trash";
                ASSERT_TRUE(change.fromTrash || !(book && trash))
                    << "power cut before call " << cut << " left " << change.moved
                    << " in the book and in the trash";
            }
            if (change.writesTheBook()) {
                ASSERT_EQ(testing_support::identitiesProblem(
                              identities, testing_support::identitiesOf(book), change.renamed),
                          "")
                    << "power cut before call " << cut;
            }
            // Whatever was left behind does not stand in the way of the next change.
            const std::string friends = files.count(store::dataFileName) != 0
                                            ? files.at(store::dataFileName)
                                            : std::string();
            const store::Outcome next = store::appendFriend(book, "Z");
            ASSERT_TRUE(next.changed())
                << "after a power cut before call " << cut << ": " << next.message();
            EXPECT_EQ(restarted.files().at(store::dataFileName), friends + "Z|");
        }
    }
    totals.crashPoints += calls + 1;
    totals.disks += disks;
    std::cout << change.name << ": " << calls + 1 << " crash points, " << disks << " disks\n";
}

// An import stopped after it had written friends (a Cancel in the import window): it takes
// back what it wrote.
Make importStopped(const std::vector<std::string>& texts, std::size_t batchBytes) {
    return [texts, batchBytes](const store::Folder& book) {
        store::FriendsAppend import(book, batchBytes);
        store::Outcome outcome = import.begin();
        for (const std::string& text : texts) {
            if (!outcome.failed()) {
                outcome = import.add(text);
            }
        }
        if (outcome.failed()) {
            return outcome;
        }
        // Taken back: the stop is done.
        const store::Outcome abandoned = import.abandon();
        return abandoned.failed() ? abandoned : store::Outcome::done();
    };
}
Make saveReport(const std::string& name, const std::string& text) {
    return
        [name, text](const store::Folder& book) { return search::saveText(name, text, book.fs()); };
}
// quorvelin-cli export --format csv --output NAME on the book in the folder: CSV, since a vCard
// carries the export's time, which a run crossing a second changes between the cuts.
Make exportTo(const std::string& name) {
    return [name](const store::Folder& book) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        cli::Io io{in, out, err};
        return cli::exportCommand({"--format", "csv", "--output", name}, io, book) == cli::success
                   ? store::Outcome::done()
                   : store::Outcome::failed(
                         store::systemFailure(store::Action::saveFile, "exporting to", name, EIO));
    };
}

// quorvelin-cli sync --setup's configuration, written beside the book.
Make writeSyncConfig() {
    return [](const store::Folder& book) {
        const std::optional<store::Problem> problem =
            bridge::writeSyncConfig(book, {"https://dav.example.org/anna/book/", "anna", {"pass"}});
        return !problem           ? store::Outcome::done()
               : problem->warning ? store::Outcome::done().add(*problem)
                                  : store::Outcome::failed(*problem);
    };
}

const std::string dat = store::dataFileName;
const std::string bak = store::backupFileName;
const std::string trash = store::trashFileName;

INSTANTIATE_TEST_SUITE_P(
    Changes, PowerLoss,
    ::testing::Values(
        change("AppendToThreeFriends", append("X\nwith a second line")).on({{dat, "A|B|C|"}}),
        change("AppendCreatesTheFile", append("X")),
        change("AppendBehindAFinalPiece", append("X")).on({{dat, "A|tail"}}),
        change("ImportBehindThreeFriends", import({"X", "B", "Y\nz", "X"})).on({{dat, "A|B|C|"}}),
        change("ImportCreatesTheFile", import({"X", "Y"})),
        change("ImportInBatchesBehindAFinalPiece",
               import({"X", "A", "Y", "X", "Z"}, 2 * (sizeof(std::string) + 1)))
            .on({{dat, "A|tail"}}),
        change("ImportChangingAFriendTheBookKnows",
               importCards({{"Ann\nnew", "card-a"}, {"Dee", ""}}))
            .on({{dat, "Ann|Bob|"},
                 {store::identityFileName,
                  "Quorvelin identities\n" +
                      store::identityLine("card-a", store::keyOfText("Ann"))}})
            .moving("Ann")
            .keepingIdentity("Ann", "Ann\nnew"),
        change("ImportStoppedAfterItWroteFriends",
               importStopped({"X", "Y", "Z"}, 2 * (sizeof(std::string) + 1)))
            .on({{dat, "A|B|"}}),
        change("ImportWhileOnlyTheBackupHoldsTheFriends", import({"B", "C"})).on({{bak, "A|B|"}}),
        change("RemoveTheMiddleFriend", remove(2)).on({{dat, "A|B|C|"}}).moving("B"),
        change("RemoveTheOnlyFriend", remove(1)).on({{dat, "A|"}}).moving("A"),
        change("RemoveANumberBeyondTheLast", remove(9)).on({{dat, "A|B|"}}),
        change("RemoveAmongEmptyRecordsAndAFinalPiece", remove(2))
            .on({{dat, "|A||B|tail"}})
            .moving("B"),
        change("RemoveAFriendAnEditorChanged", remove(2))
            .on({{dat, "A|B|C|"}})
            .editedTo("A|B 555|C 556|")
            .moving("B 555"),
        change("ReplaceAFriendAnEditorChanged", replace(1, "X"))
            .on({{dat, "A|B|C|"}})
            .editedTo("A 1|B|C|")
            .keepingIdentity("A 1", "X"),
        change("RemoveTheFinalPiece", remove(3)).on({{dat, "A|B|tail"}}).moving("tail"),
        change("ReplaceTheFirstFriend", replace(1, "X"))
            .on({{dat, "A|B|C|"}})
            .moving("A")
            .keepingIdentity("A", "X"),
        change("ReplaceWithALeftoverBackupAndNewFile", replace(2, "X"))
            .on({{dat, "A|B|"}, {bak, "old|"}, {store::newFileName, "half"}})
            .moving("B")
            .keepingIdentity("B", "X"),
        change("RemoveWhileOnlyTheBackupHoldsTheFriends", remove(1))
            .on({{bak, "A|B|C|"}})
            .moving("A"),
        change("RemoveWithoutHardLinks", remove(3))
            .on({{dat, "A|B|C|"}})
            .withoutLinks()
            .moving("C"),
        change("ReplaceWithoutHardLinks", replace(2, "X"))
            .on({{dat, "A|B|C|"}, {bak, "x|"}})
            .withoutLinks()
            .moving("B")
            .keepingIdentity("B", "X"),
        change("RemoveBesideATrash", remove(1))
            .on({{dat, "A|B|"}, {trash, deleted("R", "2024-02-20T08:00:00+00:00")}})
            .moving("A"),
        change("ReplaceBesideAnExpiredEntry", replace(1, "X"))
            .on({{dat, "A|B|"}, {trash, changed("E", "2024-01-01T08:00:00+00:00")}})
            .moving("A"),
        change("RemoveBesideADamagedTrash", remove(2))
            .on({{dat, "A|B|"}, {trash, "junk\n" + deleted("R", "2024-02-20T08:00:00+00:00")}})
            .moving("B")
            .besideADamagedTrash(),
        change("RestoreFromTheTrash", restore(2))
            .on({{dat, "A|"}, {trash, deleted("R\nr") + deleted("S")}})
            .restoring("R\nr"),
        change("RestoreTheOnlyEntry", restore(1)).on({{trash, deleted("R")}}).restoring("R"),
        // The bytes before the friend shared with the old file: four of them, then two copied.
        change("RemoveTheLastFriendSharingBlocks", remove(3))
            .on({{dat, "AB|CD|EF|"}})
            .moving("EF")
            .blocksOf(4),
        change("ReplaceSharingBlocksWithoutHardLinks", replace(2, "X"))
            .on({{dat, "AB|CD|EF|"}})
            .withoutLinks()
            .moving("CD")
            .blocksOf(2),
        change("RemoveWhereBlocksCannotBeShared", remove(3))
            .on({{dat, "AB|CD|EF|"}})
            .moving("EF")
            .blocksOf(2, false),
        change("RemoveAtThePlaceShown",
               [](const store::Folder& book) {
                   return testing_support::removeShown(book.fs(), book, 3);
               })
            .on({{dat, "AB|CD|EF|GH|"}})
            .moving("EF")
            .blocksOf(2),
        // Undo: the friend a Delete took out comes back; the old text of an Update too.
        change("UndoADelete", undo()).on({{dat, "A|B|"}}).following(remove(1)).restoring("A"),
        change("UndoAnUpdate", undo())
            .on({{dat, "A|B|"}})
            .following(replace(1, "X"))
            .restoring("A"),
        // A merge: the other friend leaves the book for the trash, the first keeps its identity.
        change("MergeTwoFriends", merge({1, 3}))
            .on({{dat, "A\nx|B|C\nx\ny|"}})
            .moving("C\nx\ny")
            .keepingIdentity("A\nx", "A\nx\nC\ny"),
        change("UndoAMerge", undo())
            .on({{dat, "A\nx|B|C\nx\ny|"}})
            .following(merge({1, 3}))
            .restoring("C\nx\ny"),
        // Files the user saves: whole, old or new, whatever the disk kept.
        change("SaveAReport", saveReport("report.txt", "Ann\n----\nBob\n")).saving("report.txt"),
        change("SaveAReportOverAnOlderOne", saveReport("report.txt", "new"))
            .on({{"report.txt", "the old report"}})
            .saving("report.txt"),
        change("WriteTheSyncConfigurationOverAnOlderOne", writeSyncConfig())
            .on({{store::syncConfigName, "old configuration"}})
            .saving(store::syncConfigName),
        change("ExportOverAnOlderFile", exportTo("friends.csv"))
            .on({{dat, "Ann|Bob\nBerlin|"}, {"friends.csv", "old"}})
            .saving("friends.csv")),
    [](const ::testing::TestParamInfo<Change>& info) { return info.param.name; });

// The model itself: what it keeps and drops, so that the test above means what it says.
TEST(PowerLossModel, KeepsOnlyWhatWasFlushedAndEverythingInBetween) {
    PowerLossFileSystem fs(Files{{"a", "1"}});
    const int fd = fs.open(AT_FDCWD, "a", O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fs.write(fd, "2", 1), 1);
    ASSERT_EQ(fs.rename(AT_FDCWD, "a", "b"), 0);
    ASSERT_EQ(fs.close(fd), 0);
    const std::vector<Files> disks = fs.disksAfterPowerLoss();
    const std::vector<Files> expected{{{"a", "1"}}, {{"a", "12"}}, {{"b", "1"}}, {{"b", "12"}}};
    EXPECT_EQ(std::set<Files>(disks.begin(), disks.end()),
              std::set<Files>(expected.begin(), expected.end()));
}

TEST(PowerLossModel, ClonedBytesAreWrittenBytesAndKeepToWholeBlocks) {
    PowerLossFileSystem fs(Files{{"a", "123456"}, {"b", ""}});
    fs.setBlockSize(4);
    const int from = fs.open(AT_FDCWD, "a", O_RDONLY);
    const int to = fs.open(AT_FDCWD, "b", O_WRONLY);
    EXPECT_EQ(fs.cloneRange(from, 0, to, 0, 3), -1);  // not a whole block, not the end
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(fs.cloneRange(from, 2, to, 0, 4), -1);  // not at a block's start
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(fs.cloneRange(from, 0, to, 0, 4), 0);
    ASSERT_EQ(fs.cloneRange(from, 4, to, 4, 2), 0);  // up to the end of the source
    EXPECT_EQ(fs.files().at("b"), "123456");
    const std::vector<Files> disks = fs.disksAfterPowerLoss();
    const std::vector<Files> expected{{{"a", "123456"}, {"b", ""}},
                                      {{"a", "123456"}, {"b", "123456"}}};
    EXPECT_EQ(std::set<Files>(disks.begin(), disks.end()),
              std::set<Files>(expected.begin(), expected.end()));
    ASSERT_EQ(fs.fsync(to), 0);
    EXPECT_EQ(fs.disksAfterPowerLoss().size(), 1U);
    fs.refuseClones();
    EXPECT_EQ(fs.cloneRange(from, 0, to, 0, 4), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
}

TEST(PowerLossModel, FlushedBytesAndNamesSurviveAndTheCutStopsEveryCall) {
    PowerLossFileSystem fs;
    fs.cutPowerBeforeCall(6);
    const int folder = fs.open(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY);
    const int fd = fs.open(folder, "a", O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(fs.write(fd, "xy", 2), 2);
    ASSERT_EQ(fs.fsync(fd), 0);
    ASSERT_EQ(fs.syncDirectory(folder), 0);
    EXPECT_EQ(fs.unlink(folder, "a"), -1);  // call 6: the power is gone
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(fs.powerCut());
    const std::vector<Files> expected{{{"a", "xy"}}};
    EXPECT_EQ(fs.disksAfterPowerLoss(), expected);
}

}  // namespace
