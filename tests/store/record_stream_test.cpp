// The reading rule, applied again and again to a data file until the stream fails (store/DESIGN.md,
// invariant 1).
#include "store/record_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "store/each_friend.h"
#include "tests/store/scripted_file_system.h"
#include "tests/support/files.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

struct Read {
    std::string text;
    std::string state;  // "good", "eof+fail", "fail", "bad+fail"
};

// Puts the flags into one fixed order, eof, bad, fail, so that tests can compare states as plain
// strings. A read that meets the end of the file gives "eof+fail".
std::string stateOf(const store::RecordStream& s) {
    if (s.good()) {
        return "good";
    }
    std::string state;
    if (s.eof()) {
        state += "eof+";
    }
    if (s.bad()) {
        state += "bad+";
    }
    return state + (s.fail() ? "fail" : "");
}

// Reads until the stream is no longer good, and once more to see that a failed stream stays
// failed and gives nothing.
std::vector<Read> readAll(const char* path) {
    store::RecordStream stream;
    stream.open(path);
    std::vector<Read> reads;
    if (!stream.good()) {
        // A failed open is recorded as one read without text, and the loop below is then skipped.
        reads.push_back({"", "fail"});
    }
    while (stream.good()) {
        // The result is copied into a string of its own, so the saved text does not depend on what
        // later reads do to the stream.
        std::string text(stream.next());
        // The state is taken after the read, so a last piece without a separator is stored with
        // its text and "eof+fail" together.
        reads.push_back({text, stateOf(stream)});
    }
    EXPECT_TRUE(stream.next().empty());
    EXPECT_TRUE(stream.fail());
    return reads;
}

// `expected` also holds the read that meets the end: "A|B|" has two records but needs three
// entries, the last with empty text and "eof+fail".
struct Case {
    const char* name;
    std::string bytes;
    std::vector<Read> expected;
};

// Parameters print as their names in test listings.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

class ReadingRule : public ::testing::TestWithParam<Case> {};

TEST_P(ReadingRule, GivesEachRecordAndState) {
    TempDir dir;
    writeFile(dir / "Quorvelin.dat", GetParam().bytes);
    const std::vector<Read> reads = readAll((dir / "Quorvelin.dat").c_str());
    // This has to be an ASSERT: the loop uses one index for both vectors and would run past the
    // shorter one if the sizes differed.
    ASSERT_EQ(reads.size(), GetParam().expected.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].text, GetParam().expected[i].text) << "read " << i + 1;
        EXPECT_EQ(reads[i].state, GetParam().expected[i].state) << "read " << i + 1;
    }
}

// The length is given because the literal holds NUL bytes; built from the pointer alone, the
// string would end after "a".
const std::string nulRecord("a\0b\0", 4);
const std::string longRecord = repeat('x', 40000);

// A separator ends a record and leaves the stream good. "A|tail" gives "tail" and "eof+fail" in
// the same read, while "A|B|" needs one more, empty read to fail. "|A||||B|||" gives just three
// reads, because empty records are passed over without a read of their own.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadingRule,
    ::testing::Values(
        Case{"EmptyFile", "", {{"", "eof+fail"}}},
        Case{"TwoOneLetterRecords", "A|B|", {{"A", "good"}, {"B", "good"}, {"", "eof+fail"}}},
        Case{"TwoFriendsOfSeventeenBytes",
             "Ann\n555 1234|Bob|",
             {{"Ann\n555 1234", "good"}, {"Bob", "good"}, {"", "eof+fail"}}},
        Case{"SpacesAndLineBreaksKept",
             "  Ann \n\n| Bob\n|",
             {{"  Ann \n\n", "good"}, {" Bob\n", "good"}, {"", "eof+fail"}}},
        Case{"RecordOf12287Bytes",
             repeat('r', 12287) + "|",
             {{repeat('r', 12287), "good"}, {"", "eof+fail"}}},
        Case{"RecordOf12288BytesIsWhole",
             repeat('r', 12288) + "|C|",
             {{repeat('r', 12288), "good"}, {"C", "good"}, {"", "eof+fail"}}},
        Case{"FinalPiece", "A|tail", {{"A", "good"}, {"tail", "eof+fail"}}},
        Case{"LineFeedAfterLastSeparator", "A|\n", {{"A", "good"}, {"\n", "eof+fail"}}},
        Case{"EmptyRecordsArePassedOver",
             "|A||||B|||",
             {{"A", "good"}, {"B", "good"}, {"", "eof+fail"}}},
        Case{"OnlyEmptyRecords", "|||", {{"", "eof+fail"}}},
        Case{"RecordOf40000Bytes",
             "A|" + longRecord + "|B|",
             {{"A", "good"}, {longRecord, "good"}, {"B", "good"}, {"", "eof+fail"}}},
        Case{"NulBytesKept", nulRecord + "|", {{nulRecord, "good"}, {"", "eof+fail"}}},
        Case{"EveryByteValue",
             [] {
                 std::string all;
                 // The counter is an int because a char cannot hold 256, so the loop would not
                 // end. Leaving out the separator makes 255 bytes.
                 for (int b = 0; b < 256; ++b) {
                     if (b != '|') {
                         all += static_cast<char>(b);
                     }
                 }
                 return all + "|";
             }(),
             {{[] {
                   std::string all;
                   for (int b = 0; b < 256; ++b) {
                       if (b != '|') {
                           all += static_cast<char>(b);
                       }
                   }
                   return all;
               }(),
               "good"},
              {"", "eof+fail"}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ReadingRuleFailures, MissingFileFailsWithoutEndOfFile) {
    TempDir dir;
    store::RecordStream stream;
    stream.open((dir / "Quorvelin.dat").c_str());
    EXPECT_TRUE(stream.fail());
    EXPECT_FALSE(stream.eof());
    // Reading from a stream that did not open must not set end of file, or a caller would take a
    // missing file for an empty one.
    EXPECT_TRUE(stream.next().empty());
    EXPECT_TRUE(stream.fail());
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(stream.errorNumber(), ENOENT);
}

TEST(ReadingRuleFailures, DirectoryDoesNotOpen) {
    TempDir dir;
    store::RecordStream stream;
    stream.open(dir.path().c_str());
    EXPECT_TRUE(stream.fail());
    // The error is already known after open(), before any read is tried.
    EXPECT_EQ(stream.errorNumber(), EISDIR);
}

TEST(ReadingRuleFailures, ClosingAClosedStreamFailsAndClearMakesItGood) {
    store::RecordStream stream;
    stream.close();
    EXPECT_TRUE(stream.fail());
    stream.clear();
    EXPECT_TRUE(stream.good());
}

// Records that straddle the block boundary of the reader come back whole, with their offsets.
TEST(ReadingRuleBlocks, RecordsAcrossBlockBoundariesKeepBytesAndOffsets) {
    TempDir dir;
    std::string bytes;
    std::vector<std::string> records;
    std::vector<std::uint64_t> offsets;
    for (int i = 0; bytes.size() < 3 * store::RecordStream::blockSize; ++i) {
        // The i % 997 dots vary the record lengths, so that separators fall at different distances
        // from the block ends.
        std::string text =
            "friend " + std::to_string(i) + repeat('.', static_cast<size_t>(i % 997));
        // Taken before the text is added, so it is the offset of the record's first byte. "friend
        // 0" starts at 0; with its separator and the extra one added for i = 0 it takes 10 bytes,
        // so the next record starts at 10.
        offsets.push_back(bytes.size());
        records.push_back(text);
        bytes += text + "|";
        if (i % 101 == 0) {
            bytes += "|";  // an empty record now and then
        }
    }
    writeFile(dir / "Quorvelin.dat", bytes);
    store::RecordStream stream;
    stream.open((dir / "Quorvelin.dat").c_str());
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(std::string(stream.next()), records[i]) << "record " << i + 1;
        ASSERT_TRUE(stream.good());
        // The offset belongs to the record that next() has just returned, so it is asked for after
        // the read. Bytes of empty records passed over before it count towards it.
        ASSERT_EQ(stream.recordOffset(), offsets[i]);
    }
    EXPECT_TRUE(stream.next().empty());
    EXPECT_TRUE(stream.eof());
}

// The one loop over the friends: their numbers as the reading rule gives them, a final piece
// included, a missing book empty, and every failure to open or read told (invariant 1).
TEST(ForEachFriend, HandsOnEveryFriendAndTellsWhatFailed) {
    using Friends = std::vector<std::pair<std::uint64_t, std::string>>;
    // This callback returns nothing, so the loop runs to the end of the book. The result is 0 or
    // the errno of what failed.
    const auto readBook = [](const store::Folder& book, Friends& friends) {
        return store::forEachFriend(book, [&](std::uint64_t number, std::string_view text) {
            friends.emplace_back(number, text);
        });
    };
    {
        const testing_support::TempBook book;
        Friends friends;
        EXPECT_EQ(readBook(book, friends), 0);  // missing: an empty book
        EXPECT_TRUE(friends.empty());
        book.write("Quorvelin.dat", "|A||B\nb|tail");
        EXPECT_EQ(readBook(book, friends), 0);
        // Empty records take no number: B is 2 although two separators stand before it and one
        // more opens the file.
        EXPECT_EQ(friends, (Friends{{1, "A"}, {2, "B\nb"}, {3, "tail"}}));
        // Stopped by the caller after the first.
        friends.clear();
        EXPECT_EQ(store::forEachFriend(book.folder(),
                                       [&](std::uint64_t number, std::string_view text) {
                                           friends.emplace_back(number, text);
                                           // Returning false ends the loop early. That is no
                                           // failure, so the result is still 0.
                                           return false;
                                       }),
                  0);
        EXPECT_EQ(friends, (Friends{{1, "A"}}));
    }
    {
        const testing_support::TempBook book;
        std::filesystem::create_directory(book / "Quorvelin.dat");
        Friends friends;
        EXPECT_EQ(readBook(book, friends), EISDIR);
    }
    for (const int failing : {0, 1}) {  // the open fails, or a read after it
        testing_support::ScriptedFileSystem fs;
        const testing_support::TempBook book(fs);
        book.write("Quorvelin.dat", "A|B|");
        // Call numbers run from the creation of the file system, so the calls already made while
        // setting up the book are added. After five such calls, failAt is 5 or 6. With `forGood`
        // set, later calls fail too, so trying again cannot hide the error.
        fs.fault = {static_cast<int>(fs.calls.size()) + failing, EIO, true, false};
        Friends friends;
        EXPECT_EQ(readBook(book, friends), EIO) << failing;
        EXPECT_TRUE(friends.empty()) << failing;
    }
}

}  // namespace
