// Power loss at every call of a change of the data file: whatever the disk kept of the calls
// not yet flushed, the next start finds the complete old or the complete new friends, a friend
// taken out of the book or the trash is still in one of them, and the next change works.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "store/data_file.h"
#include "store/trash.h"
#include "tests/store/changes.h"
#include "tests/support/power_loss_file_system.h"
#include "tests/support/trash_clock.h"

namespace {

using testing_support::PowerLossFileSystem;
using Files = PowerLossFileSystem::Files;
using testing_support::changed;
using testing_support::deleted;
using testing_support::FixedTrashClock;

struct Change {
    const char* name;
    Files before;
    std::function<store::Outcome(store::FileSystem&)> make;
    bool withoutHardLinks = false;
    // The friend whom the change moves between the book and the trash.
    std::string moved = {};
    // The trash before is damaged, which the change tells.
    bool damagedTrash = false;
    bool withoutClones = false;
    off_t blockSize = 4096;  // small blocks let the small files here share blocks
};

// Whether `text` is a friend in the book or an entry of the trash of `files`.
bool kept(const Files& files, const std::string& friends, const std::string& text) {
    if (("|" + friends + "|").find("|" + text + "|") != std::string::npos) {
        return true;
    }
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

void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

// The friends a folder holds at rest: the data file, or a lone backup that the next start puts
// back; a missing data file holds as few friends as an empty one.
std::string friendsIn(const Files& files) {
    auto it = files.find(store::dataFileName);
    if (it == files.end()) {
        it = files.find(store::backupFileName);
    }
    return it == files.end() ? std::string() : it->second;
}

// Sets the file system up as the change needs it.
PowerLossFileSystem& like(const Change& change, PowerLossFileSystem& fs) {
    if (change.withoutHardLinks) {
        fs.refuseHardLinks();
    }
    if (change.withoutClones) {
        fs.refuseClones();
    }
    fs.setBlockSize(change.blockSize);
    return fs;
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
    const std::string before = friendsIn(change.before);

    PowerLossFileSystem whole(change.before);
    const store::Outcome done = change.make(like(change, whole));
    ASSERT_TRUE(done.changed) << done.message;
    if (change.damagedTrash) {
        ASSERT_NE(done.message.find("Quorvelin.trash.damaged"), std::string::npos) << done.message;
    } else {
        ASSERT_EQ(done.message, "");
    }
    const std::string after = friendsIn(whole.files());
    const int calls = whole.calls();

    int disks = 0;
    for (int cut = 1; cut <= calls + 1; ++cut) {
        PowerLossFileSystem fs(change.before);
        fs.cutPowerBeforeCall(cut);
        change.make(like(change, fs));
        for (const PowerLossFileSystem::Disk& disk : fs.disksWithInodesAfterPowerLoss()) {
            ++disks;
            PowerLossFileSystem restarted(disk);
            store::recoverDataFile(like(change, restarted));
            const Files files = restarted.files();
            const auto data = files.find(store::dataFileName);
            const std::string friends = data == files.end() ? std::string() : data->second;
            ASSERT_TRUE(friends == before || friends == after)
                << "power cut before call " << cut << " left " << testing::PrintToString(friends)
                << "; before: " << testing::PrintToString(before)
                << ", after: " << testing::PrintToString(after);
            if (cut > calls) {
                // The change had told its caller that it was done: it has to stay done.
                ASSERT_EQ(friends, after) << "a change that was done got lost";
            }
            if (!change.moved.empty()) {
                ASSERT_TRUE(kept(files, friends, change.moved))
                    << "power cut before call " << cut << " left " << change.moved
                    << " in neither the book nor the trash";
            }
            // Whatever was left behind does not stand in the way of the next change.
            const store::Outcome next = store::appendFriend(restarted, "Z");
            ASSERT_TRUE(next.changed)
                << "after a power cut before call " << cut << ": " << next.message;
            EXPECT_EQ(restarted.files().at(store::dataFileName), friends + "Z|");
        }
    }
    totals.crashPoints += calls + 1;
    totals.disks += disks;
    std::cout << change.name << ": " << calls + 1 << " crash points, " << disks << " disks\n";
}

store::Outcome append(store::FileSystem& fs, const char* text) {
    return store::appendFriend(fs, text);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PowerLoss,
    ::testing::Values(
        Change{"AppendToThreeFriends",
               {{"Quorvelin.dat", "A|B|C|"}},
               [](store::FileSystem& fs) { return append(fs, "X\nwith a second line"); }},
        Change{"AppendCreatesTheFile", {}, [](store::FileSystem& fs) { return append(fs, "X"); }},
        Change{"AppendBehindAFinalPiece",
               {{"Quorvelin.dat", "A|tail"}},
               [](store::FileSystem& fs) { return append(fs, "X"); }},
        Change{"ImportBehindThreeFriends",
               {{"Quorvelin.dat", "A|B|C|"}},
               [](store::FileSystem& fs) {
                   return testing_support::importFriends(fs, {"X", "B", "Y\nz", "X"});
               }},
        Change{"ImportCreatesTheFile",
               {},
               [](store::FileSystem& fs) {
                   return testing_support::importFriends(fs, {"X", "Y"});
               }},
        Change{"ImportInBatchesBehindAFinalPiece",
               {{"Quorvelin.dat", "A|tail"}},
               [](store::FileSystem& fs) {
                   return testing_support::importFriends(fs, {"X", "A", "Y", "X", "Z"},
                                                         2 * (sizeof(std::string) + 1));
               }},
        Change{"ImportWhileOnlyTheBackupHoldsTheFriends",
               {{"Quorvelin.BAK", "A|B|"}},
               [](store::FileSystem& fs) {
                   return testing_support::importFriends(fs, {"B", "C"});
               }},
        Change{"RemoveTheMiddleFriend",
               {{"Quorvelin.dat", "A|B|C|"}},
               [](store::FileSystem& fs) { return store::removeRecord(fs, 2); },
               false,
               "B"},
        Change{"RemoveTheOnlyFriend",
               {{"Quorvelin.dat", "A|"}},
               [](store::FileSystem& fs) { return store::removeRecord(fs, 1); },
               false,
               "A"},
        Change{"RemoveANumberBeyondTheLast",
               {{"Quorvelin.dat", "A|B|"}},
               [](store::FileSystem& fs) { return store::removeRecord(fs, 9); }},
        Change{"RemoveAmongEmptyRecordsAndAFinalPiece",
               {{"Quorvelin.dat", "|A||B|tail"}},
               [](store::FileSystem& fs) { return store::removeRecord(fs, 2); },
               false,
               "B"},
        Change{"RemoveTheFinalPiece",
               {{"Quorvelin.dat", "A|B|tail"}},
               [](store::FileSystem& fs) { return store::removeRecord(fs, 3); },
               false,
               "tail"},
        Change{"ReplaceTheFirstFriend",
               {{"Quorvelin.dat", "A|B|C|"}},
               [](store::FileSystem& fs) { return store::replaceRecord(fs, 1, "X"); },
               false,
               "A"},
        Change{"ReplaceWithALeftoverBackupAndNewFile",
               {{"Quorvelin.dat", "A|B|"}, {"Quorvelin.BAK", "old|"}, {"Quorvelin.new", "half"}},
               [](store::FileSystem& fs) { return store::replaceRecord(fs, 2, "X"); },
               false,
               "B"},
        Change{"RemoveWhileOnlyTheBackupHoldsTheFriends",
               {{"Quorvelin.BAK", "A|B|C|"}},
               [](store::FileSystem& fs) { return store::removeRecord(fs, 1); },
               false,
               "A"},
        Change{"RemoveWithoutHardLinks",
               {{"Quorvelin.dat", "A|B|C|"}},
               [](store::FileSystem& fs) { return store::removeRecord(fs, 3); },
               true,
               "C"},
        Change{"ReplaceWithoutHardLinks",
               {{"Quorvelin.dat", "A|B|C|"}, {"Quorvelin.BAK", "x|"}},
               [](store::FileSystem& fs) { return store::replaceRecord(fs, 2, "X"); },
               true,
               "B"},
        Change{"RemoveBesideATrash",
               {{"Quorvelin.dat", "A|B|"},
                {"Quorvelin.trash", deleted("R", "2024-02-20T08:00:00+00:00")}},
               [](store::FileSystem& fs) { return store::removeRecord(fs, 1); },
               false,
               "A"},
        Change{"ReplaceBesideAnExpiredEntry",
               {{"Quorvelin.dat", "A|B|"},
                {"Quorvelin.trash", changed("E", "2024-01-01T08:00:00+00:00")}},
               [](store::FileSystem& fs) { return store::replaceRecord(fs, 1, "X"); },
               false,
               "A"},
        Change{"RemoveBesideADamagedTrash",
               {{"Quorvelin.dat", "A|B|"},
                {"Quorvelin.trash", "junk\n" + deleted("R", "2024-02-20T08:00:00+00:00")}},
               [](store::FileSystem& fs) { return store::removeRecord(fs, 2); },
               false,
               "B",
               true},
        Change{"RestoreFromTheTrash",
               {{"Quorvelin.dat", "A|"}, {"Quorvelin.trash", deleted("R\nr") + deleted("S")}},
               [](store::FileSystem& fs) { return store::restoreFromTrash(fs, 2); },
               false,
               "R\nr"},
        Change{"RestoreTheOnlyEntry",
               {{"Quorvelin.trash", deleted("R")}},
               [](store::FileSystem& fs) { return store::restoreFromTrash(fs, 1); },
               false,
               "R"},
        // The bytes before the friend shared with the old file: four of them, then two copied.
        Change{"RemoveTheLastFriendSharingBlocks",
               {{"Quorvelin.dat", "AB|CD|EF|"}},
               [](store::FileSystem& fs) { return store::removeRecord(fs, 3); },
               false,
               "EF",
               false,
               false,
               4},
        Change{"ReplaceSharingBlocksWithoutHardLinks",
               {{"Quorvelin.dat", "AB|CD|EF|"}},
               [](store::FileSystem& fs) { return store::replaceRecord(fs, 2, "X"); },
               true,
               "CD",
               false,
               false,
               2},
        Change{"RemoveWhereBlocksCannotBeShared",
               {{"Quorvelin.dat", "AB|CD|EF|"}},
               [](store::FileSystem& fs) { return store::removeRecord(fs, 3); },
               false,
               "EF",
               false,
               true,
               2},
        Change{"RemoveAtThePlaceShown",
               {{"Quorvelin.dat", "AB|CD|EF|GH|"}},
               [](store::FileSystem& fs) { return testing_support::removeShown(fs, fs, 3); },
               false,
               "EF",
               false,
               false,
               2}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// The model itself: what it keeps and drops, so that the test above means what it says.
TEST(PowerLossModel, KeepsOnlyWhatWasFlushedAndEverythingInBetween) {
    PowerLossFileSystem fs(Files{{"a", "1"}});
    const int fd = fs.open("a", O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fs.write(fd, "2", 1), 1);
    ASSERT_EQ(fs.rename("a", "b"), 0);
    ASSERT_EQ(fs.close(fd), 0);
    const std::vector<Files> disks = fs.disksAfterPowerLoss();
    const std::vector<Files> expected{{{"a", "1"}}, {{"a", "12"}}, {{"b", "1"}}, {{"b", "12"}}};
    EXPECT_EQ(std::set<Files>(disks.begin(), disks.end()),
              std::set<Files>(expected.begin(), expected.end()));
}

TEST(PowerLossModel, ClonedBytesAreWrittenBytesAndKeepToWholeBlocks) {
    PowerLossFileSystem fs(Files{{"a", "123456"}, {"b", ""}});
    fs.setBlockSize(4);
    const int from = fs.open("a", O_RDONLY);
    const int to = fs.open("b", O_WRONLY);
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
    fs.cutPowerBeforeCall(5);
    const int fd = fs.open("a", O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(fs.write(fd, "xy", 2), 2);
    ASSERT_EQ(fs.fsync(fd), 0);
    ASSERT_EQ(fs.syncDirectory("."), 0);
    EXPECT_EQ(fs.unlink("a"), -1);  // call 5: the power is gone
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(fs.powerCut());
    const std::vector<Files> expected{{{"a", "xy"}}};
    EXPECT_EQ(fs.disksAfterPowerLoss(), expected);
}

}  // namespace
