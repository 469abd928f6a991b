// One browsing step after another, and the report run, over small data files.
#include "search/record_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

using search::Matcher;
using testing_support::TempDir;
using testing_support::writeFile;

// A line break, 24 dashes and a line break: 26 bytes. It is spelled out here rather than taken
// from search::reportDivider, so a change of the program's divider makes the report tests fail.
const std::string divider = "\n------------------------\n";

// What one step should show: the record (none when nothing was found), the counter after it,
// and whether the pass ends with it.
struct Expected {
    // An empty string is not the same as none: the empty query finds the empty text at the end of
    // the file, so that step expects "" with `found` set.
    std::optional<std::string> shown;
    // Runs on from step to step and also counts the reads that did not match. In "Ann|Bob|Carl|"
    // the query "b" stops at 2; the next step reads Carl as 3 and meets the end with read 4.
    std::int64_t counter;
    bool passEnds;
};

struct BrowseCase {
    const char* name;
    // An empty string makes an empty file, whose first read ends the pass; with none the stream
    // fails to open and the pass does not end.
    std::optional<std::string> file;  // none: no data file
    std::string query;
    std::vector<Expected> steps;
};

void PrintTo(const BrowseCase& c, std::ostream* os) {
    *os << c.name;
}

class Browsing : public ::testing::TestWithParam<BrowseCase> {};

TEST_P(Browsing, ShowsEachMatchWithItsNumber) {
    const BrowseCase& c = GetParam();
    TempDir dir;
    if (c.file) {
        writeFile(dir / "Quorvelin.dat", *c.file);
    }
    store::RecordStream stream;
    stream.open((dir / "Quorvelin.dat").c_str());
    const Matcher matcher(c.query);
    std::int64_t counter = 0;
    // The stream and the counter live through the whole loop, so each step starts where the one
    // before stopped.
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const search::Step step = search::searchStep(stream, matcher, counter);
        const Expected& e = c.steps[i];
        EXPECT_EQ(step.found, e.shown.has_value());
        // A difference in `found` is already reported above; testing both keeps an empty optional
        // from being read.
        if (e.shown && step.found) {
            EXPECT_EQ(std::string(step.record), *e.shown);
        }
        EXPECT_EQ(counter, e.counter);
        EXPECT_EQ(step.passEnds, e.passEnds);
        EXPECT_FALSE(step.readError);
    }
}

const std::string longRecord = std::string(40000, 'x') + "Needle" + std::string(30000, 'y');
// The length is given because the constructor from a plain literal would stop at the NUL and leave
// "Ann", which "bob" could not match.
const std::string nulRecord("Ann\0Bob", 7);

// A last piece without '|' is read together with the end, so "Carlo" is shown and ends the pass in
// one step. After a closing '|' the end takes a read of its own. Empty records take no number: in
// "|Ann||Bob|||Carl|" Carl is 3 and the end is 4.
INSTANTIATE_TEST_SUITE_P(
    DataFiles, Browsing,
    ::testing::Values(
        BrowseCase{
            "SecondRecordThenTheEnd", "Ann|Bob|Carl|", "b", {{"Bob", 2, false}, {{}, 4, true}}},
        BrowseCase{"NothingMatches", "Ann|Bob|Carl|", "zed", {{{}, 4, true}}},
        BrowseCase{
            "LastRecordMatches", "Ann|Bob|Carl|", "CARL", {{"Carl", 3, false}, {{}, 4, true}}},
        BrowseCase{
            "FinalPieceIsShownAndEndsThePass", "Ann|Bob|Carlo", "carl", {{"Carlo", 3, true}}},
        BrowseCase{"EmptyQueryShowsEveryRecordThenEmptyText",
                   "Ann|Bob|",
                   "",
                   {{"Ann", 1, false}, {"Bob", 2, false}, {"", 3, true}}},
        BrowseCase{"EmptyRecordsArePassedOver",
                   "|Ann||Bob|||Carl|",
                   "",
                   {{"Ann", 1, false}, {"Bob", 2, false}, {"Carl", 3, false}, {"", 4, true}}},
        BrowseCase{"RecordBehindAnEmptyOneIsReached", "Ann||Bob|", "bob", {{"Bob", 2, false}}},
        BrowseCase{"LongRecordComesWhole",
                   "Ann|" + longRecord + "|Bob|",
                   "needle",
                   {{longRecord, 2, false}, {{}, 4, true}}},
        BrowseCase{"NulBytesAreKept", "Carl|" + nulRecord + "|", "bob", {{nulRecord, 2, false}}},
        BrowseCase{"EmptyDataFile", "", "a", {{{}, 1, true}}},
        // The data file did not open: every step counts one read, finds nothing (or the empty
        // text for the empty query) and leaves the pass to the Close button.
        BrowseCase{"MissingDataFile", std::nullopt, "a", {{{}, 1, false}, {{}, 2, false}}},
        BrowseCase{
            "MissingDataFileEmptyQuery", std::nullopt, "", {{"", 1, false}, {"", 2, false}}}),
    [](const ::testing::TestParamInfo<BrowseCase>& info) { return std::string(info.param.name); });

// Reading /proc/self/mem at its start fails with an input/output error, as a failing disk does.
TEST(ReadError, EndsTheBrowsingPassAndStopsTheReport) {
    store::RecordStream stream;
    stream.open("/proc/self/mem");
    // Opening succeeds and the fault comes with the first read. If the open failed, the step would
    // behave as for a missing file and leave passEnds false.
    ASSERT_TRUE(stream.good());
    std::int64_t counter = 0;
    const search::Step step = search::searchStep(stream, Matcher(""), counter);
    EXPECT_TRUE(step.passEnds);
    EXPECT_TRUE(step.readError);
    EXPECT_EQ(counter, 1);

    store::RecordStream again;
    again.open("/proc/self/mem");
    std::string report;
    EXPECT_FALSE(search::appendReport(again, Matcher(""), report));
    EXPECT_EQ(again.errorNumber(), EIO);
}

struct ReportCase {
    const char* name;
    std::optional<std::string> file;
    std::string query;
    std::string report;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameterized tests are registered as DataFiles/Report, so the plain TEST(Report, ...) cases
// below form a separate suite.
class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, GathersTheMatchesWithDividers) {
    const ReportCase& c = GetParam();
    TempDir dir;
    if (c.file) {
        writeFile(dir / "Quorvelin.dat", *c.file);
    }
    store::RecordStream stream;
    stream.open((dir / "Quorvelin.dat").c_str());
    std::string report;
    // True for a missing file as well, unlike the read error above, which gives false.
    EXPECT_TRUE(search::appendReport(stream, Matcher(c.query), report));
    EXPECT_EQ(report, c.report);
    EXPECT_TRUE(stream.fail());
}

// A divider follows each match that a '|' closed, the last one included, so a report normally ends
// with one.
INSTANTIATE_TEST_SUITE_P(
    DataFiles, Report,
    ::testing::Values(
        ReportCase{"EveryRecord", "Ann|Bob|", "", "Ann" + divider + "Bob" + divider},
        ReportCase{"OnlyMatchesInFileOrder", "Ann|Bob|joANNa|Carl|", "ann",
                   "Ann" + divider + "joANNa" + divider},
        ReportCase{"FinalPieceHasNoDivider", "Ann|Bob", "", "Ann" + divider + "Bob"},
        ReportCase{"LineBreaksAreKept", "Ann\n555 1234\n|Bob|", "555", "Ann\n555 1234\n" + divider},
        ReportCase{"EmptyRecordsArePassedOver", "Ann||Bob|", "", "Ann" + divider + "Bob" + divider},
        ReportCase{"NulBytesAreKept", nulRecord + "|", "", nulRecord + divider},
        ReportCase{"NothingMatches", "Ann|Bob|", "zed", ""},
        ReportCase{"MissingDataFile", std::nullopt, "", ""}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(Report, TwoRecordsOfThreeBytesMakeFiftyEight) {
    TempDir dir;
    writeFile(dir / "Quorvelin.dat", "Ann|Bob|");
    store::RecordStream stream;
    stream.open((dir / "Quorvelin.dat").c_str());
    std::string report;
    search::appendReport(stream, Matcher(""), report);
    // Two records of 3 bytes and two dividers of 26: 2 * (3 + 26) = 58.
    EXPECT_EQ(search::sizeLine(report.size()), " Length: 58 bytes.");
    EXPECT_EQ(search::sizeLine(0), " Length: 0 bytes.");
}

// No size limit: a report of several megabytes holds every match, whole.
TEST(Report, LargeReportIsKeptWhole) {
    TempDir dir;
    std::string file;
    std::string expected;
    // Each record gives 108 bytes and the digits of its number, and its divider 26 more: about 5.5
    // million bytes in all, over the 4 MiB tested below.
    for (int i = 0; i < 40000; ++i) {
        const std::string record = "Friend " + std::to_string(i) + " " + std::string(100, 'z');
        file += record + "|";
        expected += record + divider;
    }
    writeFile(dir / "Quorvelin.dat", file);
    store::RecordStream stream;
    stream.open((dir / "Quorvelin.dat").c_str());
    std::string report;
    search::appendReport(stream, Matcher("FRIEND"), report);
    EXPECT_GT(report.size(), std::size_t{4} * 1024 * 1024);
    EXPECT_EQ(report, expected);
}

}  // namespace
