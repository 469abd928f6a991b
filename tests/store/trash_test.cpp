// The trash: what a Delete or an Update keeps there, the format read back, 30 days of keeping,
// damaged trash files, a trash that cannot be written, and listing, restoring and emptying.
#include "store/trash.h"
#include "store/trash_listing.h"
#include "store/trash_restore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/import_append.h"
#include "store/recovery.h"
#include "tests/support/file_bytes.h"
#include "tests/support/files.h"
#include "tests/support/trash_clock.h"

namespace {

using testing_support::changed;
using testing_support::day;
using testing_support::deleted;
using testing_support::exists;
using testing_support::fileBytes;
using testing_support::FixedTrashClock;
using testing_support::TempBook;
using testing_support::trashTime;
using testing_support::writeFile;

// Each test gets a new folder and a fixed clock. The clock makes the time in a new entry known
// beforehand, so whole trash files can be compared byte for byte.
class Trash : public ::testing::Test {
  protected:
    const TempBook dir;
    FixedTrashClock clock;
    store::FileSystem& fs = store::realFileSystem();
};

struct Kept {
    const char* name;
    std::string data;
    std::function<store::Outcome(const store::Folder&)> change;
    std::string dataAfter;
    // std::nullopt means that there must be no trash file at all, which is not the same as an
    // empty one.
    std::optional<std::string> trashAfter;
};

void PrintTo(const Kept& k, std::ostream* os) {
    *os << k.name;
}

class WhatIsKept : public ::testing::TestWithParam<Kept> {};

// Every byte of the old text is kept, as the change's kind, and only what left the book.
TEST_P(WhatIsKept, IsTheOldTextOfTheFriendRemoved) {
    const Kept& k = GetParam();
    const TempBook dir;
    FixedTrashClock clock;
    dir.write(store::dataFileName, k.data);
    const store::Outcome outcome = k.change(dir);
    // This holds for each case, even the delete of record 3 from a book of two, which leaves the
    // data as it was.
    EXPECT_TRUE(outcome.changed()) << outcome.message();
    EXPECT_EQ(outcome.message(), "");
    EXPECT_EQ(dir.bytes(store::dataFileName), k.dataAfter);
    EXPECT_EQ(dir.bytes(store::trashFileName), k.trashAfter);
    // The file used while writing a new trash must not be left behind after a change.
    EXPECT_FALSE(dir.has(store::newTrashFileName));
}

// The length 8 keeps the bytes after the NUL. The second part looks just like a trash entry, to
// show that such text is kept as it is and not escaped. There is no "|" in it, so in the data file
// it stays one record.
const std::string anyBytes = std::string("a\0b\n\xff\xfe\r\n", 8) +
                             "\nQuorvelin-trash deleted 2024-03-01T12:00:00+00:00 3\nxyz\n";

// Record numbers skip empty records: in "||Ann||Bob|" number 2 is Bob, and the rewrite drops the
// empty ones. An update puts the new text at the end, so "Ann|Bob|" becomes "Bob|Anne|" and the
// old "Ann" goes to the trash as changed. With an empty new text it counts as a delete. When no
// record has the given number nothing leaves the book, so no trash file is made, though an update
// still appends its text.
INSTANTIATE_TEST_SUITE_P(
    Changes, WhatIsKept,
    ::testing::Values(
        Kept{"Delete", "Ann|Bob\n 555 |Carl|",
             [](const store::Folder& book) { return store::removeRecord(book, 2); }, "Ann|Carl|",
             deleted("Bob\n 555 ")},
        Kept{"Update", "Ann|Bob|",
             [](const store::Folder& book) { return store::replaceRecord(book, 1, "Anne"); },
             "Bob|Anne|", changed("Ann")},
        Kept{"EveryByteValue", "Ann|" + anyBytes + "|",
             [](const store::Folder& book) { return store::removeRecord(book, 2); }, "Ann|",
             deleted(anyBytes)},
        Kept{"AfterEmptyRecords", "||Ann||Bob|",
             [](const store::Folder& book) { return store::removeRecord(book, 2); }, "Ann|",
             deleted("Bob")},
        Kept{"TheFinalPiece", "Ann|tail",
             [](const store::Folder& book) { return store::removeRecord(book, 2); }, "Ann|",
             deleted("tail")},
        Kept{"NoRecordOfThatNumber", "Ann|Bob|",
             [](const store::Folder& book) { return store::removeRecord(book, 3); }, "Ann|Bob|",
             std::nullopt},
        Kept{"UpdateOfNoRecordOnlyAppends", "Ann|",
             [](const store::Folder& book) { return store::replaceRecord(book, 0, "X"); }, "Ann|X|",
             std::nullopt},
        Kept{"UpdateToNothingIsADelete", "Ann|Bob|",
             [](const store::Folder& book) { return store::replaceRecord(book, 1, ""); }, "Bob|",
             deleted("Ann")}),
    [](const ::testing::TestParamInfo<Kept>& info) { return std::string(info.param.name); });

TEST_F(Trash, EntriesFollowEachOtherAndAreListedNewestFirst) {
    dir.write(store::dataFileName, "Ann|Bob|Carl|");
    ASSERT_TRUE(store::removeRecord(dir, 1).changed());
    // Numbers are those of the book as it is now: with Ann gone, number 1 is Bob.
    ASSERT_TRUE(store::replaceRecord(dir, 1, "Bobby").changed());
    // New entries go to the end of the file, so the file is oldest first and the listing turns it
    // round.
    EXPECT_EQ(dir.bytes(store::trashFileName), deleted("Ann") + changed("Bob"));

    const store::TrashListing listing = store::listTrash(dir);
    ASSERT_TRUE(!listing.outcome.failed());
    EXPECT_EQ(listing.outcome.message(), "");
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[0].text, "Bob");
    EXPECT_EQ(listing.entries[1].text, "Ann");
    // Both entries have the same time, so their order can only come from their places in the file.
    // The kind is padded to the width of "conflict", which keeps the columns in line.
    EXPECT_EQ(store::trashListingText(listing.entries),
              "1  changed  2024-03-01 12:00:00 +00:00  Bob\n"
              "2  deleted  2024-03-01 12:00:00 +00:00  Ann\n");
}

// A change that merges a friend's two versions keeps the one that lost in the trash, marked.
TEST_F(Trash, ConflictsAreKeptWithTheChangeThatMadeThem) {
    dir.write(store::dataFileName, "Ann|Bob|");
    store::BookChange merge;
    merge.action = store::Action::syncVdir;
    // Record 2 is Bob. The kind given here is the one his old text gets in the trash.
    merge.removals.push_back({2, store::TrashEntry::Kind::changed});
    merge.additions.push_back({"Bob\nour line", 0, std::nullopt});
    // A conflict text goes to the trash only; it does not enter the data file.
    merge.conflicts.push_back("Bob\ntheir line");
    ASSERT_TRUE(store::changeBook(dir, merge).changed());
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|Bob\nour line|");
    // The conflict is written after the removed text, which makes it number 1 in the listing.
    EXPECT_EQ(dir.bytes(store::trashFileName),
              changed("Bob") + testing_support::trashEntry("conflict", "Bob\ntheir line"));
    const store::TrashListing listing = store::listTrash(dir);
    // Only the first line of a text is shown, so the two versions of Bob can be told apart here by
    // their kind alone.
    EXPECT_EQ(store::trashListingText(listing.entries),
              "1  conflict 2024-03-01 12:00:00 +00:00  Bob\n"
              "2  changed  2024-03-01 12:00:00 +00:00  Bob\n");
    // Restoring appends the losing version as a friend of its own; the merged one stays in its
    // place.
    EXPECT_TRUE(store::restoreFromTrash(dir, 1).changed());
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|Bob\nour line|Bob\ntheir line|");
}

TEST_F(Trash, TakesTheDataFilesPermissions) {
    dir.write(store::dataFileName, "Ann|Bob|");
    ASSERT_EQ(::chmod((dir / store::dataFileName).c_str(), 0640), 0);
    ASSERT_TRUE(store::removeRecord(dir, 1).changed());
    struct stat status {};
    ASSERT_EQ(::stat((dir / store::trashFileName).c_str(), &status), 0);
    // The mask takes away the file type bits that st_mode also holds, leaving the permissions to
    // compare.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(Trash, LocalTimeIsWrittenWithItsOffset) {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // The zone is one hour ahead of UTC in winter, so noon UTC is written as 13:00 with +01:00.
    EXPECT_EQ(store::trashEntryBytes(store::TrashEntry::Kind::deleted, trashTime, "A"),
              deleted("A", "2024-03-01T13:00:00+01:00"));
    // 120 days after 1 March is 29 June, when summer time holds, so the same instant of the day is
    // written as 14:00 with +02:00. The zone is set back to UTC afterwards because it belongs to
    // the whole process, and other tests expect +00:00.
    EXPECT_EQ(store::trashEntryBytes(store::TrashEntry::Kind::changed, trashTime + 120 * day, "A"),
              changed("A", "2024-06-29T14:00:00+02:00"));
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
}

// Entries older than 30 days go at the next change, and only then; the time zone of an entry
// counts.
TEST_F(Trash, EntriesOlderThanThirtyDaysGoAtTheNextChange) {
    // The clock stands at noon UTC on 1 March 2024. February had 29 days that year, so 30 days
    // earlier is noon on 31 January.
    const std::string tooOld = deleted("old", "2024-01-31T11:59:59+00:00");  // 30 days and 1 s
    // 13:00 at +02:00 is 11:00 UTC, an hour past the limit. Compared without its offset it would
    // look young enough to stay.
    const std::string oldInAnotherZone = deleted("east", "2024-01-31T13:00:00+02:00");
    // An entry of exactly 30 days stays; it has to be older than that to go.
    const std::string justKept = deleted("kept", "2024-01-31T12:00:00+00:00");  // 30 days
    // This is 04:00 UTC on 1 March, eight hours before the clock's time.
    const std::string recent = changed("new", "2024-02-29T23:00:00-05:00");
    dir.write(store::trashFileName, tooOld + oldInAnotherZone + justKept + recent);
    dir.write(store::dataFileName, "Ann|Bob|");

    ASSERT_EQ(store::listTrash(dir).entries.size(), 4u);  // listing changes nothing
    EXPECT_EQ(dir.bytes(store::trashFileName), tooOld + oldInAnotherZone + justKept + recent);

    const store::Outcome outcome = store::removeRecord(dir, 2);
    EXPECT_TRUE(outcome.changed());
    EXPECT_EQ(outcome.message(), "");
    // The entries that stay keep their order and their bytes, and the new one follows them.
    EXPECT_EQ(dir.bytes(store::trashFileName), justKept + recent + deleted("Bob"));
    EXPECT_FALSE(dir.has(store::newTrashFileName));
    // Expired entries are dropped for good. Only bytes that cannot be read as entries are put
    // aside.
    EXPECT_FALSE(dir.has(store::damagedTrashFileName));
}

TEST_F(Trash, EveryEntryExpiredLeavesOnlyTheNewOne) {
    dir.write(store::trashFileName, deleted("old", "2023-12-01T12:00:00+00:00"));
    dir.write(store::dataFileName, "Ann|");
    ASSERT_TRUE(store::removeRecord(dir, 1).changed());
    EXPECT_EQ(dir.bytes(store::trashFileName), deleted("Ann"));
}

// `wholeEntries` and `damagedBytes` share out the bytes of `trash` between them: nothing is lost
// and nothing is in both.
struct Damage {
    const char* name;
    std::string trash;
    std::string wholeEntries;  // what stays
    std::string damagedBytes;  // what goes aside
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

// Both dates are less than two and a half days before the clock's time, so these entries do not
// expire during a test.
const std::string one = deleted("one", "2024-02-28T08:00:00+00:00");
const std::string two = changed("two\nlines", "2024-02-29T08:00:00+00:00");

// An entry is recognised only at the start of a line: "junk" directly before `two` spoils that
// entry as well, while "junk\n" leaves it whole. In LengthTooLong, 9 bytes of text would run six
// bytes into the next header, where no line feed follows. Only the wrong entry is given up, and
// reading goes on at the next header. An unknown kind or an unreadable time also makes an entry
// damaged.
const Damage damages[] = {
    {"GarbageOnly", "\x01\x02garbage\n", "", "\x01\x02garbage\n"},
    {"GarbageBeforeAnEntry", "junk\n" + one, one, "junk\n"},
    {"GarbageBetweenEntries", one + "junk" + two, one, "junk" + two},
    {"GarbageLineBetweenEntries", one + "junk\n" + two, one + two, "junk\n"},
    {"EntryCutOffAtTheEnd", one + two.substr(0, two.size() - 3), one,
     two.substr(0, two.size() - 3)},
    {"LengthTooLong", one + "Quorvelin-trash deleted 2024-02-29T08:00:00+00:00 9\nab\n" + two,
     one + two, "Quorvelin-trash deleted 2024-02-29T08:00:00+00:00 9\nab\n"},
    {"NoTime", "Quorvelin-trash deleted yesterday 2\nab\n" + one, one,
     "Quorvelin-trash deleted yesterday 2\nab\n"},
    {"UnknownKind", "Quorvelin-trash moved 2024-02-29T08:00:00+00:00 2\nab\n" + two, two,
     "Quorvelin-trash moved 2024-02-29T08:00:00+00:00 2\nab\n"},
};

class DamagedTrash : public ::testing::TestWithParam<Damage> {};

// The Delete goes on; the whole entries stay, the damaged bytes go aside (appended to what an
// earlier damage left there), and the message says so once.
TEST_P(DamagedTrash, NeverStopsADelete) {
    const Damage& d = GetParam();
    const TempBook dir;
    FixedTrashClock clock;
    dir.write(store::dataFileName, "Ann|Bob|");
    dir.write(store::trashFileName, d.trash);
    // With something already in this file, the test can tell appending from overwriting.
    dir.write(store::damagedTrashFileName, "earlier");

    const store::TrashListing listing = store::listTrash(dir);
    EXPECT_TRUE(!listing.outcome.failed());
    EXPECT_NE(listing.outcome.message().find("damaged"), std::string::npos)
        << listing.outcome.message();
    // The listing gives the whole entries in spite of the damage and reports it in its message,
    // without failing.
    EXPECT_EQ(listing.entries.size(), store::parseTrash(d.wholeEntries).entries.size());

    const store::Outcome outcome = store::removeRecord(dir, 1);
    EXPECT_TRUE(outcome.changed()) << outcome.message();
    EXPECT_NE(outcome.message().find("Quorvelin.trash.damaged"), std::string::npos)
        << outcome.message();
    EXPECT_EQ(dir.bytes(store::dataFileName), "Bob|");
    // The damaged bytes leave the trash in the same change that adds the new entry.
    EXPECT_EQ(dir.bytes(store::trashFileName), d.wholeEntries + deleted("Ann"));
    EXPECT_EQ(dir.bytes(store::damagedTrashFileName), "earlier" + d.damagedBytes);

    // Told once: the next change finds a whole trash.
    EXPECT_EQ(store::removeRecord(dir, 1).message(), "");
}

INSTANTIATE_TEST_SUITE_P(Trash, DamagedTrash, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return std::string(info.param.name);
                         });

// A file system on which the trash cannot be written: its folder read-only for it (the tests
// run as root, where a read-only folder would not stop a write), or the disk full.
class NoRoomForTheTrash : public store::FileSystem {
  public:
    // EACCES makes opening the trash for writing fail. With another error the open succeeds and
    // the writes fail with ENOSPC.
    explicit NoRoomForTheTrash(int error) : error_(error) {}
    int open(int dir, const char* path, int flags, mode_t mode) override {
        // The access mode is a field of its own within the flags and O_RDONLY is 0, so it has to
        // be masked out and compared, not tested as a bit. Opening for reading stays possible, so
        // an existing trash can still be read.
        const bool writing = (flags & O_ACCMODE) != O_RDONLY;
        if (std::strstr(path, "trash") != nullptr && writing && error_ == EACCES) {
            errno = EACCES;
            return -1;
        }
        const int fd = FileSystem::open(dir, path, flags, mode);
        // The name is known only here, so the descriptor is remembered for write(). Any file with
        // "trash" in its name counts. Just the latest one is held, and a failed open leaves -1,
        // which matches no file.
        if (std::strstr(path, "trash") != nullptr && writing) {
            trashFd_ = fd;
        }
        return fd;
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override {
        if (fd == trashFd_) {
            errno = ENOSPC;
            return -1;
        }
        return FileSystem::write(fd, buffer, count);
    }
    int close(int fd) override {
        if (fd == trashFd_) {
            trashFd_ = -1;  // the number may go to another file next
        }
        return FileSystem::close(fd);
    }

  private:
    int error_;
    int trashFd_ = -1;
};

TEST_F(Trash, ThatCannotBeWrittenStopsTheChange) {
    for (const int error : {EACCES, ENOSPC}) {
        for (const bool hadTrash : {false, true}) {
            SCOPED_TRACE(std::string(std::strerror(error)) + (hadTrash ? ", a trash" : ""));
            dir.write(store::dataFileName, "Ann|Bob|");
            std::filesystem::remove(dir / store::trashFileName);
            if (hadTrash) {
                dir.write(store::trashFileName, one);
            }
            NoRoomForTheTrash noRoom(error);
            // Both changes run before the first check, because the list is built in full first.
            // The checks on the files therefore see the state after the delete and the update
            // together.
            for (const store::Outcome& outcome :
                 {store::removeRecord(store::Folder(noRoom, dir.path()), 1),
                  store::replaceRecord(store::Folder(noRoom, dir.path()), 2, "X")}) {
                EXPECT_FALSE(outcome.changed());
                EXPECT_NE(outcome.message().find(std::strerror(error)), std::string::npos)
                    << outcome.message();
                // The message has to give both the reason and the file, since the change the user
                // asked for was to another file.
                EXPECT_NE(outcome.message().find("Quorvelin.trash"), std::string::npos)
                    << outcome.message();
                EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|Bob|");
                EXPECT_EQ(dir.bytes(store::trashFileName),
                          hadTrash ? std::optional<std::string>(one) : std::nullopt);
            }
        }
    }
}

TEST_F(Trash, ThatIsAFolderStopsTheChange) {
    dir.write(store::dataFileName, "Ann|");
    std::filesystem::create_directory(dir / store::trashFileName);
    const store::Outcome outcome = store::removeRecord(dir, 1);
    EXPECT_FALSE(outcome.changed());
    EXPECT_NE(outcome.message().find(std::strerror(EISDIR)), std::string::npos)
        << outcome.message();
    // The trash is written before the data file, so a trash that fails leaves the friend in the
    // book.
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|");
}

// A rewrite that fails after the entry went in takes it out again: the trash as it was, or
// none.
TEST_F(Trash, FailedRewriteCutsTheTrashBack) {
    for (const bool hadTrash : {false, true}) {
        SCOPED_TRACE(hadTrash ? "a trash before" : "no trash before");
        dir.write(store::dataFileName, "Ann|Bob|");
        std::filesystem::remove(dir / store::trashFileName);
        if (hadTrash) {
            dir.write(store::trashFileName, one + two);
        }
        std::filesystem::create_directory(dir /
                                          store::newFileName);  // the new contents cannot be made
        const store::Outcome outcome = store::removeRecord(dir, 1);
        // The folder in the way is removed before the checks, so the next round starts without it.
        std::filesystem::remove(dir / store::newFileName);
        EXPECT_FALSE(outcome.changed());
        EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|Bob|");
        // Without a trash before, cutting back means that the file is gone again, not that it is
        // left empty.
        EXPECT_EQ(dir.bytes(store::trashFileName),
                  hadTrash ? std::optional<std::string>(one + two) : std::nullopt);
    }
}

TEST_F(Trash, RestoreAppendsTheFriendAndThenTakesTheEntryOut) {
    // The ten bytes include a NUL, hence the length, and end in a lone byte that is not valid
    // UTF-8. Both have to come back unchanged.
    const std::string text = std::string("Bob\n\0 555\xe9", 10);
    dir.write(store::dataFileName, "Ann|");
    dir.write(store::trashFileName, one + deleted(text) + two);

    // The file holds `one`, this text and `two`, oldest first, so counted from the newest the text
    // is number 2.
    const store::Outcome restored = store::restoreFromTrash(dir, 2);  // newest first
    EXPECT_TRUE(restored.changed()) << restored.message();
    EXPECT_EQ(restored.message(), "");
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|" + text + "|");
    EXPECT_EQ(dir.bytes(store::trashFileName), one + two);

    // The first call restores `two`. That makes `one` number 1, so the same number serves for the
    // second call.
    ASSERT_TRUE(store::restoreFromTrash(dir, 1).changed());
    ASSERT_TRUE(store::restoreFromTrash(dir, 1).changed());
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|" + text + "|two\nlines|one|");
    EXPECT_FALSE(dir.has(store::trashFileName));  // an empty trash is no file
}

TEST_F(Trash, RestoreOfNoEntryChangesNothing) {
    dir.write(store::dataFileName, "Ann|");
    for (const bool hadTrash : {false, true}) {
        if (hadTrash) {
            dir.write(store::trashFileName, one);
        }
        // Entries are numbered from 1. With one entry, 0 and 2 are the nearest numbers outside the
        // range; with no trash file the answer is the same.
        for (const std::size_t number : {std::size_t{0}, std::size_t{2}}) {
            const store::Outcome outcome = store::restoreFromTrash(dir, number);
            EXPECT_FALSE(outcome.changed());
            EXPECT_NE(outcome.message().find("no entry number " + std::to_string(number)),
                      std::string::npos)
                << outcome.message();
        }
    }
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|");
    EXPECT_EQ(dir.bytes(store::trashFileName), one);
}

TEST_F(Trash, RestoreThatCannotAppendKeepsTheEntry) {
    dir.write(store::trashFileName, one);
    // A folder in place of the data file makes the append fail. The entry is taken out only after
    // the friend is in the book, so it must still be there.
    std::filesystem::create_directory(dir / store::dataFileName);
    const store::Outcome outcome = store::restoreFromTrash(dir, 1);
    EXPECT_FALSE(outcome.changed());
    EXPECT_NE(outcome.message().find("Quorvelin.dat"), std::string::npos) << outcome.message();
    EXPECT_EQ(dir.bytes(store::trashFileName), one);
}

TEST_F(Trash, EmptyRemovesItForGood) {
    dir.write(store::trashFileName, one + two);
    // This file can hold old texts too, so emptying has to remove it along with the trash.
    dir.write(store::newTrashFileName, "left over");
    const store::Outcome emptied = store::emptyTrash(dir);
    EXPECT_TRUE(emptied.changed());
    EXPECT_EQ(emptied.message(), "");
    EXPECT_FALSE(dir.has(store::trashFileName));
    EXPECT_FALSE(dir.has(store::newTrashFileName));
    EXPECT_TRUE(store::listTrash(dir).entries.empty());
    EXPECT_EQ(store::trashListingText({}), "The trash is empty.\n");

    const store::Outcome again = store::emptyTrash(dir);
    // Emptying a trash that is not there is no failure: nothing changed, and there is no message.
    EXPECT_FALSE(again.changed());
    EXPECT_EQ(again.message(), "");
}

TEST(TrashListing, ShowsTheFirstLineThatSaysSomething) {
    // Lines that are empty or hold only spaces are skipped, and a text with no other lines shows
    // nothing. Each control byte becomes one "?". Longer lines are cut to at most 60 bytes,
    // followed by "...".
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Ann Smith\nBerlin", "Ann Smith"},
        {"\n  \nAnn\n", "Ann"},
        {"tab\there\x01\x7f", "tab?here??"},
        {std::string(70, 'x'), std::string(60, 'x') + "..."},
        // 59 bytes, then a two-byte character across the cut: it is left out whole.
        {std::string(59, 'x') + "\xc3\xa9" + "z", std::string(59, 'x') + "..."},
        {"\n\n", ""},
    };
    for (const auto& c : cases) {
        // The kind is left at its default, which the expected text shows to be deleted.
        store::TrashEntry e;
        e.when = "2024-03-01T12:00:00+00:00";
        e.text = c.text;
        EXPECT_EQ(store::trashListingText({e}),
                  "1  deleted  2024-03-01 12:00:00 +00:00  " + c.shown + "\n");
    }
    std::vector<store::TrashEntry> ten(10);
    for (auto& e : ten) {
        e.when = "2024-03-01T12:00:00+00:00";
        e.text = "A";
    }
    const std::string listing = store::trashListingText(ten);
    // Numbers are set to the right in a column as wide as the largest one: with ten entries, 1
    // gets a space before it and 10 does not.
    EXPECT_EQ(listing.substr(0, 4), " 1  ");
    EXPECT_NE(listing.find("\n10  deleted"), std::string::npos);
}

}  // namespace
