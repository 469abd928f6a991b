// The data file statistics: the text that File Info shows for data files of every shape.
#include "search/file_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "tests/support/files.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// The numbers arrive as ready-made strings, so a test states what it expects by hand instead of
// repeating the arithmetic under test. There is no line feed after the last line.
std::string statisticsText(const std::string& length, const std::string& count,
                           const std::string& average) {
    return "DATA FILE INFO:\nLength: " + length + " bytes\nNumber of \"friends\": " + count +
           "\nBytes used per \"friend\" on avarage: " + average + " bytes.";
}

// The text is spelled out here instead of coming from statisticsText, so a wording slip in that
// helper cannot hide. The average of 1234 / 10 is shown as 123.
TEST(FileInfoText, IsFourLinesWordedExactly) {
    EXPECT_EQ(search::fileInfoText(1234, 10),
              "DATA FILE INFO:\n"
              "Length: 1234 bytes\n"
              "Number of \"friends\": 10\n"
              "Bytes used per \"friend\" on avarage: 123 bytes.");
}

struct NumbersCase {
    const char* name;
    std::uint64_t length;
    std::uint64_t records;
    const char* average;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. A failure then shows the case's name instead of a dump of its bytes.
void PrintTo(const NumbersCase& c, std::ostream* os) {
    *os << c.name;
}

class FileInfoNumbers : public ::testing::TestWithParam<NumbersCase> {};

// The average is the quotient cut toward zero, and lengths past 32 bits are shown whole.
TEST_P(FileInfoNumbers, AverageIsTheCutQuotient) {
    const NumbersCase& c = GetParam();
    EXPECT_EQ(search::fileInfoText(c.length, c.records),
              statisticsText(std::to_string(c.length), std::to_string(c.records), c.average));
}

// With no records the average is 0, whatever the length, so the division must be guarded. The
// large rows show up a 32-bit cut: 4294967296 + 5 would shrink to 5. The names become part of the
// test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, FileInfoNumbers,
    ::testing::Values(NumbersCase{"NoRecords", 0, 0, "0"},
                      NumbersCase{"BytesButNoRecords", 7, 0, "0"}, NumbersCase{"Exact", 9, 3, "3"},
                      NumbersCase{"CutNotRounded", 11, 3, "3"},
                      NumbersCase{"Over4GiB", 5000000000ULL, 2, "2500000000"},
                      NumbersCase{"Over4GiBOneRecord", 4294967296ULL + 5, 1, "4294967301"},
                      NumbersCase{"Over8GiBManyRecords", 8589934592ULL, 3, "2863311530"}),
    [](const ::testing::TestParamInfo<NumbersCase>& info) { return std::string(info.param.name); });

struct FileCase {
    const char* name;
    // A std::string carries its own length, so NUL bytes in the contents reach the file.
    std::string bytes;  // the data file's contents
    bool present;       // false: there is no data file
    const char* length;
    const char* count;
    const char* average;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class FileInfoOfDataFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileInfoOfDataFile, MeasuresAndCounts) {
    const FileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "Quorvelin.dat";
    // Missing and Empty part ways here: one leaves the directory without the file, the other
    // writes a file of no bytes.
    if (c.present) {
        writeFile(path, c.bytes);
    }
    EXPECT_EQ(search::fileInfoText(path.c_str()), statisticsText(c.length, c.count, c.average));
    // A second call measures the same file the same way: nothing is kept between calls.
    EXPECT_EQ(search::fileInfoText(path.c_str()), statisticsText(c.length, c.count, c.average));
}

const std::string longRecord(12288, 'x');     // one byte more than a fixed buffer holds
const std::string longerRecord(30000, 'y');   // more than two such buffers
// The count of 8 is needed, because a string built from the literal alone would end at the first
// NUL and hold just "a".
const std::string nulBytes("a\0b|\0|c|", 8);  // NUL bytes are record bytes like any other

// A record counts when it has at least one byte and a '|' ends it, but the average divides the
// whole file length, separators and unfinished last piece included. So "a||bb|" gives 6 / 2 = 3,
// and "a|b" gives 3 / 1 = 3. The over-long case has 12288 + 3 = 12291 bytes in two records, cut to
// 6145; counting once per filled buffer would give more records.
INSTANTIATE_TEST_SUITE_P(
    Table, FileInfoOfDataFile,
    ::testing::Values(FileCase{"Missing", "", false, "0", "0", "0"},
                      FileCase{"Empty", "", true, "0", "0", "0"},
                      FileCase{"OneRecord", "abc|", true, "4", "1", "4"},
                      FileCase{"ThreeRecords", "a|bb|ccc|", true, "9", "3", "3"},
                      FileCase{"TenBytesInThreeRecords", "ab|cd|efg|", true, "10", "3", "3"},
                      FileCase{"ElevenBytesInThreeRecords", "abc|de|fgh|", true, "11", "3", "3"},
                      FileCase{"FinalPieceIsNoRecord", "a|b", true, "3", "1", "3"},
                      FileCase{"LineFeedAfterTheLastRecord", "abc|\n", true, "5", "1", "5"},
                      FileCase{"OnlyAFinalPiece", "abc", true, "3", "0", "0"},
                      FileCase{"EmptyRecordIsPassedOver", "a||bb|", true, "6", "2", "3"},
                      FileCase{"EmptyRecordAtTheStart", "|abc|", true, "5", "1", "5"},
                      FileCase{"OnlySeparators", "|||", true, "3", "0", "0"},
                      FileCase{"OverLongRecordCountsOnce", longRecord + "|b|", true, "12291", "2",
                               "6145"},
                      FileCase{"MuchLongerRecordCountsOnce", "a|" + longerRecord + "|", true,
                               "30003", "2", "15001"},
                      FileCase{"NulBytes", nulBytes, true, "8", "3", "2"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// Linux lets a directory be opened for reading, so a successful open does not yet prove that there
// is a data file.
TEST(FileInfoOfDataFile, DirectoryInItsPlaceIsLikeAMissingFile) {
    TempDir dir;
    const std::string path = dir / "Quorvelin.dat";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(search::fileInfoText(path.c_str()), statisticsText("0", "0", "0"));
}

TEST(FileInfoOfDataFile, UnreadableFileIsLikeAMissingFile) {
    TempDir dir;
    // Other users must be able to pass through the directory, so that the refusal comes from the
    // file's own mode.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir / "Quorvelin.dat";
    writeFile(path, "abc|");
    // This has to follow writeFile, since an ordinary user could not open a file of mode 0 for
    // writing.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Read as an ordinary user would, so that the permission counts even for root.
    const bool asRoot = geteuid() == 0;
    // Root normally reads past file modes. Moving the file system user id away from 0 suspends
    // that for this thread, while the effective id stays root and allows the way back.
    if (asRoot) {
        setfsgid(65534);
        setfsuid(65534);
    }
    // The result is kept and compared later, so the ids are restored before the check and before
    // TempDir cleans up.
    const std::string text = search::fileInfoText(path.c_str());
    if (asRoot) {
        setfsuid(0);
        setfsgid(0);
    }
    EXPECT_EQ(text, statisticsText("0", "0", "0"));
}

// The length of a file past 4 GiB comes whole from the seek; a sparse file takes no disk space.
TEST(DataFileLength, FilePast4GiB) {
    TempDir dir;
    const std::string path = dir / "Quorvelin.dat";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The shift is done in off_t because 1 << 32 does not fit an int. The extra 4 makes a length
    // cut to 32 bits show as 4.
    const off_t length = (off_t{1} << 32) + 4;
    const bool grown = ftruncate(fd, length) == 0;
    // Closing before the skip below keeps the descriptor from leaking on either path.
    close(fd);
    if (!grown) {
        GTEST_SKIP() << "this file system takes no file of 4 GiB";
    }
    // Just the length is asked for, as counting records would mean reading through all 4 GiB.
    EXPECT_EQ(search::dataFileLength(path.c_str()), 4294967300ULL);
}

}  // namespace
