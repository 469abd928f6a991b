// Running commands as the benchmarks time them.
#include "bench/measure.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace {

using testing_support::exists;
using testing_support::readFile;
using testing_support::TempDir;

TEST(Measure, RunsCommandsInTheirDirectoryWithTheirOutputInAFile) {
    TempDir dir;
    bench::RunOptions options;
    options.directory = dir.path();
    options.outputPath = dir / "out.txt";
    const bench::Measurement m = bench::measureCommands({{"pwd"}, {"echo", "second"}}, options);
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(readFile(dir / "out.txt"), dir.path() + "\nsecond\n");
    EXPECT_GT(m.seconds, 0);
}

TEST(Measure, StopsAtTheFirstCommandThatFailsAndGivesItsStatus) {
    TempDir dir;
    bench::RunOptions options;
    options.directory = dir.path();
    const bench::Measurement m =
        bench::measureCommands({{"sh", "-c", "exit 3"}, {"touch", "after"}}, options);
    EXPECT_EQ(m.status, 3);
    EXPECT_FALSE(exists(dir / "after"));
    EXPECT_EQ(bench::measureCommands({{"/nonexistent/command"}}, {}).status, -1);
}

TEST(Measure, GivesTheLargestPeakMemoryOfTheCommands) {
    // dd holds one block of the given size in memory. A child's peak is never below the size of
    // the process that started it (the child is a copy of it until it runs its program), so the
    // block is far larger than this test program.
    const bench::Measurement small = bench::measureCommands({{"true"}}, {});
    const bench::Measurement large = bench::measureCommands(
        {{"true"}, {"dd", "if=/dev/zero", "of=/dev/null", "bs=256M", "count=1", "status=none"}},
        {});
    EXPECT_EQ(large.status, 0);
    EXPECT_GE(large.peakKb, 256L * 1024);
    EXPECT_LT(small.peakKb, large.peakKb - 128L * 1024);
}

}  // namespace
