// The fast passes of the reader (skipToEnd, nextWith) must give exactly what the plain reading
// rule gives: the same records, the same numbering, the same stream state and offsets. Each test
// reads the same files both ways and compares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_system.h"
#include "store/record_stream.h"
#include "tests/support/files.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

struct State {
    std::string text;
    bool good;
    bool eof;
    bool bad;
    std::uint64_t offset;
    bool operator==(const State& o) const {
        return text == o.text && good == o.good && eof == o.eof && bad == o.bad &&
               offset == o.offset;
    }
};

std::ostream& operator<<(std::ostream& os, const State& s) {
    return os << "{" << s.text.size() << " bytes \"" << s.text.substr(0, 20) << "\", good "
              << s.good << ", eof " << s.eof << ", bad " << s.bad << ", offset " << s.offset << "}";
}

State stateOf(const store::RecordStream& stream, std::string_view text) {
    return {std::string(text), stream.good(), stream.eof(), stream.bad(), stream.recordOffset()};
}

// Finds every place where `needle` stands in full; or, when sloppy, every place where its first
// byte stands, which reports many places where the needle is not.
class NeedleFilter : public store::RecordStream::Filter {
  public:
    NeedleFilter(std::string needle, bool sloppy) : needle_(std::move(needle)), sloppy_(sloppy) {}
    const char* find(const char* begin, const char* end) const override {
        if (sloppy_) {
            return std::find(begin, end, needle_.front());
        }
        return std::search(begin, end, needle_.begin(), needle_.end());
    }
    std::size_t reach() const override { return needle_.size(); }
    const std::string& needle() const { return needle_; }

  private:
    std::string needle_;
    bool sloppy_;
};

// A small random generator of its own, so that the files are the same on every platform.
struct Random {
    std::uint64_t state;
    std::uint32_t below(std::uint32_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33) % n;
    }
};

// Files with every shape the reading rule knows: short and long records (some longer than a
// block), runs of empty records, a leading separator, NUL bytes, needles at record edges, and
// an end with or without a final piece.
std::vector<std::string> sampleFiles() {
    std::vector<std::string> files = {
        "",    "|",    "||",     "a",     "a|",        "|a|",      "ab|cd|",
        "xyz", "xyz|", "|xyz||", "a|xyz", "xy|z|xyz|", "xyzxyz|x", std::string("\0xyz|", 5)};
    // The needle "xyz" across the end of the first block, in a record that began in it.
    for (std::size_t shift = 0; shift < 3; ++shift) {
        files.push_back("b|" + std::string(store::RecordStream::blockSize - 4 - shift, 'a') +
                        "xyz|c|");
    }
    Random random{42};
    const char alphabet[] = {'a', 'b', 'x', 'y', 'z', '\n', '\0', '|'};
    for (int f = 0; f < 40; ++f) {
        std::string bytes;
        const std::size_t size = f % 4 == 0
                                     ? 3 * store::RecordStream::blockSize + random.below(5000)
                                     : random.below(3000);
        while (bytes.size() < size) {
            const std::uint32_t kind = random.below(100);
            if (kind < 3) {
                // A record longer than a block.
                bytes.append(store::RecordStream::blockSize + random.below(1000), 'a');
                bytes += "xyz";
            } else if (kind < 10) {
                bytes.append(1 + random.below(4), '|');
            } else {
                bytes += alphabet[random.below(sizeof alphabet)];
            }
        }
        files.push_back(bytes);
    }
    return files;
}

TEST(ReaderFastPasses, SkipToEndCountsWhatNextWouldReturn) {
    TempDir dir;
    const std::string path = dir / "Quorvelin.dat";
    int number = 0;
    for (const std::string& bytes : sampleFiles()) {
        ++number;
        writeFile(path, bytes);
        for (int before = 0; before < 3; ++before) {
            store::RecordStream plain;
            store::RecordStream fast;
            plain.open(path.c_str());
            fast.open(path.c_str());
            // Some records read one by one first: the pass goes on from there.
            for (int i = 0; i < before; ++i) {
                (void)plain.next();
                (void)fast.next();
            }
            std::uint64_t records = 0;
            std::string_view last;
            while (plain.good()) {
                last = plain.next();
                records += plain.good() ? 1 : 0;
            }
            const std::uint64_t counted = fast.skipToEnd();
            ASSERT_EQ(counted, records) << "file " << number << ", after " << before;
            ASSERT_EQ(stateOf(fast, std::string(last)), stateOf(plain, last))
                << "file " << number << ", after " << before;
        }
    }
}

// Reads the whole file with nextWith and with the plain rule, stopping at the same records.
void compareNextWith(const std::string& path, const NeedleFilter& filter, int number) {
    store::RecordStream plain;
    store::RecordStream fast;
    plain.open(path.c_str());
    fast.open(path.c_str());
    for (int step = 1;; ++step) {
        std::uint64_t plainCount = 0;
        std::string_view plainRecord;
        do {
            plainRecord = plain.next();
            ++plainCount;
        } while (plain.good() && plainRecord.find(filter.needle()) == std::string_view::npos);

        std::uint64_t fastCount = 0;
        std::string_view fastRecord;
        do {
            std::uint64_t skipped = 0;
            fastRecord = fast.nextWith(filter, skipped);
            fastCount += skipped + 1;
        } while (fast.good() && fastRecord.find(filter.needle()) == std::string_view::npos);

        ASSERT_EQ(stateOf(fast, fastRecord), stateOf(plain, plainRecord))
            << "file " << number << ", needle " << filter.needle() << ", step " << step;
        ASSERT_EQ(fastCount, plainCount)
            << "file " << number << ", needle " << filter.needle() << ", step " << step;
        if (!plain.good()) {
            // Both stay failed.
            std::uint64_t skipped = 7;
            EXPECT_TRUE(fast.nextWith(filter, skipped).empty());
            EXPECT_EQ(skipped, 0u);
            EXPECT_TRUE(fast.fail());
            return;
        }
    }
}

TEST(ReaderFastPasses, NextWithStopsAtTheSameRecordsAndNumbersThem) {
    TempDir dir;
    const std::string path = dir / "Quorvelin.dat";
    int number = 0;
    for (const std::string& bytes : sampleFiles()) {
        ++number;
        writeFile(path, bytes);
        for (const char* needle : {"xyz", "x", "zz", "a\nb"}) {
            compareNextWith(path, NeedleFilter(needle, false), number);
            compareNextWith(path, NeedleFilter(needle, true), number);
        }
    }
}

// Passes over records side by side in steps of `most`, reading one record with next() between
// the passes, and checks every pass against the same records read one by one.
void comparePassSideBySide(const std::string& path, std::uint64_t most, int number) {
    store::RecordStream plain;
    store::RecordStream fast;
    plain.open(path.c_str());
    fast.open(path.c_str());
    for (int step = 1;; ++step) {
        const std::uint64_t from = fast.position();
        const std::uint64_t passed = fast.passSideBySide(most);
        ASSERT_LE(passed, most);
        // The records passed over are the next ones, closed, side by side, ending where the
        // fast stream now stands.
        std::uint64_t end = from;
        for (std::uint64_t i = 0; i < passed; ++i) {
            const std::string_view record = plain.next();
            ASSERT_TRUE(plain.good()) << "file " << number << ", step " << step;
            ASSERT_EQ(plain.recordOffset(), end) << "file " << number << ", step " << step;
            end += record.size() + 1;
        }
        ASSERT_EQ(fast.position(), end) << "file " << number << ", step " << step;
        // It stopped only where it had to: at `most`, at an empty record, at bytes not closed
        // yet, or at the end of what it could read without reading twice.
        const std::string_view plainRecord = plain.next();
        const std::string_view fastRecord = fast.next();
        ASSERT_EQ(stateOf(fast, fastRecord), stateOf(plain, plainRecord))
            << "file " << number << ", step " << step;
        if (!plain.good()) {
            EXPECT_EQ(fast.passSideBySide(most), 0u);
            return;
        }
    }
}

TEST(ReaderFastPasses, PassSideBySideAgreesWithNext) {
    TempDir dir;
    const std::string path = dir / "Quorvelin.dat";
    int number = 0;
    for (const std::string& bytes : sampleFiles()) {
        ++number;
        writeFile(path, bytes);
        for (const std::uint64_t most :
             {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{1000}, std::uint64_t{UINT64_MAX}}) {
            comparePassSideBySide(path, most, number);
        }
    }
}

TEST(ReaderFastPasses, PassSideBySideGoesAsFarAsItCan) {
    TempDir dir;
    const std::string path = dir / "Quorvelin.dat";
    // 30 records side by side, an empty record, 20 more and a final piece.
    std::string bytes;
    for (int i = 0; i < 30; ++i) {
        bytes += "friend number " + std::to_string(i) + "\nstreet|";
    }
    bytes += "|";
    for (int i = 0; i < 20; ++i) {
        bytes += "more " + std::to_string(i) + "|";
    }
    bytes += "piece";
    writeFile(path, bytes);
    store::RecordStream stream;
    stream.open(path.c_str());
    EXPECT_EQ(stream.passSideBySide(10), 10u);
    EXPECT_EQ(stream.passSideBySide(UINT64_MAX), 20u);
    EXPECT_EQ(stream.passSideBySide(UINT64_MAX), 0u);  // the empty record is for next()
    EXPECT_EQ(stream.next(), "more 0");
    EXPECT_EQ(stream.passSideBySide(UINT64_MAX), 19u);
    EXPECT_EQ(stream.passSideBySide(UINT64_MAX), 0u);  // so is the final piece
    EXPECT_EQ(stream.next(), "piece");
    EXPECT_TRUE(stream.eof());
}

TEST(ReaderFastPasses, FailOnAStreamThatDidNotOpen) {
    store::RecordStream stream;
    stream.open("/nonexistent/Quorvelin.dat");
    EXPECT_EQ(stream.skipToEnd(), 0u);
    std::uint64_t skipped = 3;
    EXPECT_TRUE(stream.nextWith(NeedleFilter("x", false), skipped).empty());
    EXPECT_EQ(skipped, 0u);
    EXPECT_TRUE(stream.fail());
    EXPECT_FALSE(stream.eof());
}

// Fails every read after the first `good` ones.
class FailingReads : public store::FileSystem {
  public:
    explicit FailingReads(int good) : good_(good) {}
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        if (good_-- > 0) {
            return FileSystem::read(fd, buffer, count);
        }
        errno = EIO;
        return -1;
    }

  private:
    int good_;
};

TEST(ReaderFastPasses, AReadErrorEndsThePassLikeThePlainRule) {
    TempDir dir;
    const std::string path = dir / "Quorvelin.dat";
    std::string bytes;
    while (bytes.size() < 2 * store::RecordStream::blockSize) {
        bytes += "friend\nstreet|";
    }
    writeFile(path, bytes);
    const std::uint64_t inFirstBlock = static_cast<std::uint64_t>(
        std::count(bytes.begin(), bytes.begin() + store::RecordStream::blockSize, '|'));

    FailingReads counting(1);
    store::RecordStream counted(counting);
    counted.open(path.c_str());
    EXPECT_EQ(counted.skipToEnd(), inFirstBlock);
    EXPECT_TRUE(counted.bad());
    EXPECT_EQ(counted.errorNumber(), EIO);

    FailingReads passing(0);
    store::RecordStream passed(passing);
    passed.open(path.c_str());
    EXPECT_EQ(passed.passSideBySide(UINT64_MAX), 0u);
    EXPECT_TRUE(passed.bad());

    FailingReads searching(1);
    store::RecordStream searched(searching);
    searched.open(path.c_str());
    std::uint64_t skipped = 0;
    (void)searched.nextWith(NeedleFilter("nowhere", false), skipped);
    EXPECT_EQ(skipped, inFirstBlock);
    EXPECT_TRUE(searched.bad());
    EXPECT_FALSE(searched.eof());
}

}  // namespace
