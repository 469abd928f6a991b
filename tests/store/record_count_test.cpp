// Counting records many bytes at a time gives the numbers of counting them one by one, with
// every way of counting this processor has.
#include "store/record_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using store::CountKernel;

struct Kernel {
    CountKernel kernel;
    const char* name;
};

const Kernel kernels[] = {
    {CountKernel::sse2, "sse2"}, {CountKernel::avx2, "avx2"}, {CountKernel::best, "best"}};

// Runs of every length up to a few hundred bytes, at every alignment, with separators now
// rare, now dense, now in runs (empty records), among letters and bytes of 128 and above (0xFC is
// the separator with its high bit set), and a few long runs.
std::vector<std::string> sampleRuns() {
    std::vector<std::string> runs;
    std::uint32_t state = 7;
    const auto below = [&state](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    for (std::uint32_t length = 0; length < 400; ++length) {
        for (const std::uint32_t density : {2u, 8u, 60u}) {
            std::string run;
            while (run.size() < length) {
                const char others[] = {'a', 'Z', '\x7B', '\x7D', '\x80', '\xFC', '\xFF'};
                run += below(density) == 0 ? '|' : others[below(sizeof others)];
            }
            runs.push_back(run);
        }
    }
    // Long runs: many blocks, lanes that fill up, one empty record far in.
    std::string friends;
    while (friends.size() < 20000) {
        friends += "friend\nstreet|";
    }
    runs.push_back(friends);
    runs.push_back(std::string(20000, '|'));
    std::string late = friends;
    late.replace(15001, 2, "||");
    runs.push_back(late);
    return runs;
}

TEST(RecordCount, EveryKernelCountsAsOneByOne) {
    int tested = 0;
    for (const Kernel& k : kernels) {
        if (!store::countKernelAvailable(k.kernel)) {
            continue;
        }
        ++tested;
        for (const std::string& run : sampleRuns()) {
            // Every start in the first bytes, so that every alignment is seen.
            for (std::size_t from = 0; from < std::min<std::size_t>(run.size(), 70); ++from) {
                const char* const begin = run.data() + from;
                const char* const end = run.data() + run.size();
                ASSERT_EQ(store::countClosedRecords(begin, end, k.kernel),
                          store::countClosedRecords(begin, end, CountKernel::plain))
                    << k.name << ", " << run.size() << " bytes from " << from;
                if (*begin == '|') {
                    continue;  // side by side counting starts at a record
                }
                const store::SideBySide fast = store::countSideBySide(begin, end, k.kernel);
                const store::SideBySide plain =
                    store::countSideBySide(begin, end, CountKernel::plain);
                ASSERT_EQ(fast.records, plain.records)
                    << k.name << ", " << run.size() << " bytes from " << from;
                ASSERT_EQ(fast.stop, plain.stop)
                    << k.name << ", " << run.size() << " bytes from " << from;
            }
        }
    }
    EXPECT_GT(tested, 0);
}

TEST(RecordCount, OneByOneFollowsTheRule) {
    struct Case {
        std::string run;
        std::uint64_t closed;
        std::uint64_t sideBySide;  // when the run starts with no separator
        std::size_t stop;
    };
    const Case cases[] = {
        {"", 0, 0, 0},    {"a", 0, 0, 0},     {"a|", 1, 1, 2},        {"a|b|c", 2, 2, 4},
        {"|a|", 1, 0, 0}, {"a||b|", 2, 1, 2}, {"a|b|||c|d", 3, 2, 4},
    };
    for (const Case& c : cases) {
        const char* const begin = c.run.data();
        const char* const end = begin + c.run.size();
        EXPECT_EQ(store::countClosedRecords(begin, end, CountKernel::plain), c.closed) << c.run;
        if (c.run.empty() || c.run[0] != '|') {
            const store::SideBySide side = store::countSideBySide(begin, end, CountKernel::plain);
            EXPECT_EQ(side.records, c.sideBySide) << c.run;
            EXPECT_EQ(side.stop - begin, static_cast<std::ptrdiff_t>(c.stop)) << c.run;
        }
    }
}

}  // namespace
