// The tables of a benchmark run.
#include "bench/summary.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(Summary, MedianOfOddEvenAndNoValues) {
    EXPECT_EQ(bench::median({3, 1, 2}), 2);
    EXPECT_EQ(bench::median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(bench::median({}), 0);
}

TEST(Summary, LabelsSizes) {
    EXPECT_EQ(bench::friendsLabel(10000), "10K");
    EXPECT_EQ(bench::friendsLabel(1000000), "1M");
    EXPECT_EQ(bench::friendsLabel(10000000), "10M");
    EXPECT_EQ(bench::friendsLabel(2500), "2500");
}

// Looks up the table line of an operation in one size's section.
std::string lineOf(const std::string& tables, const std::string& section,
                   const std::string& operation) {
    const std::size_t at = tables.find("### " + section);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t line = tables.find("| " + operation + " |", at);
    if (line == std::string::npos) {
        return "";
    }
    return tables.substr(line, tables.find('\n', line) - line);
}

TEST(Summary, GivesMediansTheMedianOfPairedRatiosAndGoals) {
    // The ratio is the median of each run's ratio (0.5, 2 and 3 give 2), not the ratio of the
    // medians (3 / 2 = 1.5).
    std::istringstream in(
        "# a comment\n"
        "row\tsearch\tReport run\tgrep\tratio<=1.0\t1000000\t-\n"
        "row\tcount\tStatistics\tcat\tratio<=2.0\t0\tfixed\n"
        "row\tcount2\tStatistics\tgrep\t-\t0\tfixed\n"
        "row\tshow\tShow report\t\tseconds<0.5\t0\t-\n"
        "run\t10000\tsearch\t1\t1\t100\t2\t50\n"
        "run\t10000\tsearch\t2\t4\t110\t2\t50\n"
        "run\t10000\tsearch\t3\t3\t120\t1\t50\n"
        "run\t1000000\tsearch\t1\t1\t100\t2\t50\n"
        "run\t1000000\tsearch\t2\t4\t110\t2\t50\n"
        "run\t1000000\tsearch\t3\t3\t120\t1\t50\n"
        "run\t10000\tcount\t1\t0.2\t1000\t0.1\t10\n"
        "run\t1000000\tcount\t1\t0.1\t4000\t0.1\t10\n"
        "run\t10000\tcount2\t1\t0.2\t1000\t0.4\t10\n"
        "run\t1000000\tcount2\t1\t0.1\t1000\t0.4\t10\n"
        "run\t10000\tshow\t1\t0.25\t9000\t-\t-\n");
    std::string errors;
    const std::string tables = bench::summarize(in, errors);
    EXPECT_EQ(errors, "");

    // Below the size a goal starts at, no goal is shown.
    EXPECT_EQ(lineOf(tables, "10K", "Report run"),
              "| Report run | grep | 3 | 3.000 | 2.000 | 2.00 | - | 120 | 50 |");
    EXPECT_EQ(lineOf(tables, "1M", "Report run"),
              "| Report run | grep | 3 | 3.000 | 2.000 | 2.00 | <= 1.0: NOT met | 120 | 50 |");
    EXPECT_EQ(lineOf(tables, "1M", "Statistics"),
              "| Statistics | cat | 1 | 0.100 | 0.100 | 1.00 | <= 2.0: met | 4000 | 10 |");
    EXPECT_EQ(lineOf(tables, "10K", "Show report"),
              "| Show report | - | 1 | 0.250 | - | - | < 0.5 s: met | 9000 | - |");
    EXPECT_EQ(lineOf(tables, "1M", "Show report"), "");

    // Memory: only operations whose memory must stay fixed carry a goal, and an operation
    // measured against two peers is listed once.
    const std::string memory = tables.substr(tables.find("### Peak memory"));
    EXPECT_NE(memory.find("| Statistics | 1000 | 4000 | 3000 | <= 2048: NOT met |"),
              std::string::npos);
    EXPECT_EQ(memory.find("| Statistics |"), memory.rfind("| Statistics |"));
    EXPECT_NE(tables.find("| Report run | 120 | 120 | 0 | - |"), std::string::npos);
}

TEST(Summary, ComparesMemoryOfEachOperationBetweenTheSizesItWasMeasuredOn) {
    // The book's operations on 10K and 10M friends, the import on 1K and 1M contacts: each
    // compared between its own smallest and largest file, in a table of its own.
    std::istringstream in(
        "row\tcount\tStatistics\tcat\t-\t0\tfixed\n"
        "row\timport\tImport\tcat\t-\t0\tfixed\n"
        "run\t10000\tcount\t1\t0.1\t1000\t0.1\t10\n"
        "run\t1000000\tcount\t1\t0.1\t1500\t0.1\t10\n"
        "run\t10000000\tcount\t1\t0.1\t2000\t0.1\t10\n"
        "run\t1000\timport\t1\t0.1\t3000\t0.1\t10\n"
        "run\t1000000\timport\t1\t0.1\t9000\t0.1\t10\n");
    std::string errors;
    const std::string tables = bench::summarize(in, errors);
    EXPECT_EQ(errors, "");
    const std::size_t book = tables.find("### Peak memory from 10K to 10M friends");
    const std::size_t contacts = tables.find("### Peak memory from 1K to 1M friends");
    ASSERT_NE(book, std::string::npos);
    ASSERT_NE(contacts, std::string::npos);
    EXPECT_LT(book, contacts);  // in the order of the rows
    const std::size_t statistics =
        tables.find("| Statistics | 1000 | 2000 | 1000 | <= 2048: met |");
    EXPECT_GT(statistics, book);
    EXPECT_LT(statistics, contacts);
    EXPECT_GT(tables.find("| Import | 3000 | 9000 | 6000 | <= 2048: NOT met |"), contacts);
    EXPECT_EQ(tables.find("| Import | 3000 | 9000"), tables.rfind("| Import | 3000 | 9000"));
    EXPECT_EQ(tables.find("| Statistics | 1000 | 2000"),
              tables.rfind("| Statistics | 1000 | 2000"));
}

TEST(Summary, ReportsLinesItCannotRead) {
    std::istringstream in(
        "row\tsearch\tReport run\tgrep\tratio<=x\t0\t-\n"
        "run\t10000\tsearch\t1\tslow\t100\t2\t50\n"
        "nonsense\n");
    std::string errors;
    (void)bench::summarize(in, errors);
    EXPECT_NE(errors.find("line 1:"), std::string::npos);
    EXPECT_NE(errors.find("line 2:"), std::string::npos);
    EXPECT_NE(errors.find("line 3:"), std::string::npos);
}

}  // namespace
