// Appending, removing, replacing and putting back the data file, as tables of files before and
// after.
#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/import_append.h"
#include "store/recovery.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/record_stream.h"
#include "tests/store/changes.h"
#include "tests/store/scripted_file_system.h"
#include "tests/support/file_bytes.h"
#include "tests/support/files.h"

namespace {

using testing_support::exists;
using testing_support::fileBytes;
using testing_support::importAll;
using testing_support::ScriptedFileSystem;
using testing_support::TempBook;
using testing_support::writeFile;

// Reads the book back through the record stream, so a test sees the records a reader gets and not
// the raw bytes.
std::vector<std::string> recordsOf(const TempBook& dir) {
    store::RecordStream stream;
    stream.open(dir.folder().fd(), store::dataFileName);
    std::vector<std::string> records;
    while (stream.good()) {
        const std::string_view record = stream.next();
        // An empty view is passed over, so neither an empty record nor a final read that yields
        // nothing adds an entry. The string built here is a copy, so it stays valid when the
        // stream moves on.
        if (!record.empty()) {
            records.emplace_back(record);
        }
    }
    return records;
}

// Gives the 255 byte values other than the one left out, in rising order. The result begins with a
// NUL byte, so it has to be handled by its size and not as a C string.
std::string everyByteBut(char left) {
    std::string all;
    // The counter is an int because a char cannot reach 256, so a loop counting in char would not
    // end.
    for (int b = 0; b < 256; ++b) {
        if (static_cast<char>(b) != left) {
            all += static_cast<char>(b);
        }
    }
    return all;
}

// The pipe is left out because it ends a record: with it, the one text would be read back as two.
const std::string everyByte = everyByteBut('|');
const std::string longText(40000, 'L');

// ---------------------------------------------------------------------------------------------

struct Append {
    const char* name;
    // An absent file and an empty one are different starting points: nullopt writes no file, while
    // an empty string writes one of no bytes.
    std::optional<std::string> before;  // nothing: no data file
    std::vector<std::string> texts;     // appended one after another
    std::optional<std::string> after;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Append& c, std::ostream* os) {
    *os << c.name;
}

class Appending : public ::testing::TestWithParam<Append> {};

// Starts from the file of the table row, or from none, appends the texts in order and compares the
// whole file at the end. An append leaves no backup behind.
TEST_P(Appending, WritesTheTextAndItsSeparator) {
    const TempBook dir;
    const Append& c = GetParam();
    if (c.before) {
        dir.write(store::dataFileName, *c.before);
    }
    for (const std::string& text : c.texts) {
        const store::Outcome outcome = store::appendFriend(dir, text);
        // An empty text is no failure: the outcome says that nothing changed, but its message
        // stays empty as after a success.
        EXPECT_EQ(outcome.changed(), !text.empty());
        EXPECT_EQ(outcome.message(), "");
    }
    EXPECT_EQ(dir.bytes(store::dataFileName), c.after);
    EXPECT_FALSE(dir.has(store::backupFileName));
}

// The seventeen bytes are 12 for the first text with its line break, 4 for "Bob|" and 1 for the
// separator between them. In AfterAFinalPiece the file does not end in a separator, so the new
// text joins the bytes left over: "A|\n" and "B" give "A|\nB|", whose last record is "\nB".
INSTANTIATE_TEST_SUITE_P(
    Texts, Appending,
    ::testing::Values(Append{"CreatesAMissingFile", std::nullopt, {"Ann"}, "Ann|"},
                      Append{"TwoFriendsGiveTheSeventeenByteFile",
                             std::nullopt,
                             {"Ann\n555 1234", "Bob"},
                             "Ann\n555 1234|Bob|"},
                      Append{"AddsBehindTheLastRecord", "Ann|", {"Bob"}, "Ann|Bob|"},
                      Append{"PipeInTheTextIsWrittenAsTyped", "", {"A|B"}, "A|B|"},
                      Append{"LineBreaksAndSpacesKept",
                             std::nullopt,
                             {"  Ann \n\n Rome\n"},
                             "  Ann \n\n Rome\n|"},
                      Append{"DuplicatesAllowed", "A|", {"A", "A"}, "A|A|A|"},
                      Append{"EmptyTextWritesNothing", "A|", {""}, "A|"},
                      Append{"EmptyTextCreatesNoFile", std::nullopt, {""}, std::nullopt},
                      Append{"EveryByteValue", std::nullopt, {everyByte}, everyByte + "|"},
                      Append{"LongText", "A|", {longText}, "A|" + longText + "|"},
                      Append{"AfterAFinalPiece", "A|\n", {"B"}, "A|\nB|"}),
    [](const ::testing::TestParamInfo<Append>& info) { return std::string(info.param.name); });

// The text is written as typed, so two appends give the file "Ann|Bob|Carl\nRome\n|", which holds
// three records. The line break at the end of a text belongs to its record and comes back with it.
TEST(AppendingRecords, PipeSplitsTheTextIntoRecordsWhenReadBack) {
    const TempBook dir;
    store::appendFriend(dir, "Ann|Bob");
    store::appendFriend(dir, "Carl\nRome\n");
    EXPECT_EQ(recordsOf(dir), (std::vector<std::string>{"Ann", "Bob", "Carl\nRome\n"}));
}

// With a backup and no data file, the backup holds the friends. Had the append simply created a
// data file, it would hold Bob alone, and Ann would be left behind in the backup.
TEST(AppendingRecords, LoneBackupIsPutBackFirst) {
    const TempBook dir;
    dir.write(store::backupFileName, "Ann|");
    const store::Outcome outcome = store::appendFriend(dir, "Bob");
    EXPECT_TRUE(outcome.changed());
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|Bob|");
    EXPECT_FALSE(dir.has(store::backupFileName));
}

TEST(AppendingRecords, DataFileThatIsAFolderIsReportedAndLeftAlone) {
    const TempBook dir;
    // A folder under the name of the data file makes opening it for writing fail with EISDIR,
    // which the message has to pass on in the words of the system.
    ASSERT_EQ(mkdir((dir / store::dataFileName).c_str(), 0755), 0);
    const store::Outcome outcome = store::appendFriend(dir, "Ann");
    EXPECT_FALSE(outcome.changed());
    EXPECT_EQ(outcome.message(), std::string("The friend could not be added: opening Quorvelin.dat "
                                             "failed: ") +
                                     std::strerror(EISDIR) + ".");
}

// The system itself cuts the write short when the file may grow no further: the text does not
// stay behind in part.
TEST(AppendingRecords, WriteCutShortBySystemLeavesTheFileAsItWas) {
    const TempBook dir;
    dir.write(store::dataFileName, "Ann|");
    // The file size limit applies to a whole process, and a lowered hard limit cannot be raised
    // again without privilege, so it is set in a child and the test process keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)signal(SIGXFSZ, SIG_IGN);
        // The file holds 4 bytes and "Bob Smith|" needs 10 more, so under a limit of 7 just "Bob"
        // fits before the system refuses with EFBIG. SIGXFSZ is ignored above because its default
        // action would end the child before the write could return that error.
        const rlimit limit{7, 7};
        setrlimit(RLIMIT_FSIZE, &limit);
        const store::Outcome outcome = store::appendFriend(dir, "Bob Smith");
        const bool reported =
            !outcome.changed() && outcome.message().find(std::strerror(EFBIG)) != std::string::npos;
        // A failed expectation in the child would not reach the parent, so the result travels in
        // the exit status. _exit runs no destructors and no exit handlers, so the child's copies
        // of the folder object and of the test runner do nothing on the way out.
        _exit(reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED comes first because the exit status has a meaning just for a child that ended by
    // itself and was not killed by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Looked at from the parent after the child has ended: the three bytes that did fit must have
    // been taken away again.
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|");
}

// ---------------------------------------------------------------------------------------------

struct Rewrite {
    const char* name;
    std::string before;
    // Counted from 1 and without the empty records, so B is number 2 in "|A||B|||C||". A piece
    // behind the last separator counts as a record too. Zero or a number beyond the last matches
    // no record.
    std::int64_t number;
    std::string text;  // replacement; empty for a removal
    std::string after;
};

void PrintTo(const Rewrite& c, std::ostream* os) {
    *os << c.name;
}

class Rewriting : public ::testing::TestWithParam<Rewrite> {};

// The place where a browsing pass read record `number` of the data file (the place of the end
// of the file when there is no such record).
store::RecordStream::Place placeOf(const TempBook& dir, std::int64_t number) {
    store::RecordStream browsing;
    browsing.open(dir.folder().fd(), store::dataFileName);
    // Reads up to and including the wanted record, so the stream's last place is that of the
    // record. For number 0 nothing is read, and for a number beyond the last the loop ends with
    // the stream.
    for (std::int64_t i = 0; i < number && browsing.good(); ++i) {
        browsing.next();
    }
    browsing.close();
    // The place is asked for after the close: it describes the file and the record and does not
    // need the stream to be open.
    return browsing.recordPlace();
}

using Clones = ScriptedFileSystem::Clones;

// The same table with the in-kernel copy and with the plain read-and-write copy, with and
// without hard links, with blocks shared or not, and with the record found at the place where a
// browsing pass read it.
struct Variant {
    bool noLinks;
    bool noKernelCopy;
    Clones clones;
    bool atThePlaceShown;
};

TEST_P(Rewriting, GivesTheFileWithoutTheRecord) {
    const Rewrite& c = GetParam();
    // Six picks out of the 24 combinations, chosen so that each value of each switch occurs at
    // least once.
    for (const Variant v :
         {Variant{false, false, Clones::real, false}, Variant{true, false, Clones::real, false},
          Variant{false, true, Clones::real, false}, Variant{false, false, Clones::copied, false},
          Variant{false, false, Clones::refused, true},
          Variant{true, true, Clones::copied, true}}) {
        SCOPED_TRACE(std::string(v.noLinks ? "no links" : "links") +
                     (v.noKernelCopy ? ", no in-kernel copy" : "") +
                     (v.clones == Clones::copied    ? ", clones"
                      : v.clones == Clones::refused ? ", no clones"
                                                    : "") +
                     (v.atThePlaceShown ? ", at the place shown" : ""));
        // A new folder for each variant, because the rewrite changes the file that the next one
        // has to start from.
        const TempBook dir;
        dir.write(store::dataFileName, c.before);
        // Taken after the file is written and before it is rewritten, since a place holds just for
        // the file as it was when read.
        const store::RecordStream::Place shown = placeOf(dir, c.number);
        ScriptedFileSystem fs;
        fs.noLinks = v.noLinks;
        fs.noKernelCopy = v.noKernelCopy;
        fs.clones = v.clones;
        // A null place makes the store look for the record by its number; the file that results
        // has to be the same either way.
        const store::RecordStream::Place* place = v.atThePlaceShown ? &shown : nullptr;
        // An empty text in the table selects the removal, so this table cannot express a
        // replacement by an empty text.
        const store::Outcome outcome =
            c.text.empty()
                ? store::removeRecord(store::Folder(fs, dir.path()), c.number, place)
                : store::replaceRecord(store::Folder(fs, dir.path()), c.number, c.text, place);
        // The outcome counts as changed even where the bytes stay the same, as in the rows with
        // number 0 or a number beyond the last.
        EXPECT_TRUE(outcome.changed());
        EXPECT_EQ(outcome.message(), "");
        EXPECT_EQ(dir.bytes(store::dataFileName), c.after);
        // Both helper files have to be gone after a success, whichever way of copying was used.
        EXPECT_FALSE(dir.has(store::backupFileName));
        EXPECT_FALSE(dir.has(store::newFileName));
    }
}

// Built from a count and a character, because a literal "\0" turned into a string ends at its
// first NUL and would be empty.
const std::string nul(1, '\0');

// A replacement removes the record and adds the new text with its separator at the end, so an
// edited friend becomes the last. When the file has a final piece, the new text joins it:
// "A|B|tail" without record 1 and with "X" gives "B|tailX|". Empty records vanish in any rewrite,
// so "||A||B|" becomes "A|B|" although number 9 matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Files, Rewriting,
    ::testing::Values(Rewrite{"RemoveFirst", "A|B|C|", 1, "", "B|C|"},
                      Rewrite{"RemoveSecond", "A|B|C|", 2, "", "A|C|"},
                      Rewrite{"RemoveThird", "A|B|C|", 3, "", "A|B|"},
                      Rewrite{"NumberBeyondTheLastKeepsEveryByte", "A|B|C|", 4, "", "A|B|C|"},
                      Rewrite{"NumberZeroKeepsEveryByte", "A|B|C|", 0, "", "A|B|C|"},
                      Rewrite{"SingleRecordGivesAnEmptyFile", "A|", 1, "", ""},
                      Rewrite{"UpdateMovesTheEditedTextToTheEnd", "A|B|C|", 1, "X", "B|C|X|"},
                      Rewrite{"UpdateOfTheLastRecord", "A|B|C|", 3, "C2", "A|B|C2|"},
                      Rewrite{"UpdateOfTheOnlyRecord", "A|", 1, "B\n", "B\n|"},
                      Rewrite{"UpdateWithANumberBeyondAppends", "A|B|", 7, "X", "A|B|X|"},
                      Rewrite{"EmptyRecordsAreDropped", "|A||B|||C||", 2, "", "A|C|"},
                      Rewrite{"EmptyRecordsAreDroppedWhenNothingElseIs", "||A||B|", 9, "", "A|B|"},
                      Rewrite{"OnlyEmptyRecords", "|||", 1, "", ""},
                      Rewrite{"FinalPieceKept", "A|B|\n", 1, "", "B|\n"},
                      Rewrite{"FinalPieceRemovedByItsNumber", "A|B|\n", 3, "", "A|B|"},
                      Rewrite{"FinalPieceKeptBeforeTheEditedText", "A|B|tail", 1, "X", "B|tailX|"},
                      Rewrite{"LongRecordKept", "A|" + longText + "|C|", 1, "", longText + "|C|"},
                      Rewrite{"LongRecordRemoved", "A|" + longText + "|C|", 2, "", "A|C|"},
                      Rewrite{"LongRecordAsTheEditedText", "A|B|", 1, longText,
                              "B|" + longText + "|"},
                      Rewrite{"NulBytesKept", "A" + nul + "a|B" + nul + "|" + nul + "C|", 2, "",
                              "A" + nul + "a|" + nul + "C|"},
                      Rewrite{"EveryByteValueKept", "A|" + everyByte + "|", 1, "", everyByte + "|"},
                      Rewrite{"SpacesAndLineBreaksKept", " A \n|\nB\n| C |", 1, "", "\nB\n| C |"}),
    [](const ::testing::TestParamInfo<Rewrite>& info) { return std::string(info.param.name); });

// While the data file exists it is the book, and the leftover backup must not be put back over it.
// The rewrite works on "A|B|C|", and the old backup is gone afterwards.
TEST(RewritingFiles, LeftoverBackupIsReplacedAndGone) {
    const TempBook dir;
    dir.write(store::dataFileName, "A|B|C|");
    dir.write(store::backupFileName, "old|");
    const store::Outcome outcome = store::removeRecord(dir, 2);
    EXPECT_TRUE(outcome.changed());
    EXPECT_EQ(dir.bytes(store::dataFileName), "A|C|");
    EXPECT_FALSE(dir.has(store::backupFileName));
}

// The number refers to the file as put back, so the backup has to return before the records are
// counted. Number 1 is then A, and "B|C|" remains.
TEST(RewritingFiles, LoneBackupIsPutBackBeforeTheRecordIsRemoved) {
    const TempBook dir;
    dir.write(store::backupFileName, "A|B|C|");
    const store::Outcome outcome = store::removeRecord(dir, 1);
    EXPECT_TRUE(outcome.changed());
    EXPECT_EQ(dir.bytes(store::dataFileName), "B|C|");
    EXPECT_FALSE(dir.has(store::backupFileName));
}

TEST(RewritingFiles, LeftoverNewFileIsNotTakenForTheNewContents) {
    const TempBook dir;
    dir.write(store::dataFileName, "A|B|");
    dir.write(store::newFileName, "stale stale stale|");
    // The leftover is read-only and, with 18 bytes, longer than the two bytes of the result.
    // Opening it for writing would fail for an ordinary user, and writing over it without cutting
    // it would leave stale bytes behind "B|".
    ASSERT_EQ(chmod((dir / store::newFileName).c_str(), 0400), 0);
    EXPECT_TRUE(store::removeRecord(dir, 1).changed());
    EXPECT_EQ(dir.bytes(store::dataFileName), "B|");
    EXPECT_FALSE(dir.has(store::newFileName));
}

TEST(RewritingFiles, MissingDataFileIsReportedAndNotCreated) {
    const TempBook dir;
    const store::Outcome outcome = store::removeRecord(dir, 1);
    EXPECT_FALSE(outcome.changed());
    // The message has two parts: the step that failed with the reason given by the system, and
    // then the state in which the data file was left.
    EXPECT_EQ(outcome.message(), std::string("The friend could not be removed: opening "
                                             "Quorvelin.dat failed: ") +
                                     std::strerror(ENOENT) +
                                     ".\nQuorvelin.dat is as it was before.");
    EXPECT_FALSE(dir.has(store::dataFileName));
    EXPECT_FALSE(dir.has(store::newFileName));
}

TEST(RewritingFiles, PermissionBitsOfTheDataFileAreKept) {
    // The modes include a data file without write permission, which can still be rewritten. They
    // also include 0664, which a usual umask of 022 would turn into 0644 if the bits were given
    // just when a file is created.
    for (const mode_t mode : {0600, 0644, 0640, 0444, 0664}) {
        SCOPED_TRACE(mode);
        const TempBook dir;
        dir.write(store::dataFileName, "A|B|");
        ASSERT_EQ(chmod((dir / store::dataFileName).c_str(), mode), 0);
        EXPECT_TRUE(store::replaceRecord(dir, 1, "C").changed());
        struct stat status {};
        ASSERT_EQ(stat((dir / store::dataFileName).c_str(), &status), 0);
        // st_mode also holds the type of the file; the mask leaves the permission bits together
        // with set-user-ID, set-group-ID and sticky.
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(dir.bytes(store::dataFileName), "B|C|");
    }
}

// More than one chunk of the copy, records across every block boundary, empty records here and
// there: the rewrite gives exactly the file without the record, whichever copy is used.
TEST(RewritingFiles, LargeFileKeepsEveryByteButTheRecord) {
    // The number of the record, counted from 1. Records take about 320 bytes on average with their
    // separator, so 66 MiB hold some 216,000 of them, and this one lies well inside the file with
    // records on both sides.
    const std::int64_t dropped = 200000;
    // Empty records all through the file, or only behind the record dropped (so that the bytes
    // before it can be shared with the old file).
    for (const bool emptyBefore : {true, false}) {
        std::string before;
        std::string after;
        std::int64_t number = 0;
        // Builds the old file and the expected one side by side, so the expectation does not
        // depend on the code under test.
        for (int i = 0; before.size() < std::size_t{66} * 1024 * 1024; ++i) {
            // The filler is 0 to 612 bytes long and repeats the low eight bits of i, so record
            // lengths keep shifting against block boundaries and the bytes run through all 256
            // values.
            std::string record =
                "friend " + std::to_string(i) + "\n" +
                std::string(static_cast<std::size_t>(i % 613), static_cast<char>(i));
            // When the low eight bits of i are 124 the filler is made of pipes. Left in, they
            // would end the record early, and the numbers would no longer match those counted
            // here.
            std::replace(record.begin(), record.end(), '|', '!');
            before += record + "|";
            if (++number != dropped) {
                after += record + "|";
            }
            // With empty records throughout, they follow i = 7, 50007, 100007, 150007 and 200007.
            // Otherwise just the last of these is written, since number is i + 1 and has to be
            // above 200000. They are not added to the expected file and do not raise the number.
            if (i % 50000 == 7 && (emptyBefore || number > dropped)) {
                before += "|";  // an empty record
            }
        }
        // A final piece without a separator, which the rewrite has to carry over as well.
        before += "\n";
        after += "\n";
        for (const Variant v : {Variant{false, false, Clones::real, false},
                                Variant{false, true, Clones::refused, false},
                                Variant{false, false, Clones::copied, true},
                                Variant{false, true, Clones::copied, false}}) {
            SCOPED_TRACE(std::string(emptyBefore ? "empty records before" : "none before") +
                         (v.noKernelCopy ? ", read and write" : ", in-kernel copy") +
                         (v.clones == Clones::copied ? ", clones" : "") +
                         (v.atThePlaceShown ? ", at the place shown" : ""));
            const TempBook dir;
            dir.write(store::dataFileName, before);
            const store::RecordStream::Place shown = placeOf(dir, dropped);
            ScriptedFileSystem fs;
            fs.noKernelCopy = v.noKernelCopy;
            fs.clones = v.clones;
            EXPECT_TRUE(store::removeRecord(store::Folder(fs, dir.path()), dropped,
                                            v.atThePlaceShown ? &shown : nullptr)
                            .changed());
            const std::string now = *dir.bytes(store::dataFileName);
            EXPECT_EQ(now.size(), after.size());
            // Compared as a plain truth value, because EXPECT_EQ would print both strings of some
            // 66 MiB when they differ.
            EXPECT_TRUE(now == after);
            // Counts the attempts and not the successes, so the expectation is the same for the
            // variant in which clones are refused.
            const bool cloned =
                std::count(fs.calls.begin(), fs.calls.end(), testing_support::Call::cloneRange) > 0;
            // Dropping an empty record moves the bytes behind it by one. With the first one after
            // record 8, nearly the whole file is shifted against the old blocks and no sharing is
            // tried; without it, the bytes before the dropped record stay where they were.
            EXPECT_EQ(cloned, !emptyBefore);
        }
    }
}

// The place where the browsing pass read the friend on display is used only while the data file
// holds the bytes that were read and a record starts and ends there; otherwise the record is
// found by its number.
struct PlaceCase {
    const char* name;
    std::string before;
    std::int64_t number;
    // A plain function pointer is enough, as the lambdas in the table capture nothing. It spoils
    // the place after it was read and leaves the file alone.
    void (*change)(store::RecordStream::Place& shown);  // what happened since; may be null
    bool appendSince;                                   // another friend was added since
    std::string after;
    bool placeUsed;  // the rewrite went to the place, without reading from the start
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class PlaceShown : public ::testing::TestWithParam<PlaceCase> {};

// Checks two things for each row: the right friend is removed whether or not the place is
// accepted, and the place is accepted just where the table says so. The file alone could not show
// the second, since the search by number gives the same bytes.
TEST_P(PlaceShown, IsUsedOnlyWhereItStillHolds) {
    const PlaceCase& c = GetParam();
    const TempBook dir;
    dir.write(store::dataFileName, c.before);
    // Friends with their identities, as every change leaves them (a book whose identity file
    // does not know them is read once, to give them theirs).
    testing_support::identitiesOf(dir);
    // Read after the identities have been given, so the place belongs to the book as it stands
    // right before the change.
    store::RecordStream::Place shown = placeOf(dir, c.number);
    if (c.change != nullptr) {
        c.change(shown);
    }
    // Goes through the folder itself and not through the scripted file system made below, so its
    // reads do not count towards those watched.
    if (c.appendSince) {
        ASSERT_TRUE(store::appendFriend(dir, "E").changed());
    }
    ScriptedFileSystem fs;
    const store::Outcome outcome =
        store::removeRecord(store::Folder(fs, dir.path()), c.number, &shown);
    EXPECT_TRUE(outcome.changed()) << outcome.message();
    EXPECT_EQ(dir.bytes(store::dataFileName), c.after);
    // Counting the records from the start reads the file; the place needs only a look at it.
    const bool read = fs.watchedReads > 0;
    EXPECT_EQ(read, !c.placeUsed);
}

// In "A|B|C|D|" the third friend starts at offset 4, and that place is used. An append in between
// changes the data file, so the place no longer holds although C has not moved. In "AA|BB|CC|" the
// offset of BB goes from 3 to 4, which is inside the record. In "A|B|" offset 4 is the end of the
// file. An unchanged place with an empty record before it is not used either, and the friends are
// counted from the start.
INSTANTIATE_TEST_SUITE_P(
    Places, PlaceShown,
    ::testing::Values(
        PlaceCase{"RightPlace", "A|B|C|D|", 3, nullptr, false, "A|B|D|", true},
        PlaceCase{"FirstFriend", "A|B|", 1, nullptr, false, "B|", true},
        PlaceCase{"FinalPiece", "A|B|tail", 3, nullptr, false, "A|B|", true},
        PlaceCase{"LongRecord", "A|" + longText + "|C|", 2, nullptr, false, "A|C|", true},
        PlaceCase{"AppendSinceFindsTheFriendByNumber", "A|B|C|D|", 3, nullptr, true, "A|B|D|E|",
                  false},
        PlaceCase{"MiddleOfARecordIsRejected", "AA|BB|CC|", 2,
                  [](store::RecordStream::Place& p) { ++p.offset; }, false, "AA|CC|", false},
        PlaceCase{"EmptyRecordIsRejected", "A||B|C|", 2,
                  [](store::RecordStream::Place& p) {
                      // In "A||B|C|" B starts at 3, while offset 2 is the second of two separators
                      // in a row, where a record starts and ends with nothing in it.
                      p.offset = 2;
                      // Cleared so that the place cannot be turned down on account of this flag
                      // and has to be rejected for what is found at the offset.
                      p.emptyRecordBefore = false;
                  },
                  false, "A|C|", false},
        PlaceCase{"BeyondTheEndIsRejected", "A|B|", 2,
                  [](store::RecordStream::Place& p) { p.offset = 4; }, false, "A|", false},
        PlaceCase{"OtherModificationTimeIsRejected", "A|B|C|", 1,
                  [](store::RecordStream::Place& p) {
                      // Flipping the lowest bit moves the time by one nanosecond and keeps it
                      // within the range allowed. Were the place still used, B would go and "A|C|"
                      // would remain in place of "B|C|".
                      p.file.modified.tv_nsec ^= 1;
                      p.offset = 2;  // the place of B: a record, but not the one read
                  },
                  false, "B|C|", false},
        PlaceCase{"PlaceOfAnotherNumberIsRejected", "A|B|C|", 3,
                  [](store::RecordStream::Place& p) {
                      // Number and offset agree with each other and both name B, but friend 3 is
                      // to be removed. Following the place would delete B and leave "A|C|".
                      p.number = 2;
                      p.offset = 2;
                  },
                  false, "A|B|", false},
        PlaceCase{"EmptyRecordsBeforeAreCountedAgain", "A||B|C|", 2, nullptr, false, "A|C|",
                  false}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct Recovery {
    const char* name;
    // For these files nullopt means that there is none. An empty string is a file of no bytes,
    // which counts as a file: an empty backup is put back like a full one.
    std::optional<std::string> dataFile;
    std::optional<std::string> backup;
    std::optional<std::string> newFile;
    // True in the rows where a backup was put back. Deleting an unfinished new file is not
    // reported as a change.
    bool changed;
    std::optional<std::string> dataAfter;
    std::optional<std::string> backupAfter;
    std::optional<std::string> newAfter;
};

void PrintTo(const Recovery& c, std::ostream* os) {
    *os << c.name;
}

class StartUpRecovery : public ::testing::TestWithParam<Recovery> {};

TEST_P(StartUpRecovery, PutsALoneBackupBack) {
    const TempBook dir;
    const Recovery& c = GetParam();
    // Pointers to the optionals spare a copy of the contents; the row they point into outlives the
    // test body.
    const std::pair<const char*, const std::optional<std::string>*> files[] = {
        {store::dataFileName, &c.dataFile},
        {store::backupFileName, &c.backup},
        {store::newFileName, &c.newFile}};
    for (const auto& [name, bytes] : files) {
        // One star reaches the optional and asks whether there is a file to write; two stars give
        // its bytes.
        if (*bytes) {
            dir.write(name, **bytes);
        }
    }
    const store::Outcome outcome = store::recoverDataFile(dir);
    EXPECT_EQ(outcome.changed(), c.changed);
    EXPECT_EQ(outcome.message(), "");
    EXPECT_EQ(dir.bytes(store::dataFileName), c.dataAfter);
    EXPECT_EQ(dir.bytes(store::backupFileName), c.backupAfter);
    EXPECT_EQ(dir.bytes(store::newFileName), c.newAfter);
}

// The data file wins whenever it exists, and a backup beside it stays. A new file is deleted when
// a data file or a backup holds the friends. When it is the sole file, it is neither taken for the
// data file nor deleted.
INSTANTIATE_TEST_SUITE_P(
    Folders, StartUpRecovery,
    ::testing::Values(Recovery{"NothingThere", std::nullopt, std::nullopt, std::nullopt, false,
                               std::nullopt, std::nullopt, std::nullopt},
                      Recovery{"OnlyTheDataFile", "A|", std::nullopt, std::nullopt, false, "A|",
                               std::nullopt, std::nullopt},
                      Recovery{"LoneBackupIsPutBack", std::nullopt, "A|B|", std::nullopt, true,
                               "A|B|", std::nullopt, std::nullopt},
                      Recovery{"LoneEmptyBackupIsPutBack", std::nullopt, "", std::nullopt, true, "",
                               std::nullopt, std::nullopt},
                      Recovery{"DataFileWinsOverABackup", "B|", "A|B|", std::nullopt, false, "B|",
                               "A|B|", std::nullopt},
                      Recovery{"BackupPutBackAndUnfinishedNewFileDeleted", std::nullopt, "A|B|",
                               "B|", true, "A|B|", std::nullopt, std::nullopt},
                      Recovery{"UnfinishedNewFileDeleted", "A|", std::nullopt, "A", false, "A|",
                               std::nullopt, std::nullopt},
                      Recovery{"NewFileAloneIsLeftAlone", std::nullopt, std::nullopt, "A|", false,
                               std::nullopt, std::nullopt, "A|"}),
    [](const ::testing::TestParamInfo<Recovery>& info) { return std::string(info.param.name); });

TEST(StartUpRecoveryFailure, BackupThatCannotBePutBackIsReported) {
    const TempBook dir;
    dir.write(store::backupFileName, "A|");
    ScriptedFileSystem fs;
    const store::Folder book(fs, dir.path());
    // Emptied after the folder is made, so that the indexes used below count from the first call
    // of the recovery.
    fs.calls.clear();
    // The lock (open, flock), two lstat, then the rename.
    fs.fault = testing_support::Fault{4, EROFS, true, false};
    const store::Outcome outcome = store::recoverDataFile(book);
    // Ties the fault to the step it is meant for: if the recovery made its calls in another order,
    // index 4 would hit something else, and the test stops here and says so.
    ASSERT_EQ(fs.calls.at(4), testing_support::Call::rename);
    EXPECT_FALSE(outcome.changed());
    EXPECT_EQ(outcome.message(),
              std::string("The backup of your friends could not be put back: putting back the "
                          "backup Quorvelin.BAK failed: ") +
                  std::strerror(EROFS) +
                  ".\nYour friends are kept in Quorvelin.BAK: please rename it to Quorvelin.dat.");
    // A rename that fails moves nothing, so the friends are still where the message sends the user
    // to look for them.
    EXPECT_EQ(dir.bytes(store::backupFileName), "A|");
}

}  // namespace

namespace {

// The journal an import writes for the data file as it is now, with another length.
std::string journalFor(const TempBook& dir, std::uint64_t length, std::uint64_t inodeOffset = 0) {
    struct stat status {};
    EXPECT_EQ(::stat((dir / store::dataFileName).c_str(), &status), 0);
    // The length is the size in bytes to cut back to; device and inode together name one file on
    // the system. An offset of 1 gives the inode of some other file, and the last line marks the
    // journal as completely written.
    return "Quorvelin append journal\nlength " + std::to_string(length) + "\ndevice " +
           std::to_string(static_cast<std::uint64_t>(status.st_dev)) + "\ninode " +
           std::to_string(static_cast<std::uint64_t>(status.st_ino) + inodeOffset) + "\nend\n";
}

struct LeftJournal {
    const char* name;
    // A function and not a string, because device and inode are known just when the test has
    // written its data file.
    std::function<std::string(const TempBook&)> journal;  // written beside "A|B|C|"
    std::string after;
};

void PrintTo(const LeftJournal& j, std::ostream* os) {
    *os << j.name;
}

class ImportCutOff : public ::testing::TestWithParam<LeftJournal> {};

// An import that was cut off left its journal: the next start, and the next change, cut the
// data file back to its length, but only when the journal is whole and names this very file.
TEST_P(ImportCutOff, IsUndoneByTheNextStartAndTheNextChange) {
    for (const bool byChange : {false, true}) {
        SCOPED_TRACE(byChange ? "the next change" : "the next start");
        const TempBook dir;
        dir.write(store::dataFileName, "A|B|C|");
        // Has to come after the data file is written, since the journal is made from what stat
        // says about that file.
        dir.write(store::appendJournalName, GetParam().journal(dir));
        if (byChange) {
            EXPECT_TRUE(store::appendFriend(dir, "Z").changed());
            // The cut has to come before the append: with a journal of length 2 the file goes from
            // "A|B|C|" to "A|" and then to "A|Z|". The other way round, Z would be cut off with
            // the rest.
            EXPECT_EQ(dir.bytes(store::dataFileName), GetParam().after + "Z|");
        } else {
            // A journal that cannot be used is no failure either: the start goes on without a
            // message.
            EXPECT_EQ(store::recoverDataFile(dir).message(), "");
            EXPECT_EQ(dir.bytes(store::dataFileName), GetParam().after);
        }
        // Gone whether it was used or not. A whole journal that stayed behind would cut away, at a
        // later start, the friends added since.
        EXPECT_FALSE(dir.has(store::appendJournalName));
    }
}

// The file has 6 bytes, so length 2 leaves "A|" and length 6 cuts nothing. The first 40 characters
// of a journal are its title (25), the line "length 2" (9) and the word "device" (6), so the
// length can be read but the file is not named. Length 60 must not be applied, since setting a
// file to a greater size fills it up with zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Journals, ImportCutOff,
    ::testing::Values(
        LeftJournal{"Whole", [](const TempBook& d) { return journalFor(d, 2); }, "A|"},
        LeftJournal{"WholeAtTheLengthNow", [](const TempBook& d) { return journalFor(d, 6); },
                    "A|B|C|"},
        LeftJournal{"CutShort", [](const TempBook& d) { return journalFor(d, 2).substr(0, 40); },
                    "A|B|C|"},
        LeftJournal{"Empty", [](const TempBook&) { return std::string(); }, "A|B|C|"},
        LeftJournal{"OfAnotherFile", [](const TempBook& d) { return journalFor(d, 2, 1); },
                    "A|B|C|"},
        LeftJournal{"LongerThanTheFile", [](const TempBook& d) { return journalFor(d, 60); },
                    "A|B|C|"}),
    [](const ::testing::TestParamInfo<LeftJournal>& info) { return std::string(info.param.name); });

TEST(Importing, AddsOnlyTextsNotInTheBookKeepingTheFileAndItsNumbers) {
    const TempBook dir;
    dir.write(store::dataFileName, "Ann|Bob\nx|Cy|");
    // A browsing pass shows Bob, the second friend.
    store::RecordStream shown;
    shown.open(dir.folder().fd(), store::dataFileName);
    shown.next();
    shown.next();
    // Remembered from before the import, to show below that adding friends at the end leaves this
    // one usable.
    const store::RecordStream::Place before = shown.recordPlace();
    shown.close();
    {
        // Batches of about one text: duplicates across batches, within a batch, of the book.
        store::FriendsAppend import(dir, 40);
        // Texts are compared byte for byte: "ann" is not "Ann", and "Bob" is not "Bob\nx", so both
        // are added. The empty text counts neither as added nor as a duplicate, which is why nine
        // texts give four and four.
        const store::Outcome outcome =
            importAll(import, {"Dee", "Ann", "ann", "Dee", "", "Bob\nx", "Bob", "Dee", "Ed"});
        EXPECT_TRUE(outcome.changed()) << outcome.message();
        EXPECT_EQ(import.added(), 4U);       // Dee, ann, Bob, Ed
        EXPECT_EQ(import.duplicates(), 4U);  // Ann, Dee, Bob\nx, Dee
    }
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|Bob\nx|Cy|Dee|ann|Bob|Ed|");
    EXPECT_FALSE(dir.has(store::appendJournalName));
    // The same file: a friend shown by number before can still be removed, and it is the same.
    EXPECT_TRUE(store::removeRecord(dir, 2, &before).changed());
    // Number 2 still means "Bob\nx" as shown before the import, and the "Bob" added since stays.
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|Cy|Dee|ann|Bob|Ed|");

    // The same import again adds nothing.
    store::FriendsAppend again(dir);
    // An import that finds nothing new still ends as changed, so the count of added texts has to
    // be asked for separately.
    EXPECT_TRUE(importAll(again, {"Dee", "Ed", "Ann"}).changed());
    EXPECT_EQ(again.added(), 0U);
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|Cy|Dee|ann|Bob|Ed|");
}

TEST(Importing, IntoAnEmptyBookFindsRepeatsAcrossBatches) {
    // Into an empty book the book is read only when a batch may repeat a friend written
    // before; every repeat must still be found, in small batches and in many.
    const TempBook dir;
    std::vector<std::string> texts;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        texts.push_back("Friend " + std::to_string(i));
        expected += texts.back() + "|";
        // Repeats come at i = 3, 10, 17 and so on, 429 in all. Each names friend i / 2, which was
        // given before: i = 10 repeats "Friend 5".
        if (i % 7 == 3) {
            texts.push_back("Friend " + std::to_string(i / 2));  // one from an earlier batch
        }
    }
    store::FriendsAppend import(dir, 400);
    const store::Outcome outcome = importAll(import, texts);
    EXPECT_TRUE(outcome.changed()) << outcome.message();
    EXPECT_EQ(import.added(), 3000U);
    EXPECT_EQ(import.duplicates(), texts.size() - 3000U);
    // The first occurrence of each text is the one kept, in the order in which the texts were
    // given.
    EXPECT_EQ(dir.bytes(store::dataFileName), expected);
}

TEST(Importing, IntoAFullBookFindsItsFriendsThroughTheFilterAndAddsWhatOnlyCollides) {
    // The filter is built from the book as the import begins, so batches without a friend of
    // the book skip reading it; a filter of one word knows every text, so each batch is read
    // against the book and every new friend, known to the filter by mistake, is still added.
    for (const std::size_t filterBytes :
         {store::FriendsAppend::defaultFilterBytes, std::size_t{8}}) {
        SCOPED_TRACE(filterBytes);
        const TempBook dir;
        std::string book;
        for (int i = 0; i < 2000; ++i) {
            book += "Friend " + std::to_string(i) + "|";
        }
        dir.write(store::dataFileName, book);
        std::vector<std::string> texts;
        std::string expected = book;
        std::uint64_t repeats = 0;
        for (int i = 0; i < 3000; ++i) {
            // No new text equals a friend of the book, as the two begin with different words, so a
            // new text that goes missing was wrongly taken for a repeat.
            texts.push_back("New " + std::to_string(i));
            expected += texts.back() + "|";
            // Repeats come in stretches: every fourth text of the first hundred out of three
            // hundred, then two hundred new texts without a repeat. Ten stretches of 25 make 250,
            // and the gaps give the filter batches that it can pass without reading the book.
            if ((i / 100) % 3 == 0 && i % 4 == 0) {
                // The remainder stays below 2000, so the friend is in the book: i = 300 gives
                // 2100, and with that "Friend 100".
                texts.push_back("Friend " + std::to_string(i * 7 % 2000));  // in the book
                ++repeats;
            }
        }
        store::FriendsAppend import(dir, 400, filterBytes);
        const store::Outcome outcome = importAll(import, texts);
        EXPECT_TRUE(outcome.changed()) << outcome.message();
        EXPECT_EQ(import.added(), 3000U);
        EXPECT_EQ(import.duplicates(), repeats);
        EXPECT_EQ(dir.bytes(store::dataFileName), expected);
    }
}

TEST(Importing, AbandonedOrDroppedImportLeavesTheFileAsItWas) {
    const TempBook dir;
    dir.write(store::dataFileName, "Ann|");
    {
        // With so small a batch the text reaches the file before the import ends, so there is
        // something to take back.
        store::FriendsAppend import(dir, 1);  // every text written at once
        ASSERT_TRUE(import.begin().changed());
        ASSERT_TRUE(import.add("Bob").changed());
        EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|Bob|");
        // The journal lies beside the data file while the import is open, so that a start after a
        // crash knows the length to go back to.
        EXPECT_TRUE(dir.has(store::appendJournalName));
        EXPECT_EQ(import.abandon().message(), "");
        // An abandoned import is over: a later commit must not report that its friends were added.
        EXPECT_FALSE(import.commit().changed());
    }
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|");
    {
        store::FriendsAppend import(dir, 1);
        ASSERT_TRUE(import.begin().changed());
        ASSERT_TRUE(import.add("Bob").changed());
    }  // neither committed nor abandoned
    // The destructor has to undo what was written, so a caller that leaves early, without a
    // commit, leaves no half an import behind.
    EXPECT_EQ(dir.bytes(store::dataFileName), "Ann|");
    EXPECT_FALSE(dir.has(store::appendJournalName));
    {
        const TempBook empty;
        store::FriendsAppend import(empty, 1);
        ASSERT_TRUE(import.begin().changed());
        ASSERT_TRUE(import.add("Bob").changed());
        EXPECT_EQ(import.abandon().message(), "");
        // Cutting the file back to no bytes would not be enough here, as the book had no data file
        // before the import began.
        EXPECT_FALSE(empty.has(store::dataFileName));  // made by the import, so taken away again
    }
}

}  // namespace
