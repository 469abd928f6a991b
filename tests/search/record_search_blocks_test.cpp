// Browsing and reports over data files of many blocks: the reader passes over the records
// without the query a block at a time, and the steps, their record numbers and the report must
// come out exactly as when every record is read and matched one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/matching.h"
#include "search/record_search.h"
#include "store/record_stream.h"
#include "tests/support/files.h"

namespace {

using search::Matcher;
using testing_support::TempDir;
using testing_support::writeFile;

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = search::foldAscii(c);
    }
    return out;
}

// The matching rule written the plain way.
bool contains(std::string_view text, std::string_view query) {
    return folded(text).find(folded(query)) != std::string::npos;
}

struct Shown {
    std::string record;
    bool found;
    std::int64_t counter;
    bool passEnds;
    bool operator==(const Shown& o) const {
        return record == o.record && found == o.found && counter == o.counter &&
               passEnds == o.passEnds;
    }
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "{\"" << s.record.substr(0, 30) << "\" (" << s.record.size() << " bytes), found "
              << s.found << ", counter " << s.counter << ", ends " << s.passEnds << "}";
}

// A whole browsing pass the plain way: every record read with next() and matched by itself.
std::vector<Shown> plainPass(const std::string& path, const std::string& query) {
    store::RecordStream stream;
    stream.open(path.c_str());
    std::vector<Shown> steps;
    std::int64_t counter = 0;
    for (;;) {
        std::string_view record;
        bool found = false;
        do {
            record = stream.next();
            ++counter;
            found = contains(record, query);
        } while (stream.good() && !found);
        const bool ends = stream.eof() || stream.bad();
        steps.push_back({std::string(record), found, counter, ends});
        if (!stream.good()) {
            return steps;
        }
    }
}

std::vector<Shown> programPass(const std::string& path, const std::string& query) {
    store::RecordStream stream;
    stream.open(path.c_str());
    std::vector<Shown> steps;
    std::int64_t counter = 0;
    for (;;) {
        const search::Step step = search::searchStep(stream, Matcher(query), counter);
        steps.push_back({std::string(step.record), step.found, counter, step.passEnds});
        if (!stream.good()) {
            return steps;
        }
    }
}

std::string plainReport(const std::string& path, const std::string& query) {
    store::RecordStream stream;
    stream.open(path.c_str());
    std::string report;
    do {
        const std::string_view record = stream.next();
        if (contains(record, query)) {
            report.append(record);
            if (stream.good()) {
                report.append(search::reportDivider);
            }
        }
    } while (stream.good());
    return report;
}

std::string programReport(const std::string& path, const std::string& query) {
    store::RecordStream stream;
    stream.open(path.c_str());
    std::string report;
    EXPECT_TRUE(search::appendReport(stream, Matcher(query), report));
    return report;
}

// Three blocks and more of made-up friends; the query word stands in a few of them, in mixed
// case, at the start and the end of records, across the ends of the reader's blocks, in records
// longer than a block, beside empty records, and in a final piece without '|'.
std::string sampleFile(std::uint32_t seed) {
    std::string bytes;
    std::uint32_t state = seed;
    const auto below = [&state](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    const char* const words[] = {"Ann",   "street",  "Rossi", "tel. 0123",    "\n",          " ",
                                 "QUILL", "feather", "quill", "Quillfeather", "qUiLlFeAtHeR"};
    while (bytes.size() < 3 * store::RecordStream::blockSize + 1000) {
        const std::uint32_t kind = below(1000);
        if (kind < 2) {
            bytes.append(store::RecordStream::blockSize + below(3000), 'x');
            bytes += below(2) == 0 ? "quillfeather|" : "|";
        } else if (kind < 20) {
            bytes += '|';
        } else {
            const std::size_t count = 1 + below(12);
            for (std::size_t i = 0; i < count; ++i) {
                bytes += words[below(sizeof words / sizeof *words)];
            }
            bytes += '|';
        }
    }
    // The query across each block boundary.
    for (std::size_t boundary = store::RecordStream::blockSize; boundary + 6 < bytes.size();
         boundary += store::RecordStream::blockSize) {
        bytes.replace(boundary - 6, 12, "QuillFeather");
    }
    if (seed % 2 == 0) {
        bytes += "final piece with quillfeather";
    }
    return bytes;
}

TEST(SearchInBlocks, BrowsingPassesAndReportsAreThoseOfThePlainRule) {
    TempDir dir;
    const std::string path = dir / "Quorvelin.dat";
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        writeFile(path, sampleFile(seed));
        for (const std::string query : {"quillfeather", "QUILL", "r|q", "x", "nowhere", ""}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", query \"" + query + "\"");
            const std::vector<Shown> plain = plainPass(path, query);
            const std::vector<Shown> program = programPass(path, query);
            ASSERT_EQ(program.size(), plain.size());
            for (std::size_t i = 0; i < plain.size(); ++i) {
                ASSERT_EQ(program[i], plain[i]) << "step " << i + 1;
            }
            const std::string expected = plainReport(path, query);
            const std::string report = programReport(path, query);
            ASSERT_EQ(report.size(), expected.size());
            ASSERT_TRUE(report == expected);
        }
    }
}

}  // namespace
