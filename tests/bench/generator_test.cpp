// The made-up address books: fixed by their seed, well formed, and shaped as the benchmarks
// assume (size per friend, share of friends the rare query finds).
#include "bench/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/import.h"

#include "tests/support/files.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;

// Goes through a real file and returns what was read back, so the callers compare the bytes on
// disk. The counts go to `written` only when the caller passes it.
std::string generate(const std::string& path, std::uint64_t friends, std::uint64_t seed,
                     bench::Written* written = nullptr) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so only compiles in a
    // void function.
    EXPECT_NE(out, nullptr);
    const bench::Written w = bench::writeFriends(out, friends, seed);
    // The close flushes what stdio still buffers, so it must come before the file is read back,
    // and a write error can first show up here.
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_TRUE(w.ok);
    if (written != nullptr) {
        *written = w;
    }
    return readFile(path);
}

// Changes ASCII letters only, 'Q' to 'q' for example. Bytes above 127 stay as they are, so UTF-8
// sequences are kept whole.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

TEST(Generator, TheSameSeedGivesTheSameBytesAndAnotherSeedOthers) {
    TempDir dir;
    const std::string first = generate(dir / "a.dat", 3000, bench::defaultSeed);
    const std::string again = generate(dir / "b.dat", 3000, bench::defaultSeed);
    const std::string other = generate(dir / "c.dat", 3000, bench::defaultSeed + 1);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    // A shorter run is the start of a longer one: the sizes are one book, cut at different
    // lengths.
    const std::string shorter = generate(dir / "d.dat", 1000, bench::defaultSeed);
    // Compares only the first shorter.size() bytes, so 0 means that the shorter book is a prefix
    // of the longer one.
    EXPECT_EQ(first.compare(0, shorter.size(), shorter), 0);
}

TEST(Generator, WritesWellFormedRealisticFriends) {
    TempDir dir;
    bench::Written written;
    const std::uint64_t friends = 50000;
    const std::string bytes = generate(dir / "book.dat", friends, bench::defaultSeed, &written);
    ASSERT_EQ(written.bytes, bytes.size());
    ASSERT_EQ(written.friends, friends);
    ASSERT_FALSE(bytes.empty());
    // The bar ends each record rather than separating two, so the split below leaves no remainder:
    // "a|b|" gives "a" and "b" and then finds no further bar.
    EXPECT_EQ(bytes.back(), '|');
    EXPECT_EQ(bytes.find('\0'), std::string::npos);

    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t bar = bytes.find('|'); bar != std::string::npos;
         bar = bytes.find('|', start)) {
        records.push_back(bytes.substr(start, bar - start));
        start = bar + 1;
    }
    ASSERT_EQ(records.size(), friends);

    std::uint64_t rare = 0;
    std::uint64_t rareByQuery = 0;
    for (const std::string& record : records) {
        ASSERT_FALSE(record.empty());
        ASSERT_LE(record.size(), 12287u);
        ASSERT_GE(std::count(record.begin(), record.end(), '\n'), 5) << record;
        ASSERT_NE(record.find('@'), std::string::npos) << record;
        // Counted in two ways: by the street exactly as the generator writes it, and by the query
        // against the lower-cased record. Only the record is lowered, so the query itself must be
        // in lower case to match.
        rare += record.find(bench::rareStreet) != std::string::npos ? 1 : 0;
        rareByQuery += lower(record).find(bench::rareQuery) != std::string::npos ? 1 : 0;
    }
    // The query finds exactly the friends in the rare street, about one in 500.
    EXPECT_EQ(rare, written.rare);
    // Equal totals show that the query text does not also turn up in the other friends' records.
    EXPECT_EQ(rareByQuery, rare);
    // For 50000 friends the whole-number bounds are 71 and 142, so 72 to 141 pass; one in 500
    // would be 100.
    EXPECT_GT(rare, friends / 700);
    EXPECT_LT(rare, friends / 350);

    const double perFriend = static_cast<double>(bytes.size()) / static_cast<double>(friends);
    // The bounds put the whole book of 50000 friends between 5.25 and 6.75 million bytes.
    EXPECT_GT(perFriend, 105);
    EXPECT_LT(perFriend, 135);
    // Some friends hold bytes above 127 (names written in UTF-8).
    EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(),
                            [](char c) { return static_cast<unsigned char>(c) > 127; }));
}

TEST(Generator, ReportsAFailedWrite) {
    // On Linux /dev/full opens normally but fails each write as if the disk were full. Stdio
    // buffers output, so the error appears only once a buffer is flushed; 20000 friends at over
    // 100 bytes each are far more than a usual buffer holds.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(bench::writeFriends(full, 20000).ok);
    (void)std::fclose(full);
}

// The counterpart of generate() for vCards, with the same order of write, close and read back.
std::string generateCards(const std::string& path, std::uint64_t cards, std::uint64_t seed,
                          bench::WrittenCards* written = nullptr) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    const bench::WrittenCards w = bench::writeVcards(out, cards, seed);
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_TRUE(w.ok);
    if (written != nullptr) {
        *written = w;
    }
    return readFile(path);
}

TEST(VcardGenerator, TheSameSeedGivesTheSameBytesAndAShorterFileIsTheStart) {
    TempDir dir;
    const std::string first = generateCards(dir / "a.vcf", 2000, bench::defaultSeed);
    EXPECT_EQ(first, generateCards(dir / "b.vcf", 2000, bench::defaultSeed));
    EXPECT_NE(first, generateCards(dir / "c.vcf", 2000, bench::defaultSeed + 1));
    const std::string shorter = generateCards(dir / "d.vcf", 500, bench::defaultSeed);
    EXPECT_EQ(first.compare(0, shorter.size(), shorter), 0);
}

// The import reads every card as one friend, each another one, nothing unreadable; the file has
// the kinds of card and value the benchmark claims.
TEST(VcardGenerator, EveryCardIsReadableAndAnotherFriend) {
    TempDir dir;
    bench::WrittenCards written;
    const std::uint64_t cards = 20000;
    const std::string bytes = generateCards(dir / "cards.vcf", cards, bench::defaultSeed, &written);
    ASSERT_EQ(written.bytes, bytes.size());
    ASSERT_EQ(written.cards, cards);
    const double perCard = static_cast<double>(bytes.size()) / static_cast<double>(cards);
    // For 20000 cards this means a file of 8 to 12 million bytes.
    EXPECT_GT(perCard, 400);
    EXPECT_LT(perCard, 600);
    // Among the pieces, "=\r\n" is a soft line break in quoted-printable text, "\r\n " a folded
    // line, and the last one an escaped comma. The failure message names the piece that is absent.
    for (const char* piece :
         {"VERSION:2.1\r\n", "VERSION:3.0\r\n", "VERSION:4.0\r\n", "ENCODING=QUOTED-PRINTABLE",
          "=\r\n", "CHARSET=ISO-8859-1", "\r\n ", "item1.X-ABLabel", "TYPE=WORK,VOICE",
          "PHOTO;ENCODING=b", "PHOTO;ENCODING=BASE64", "PHOTO:data:", "\\,"}) {
        EXPECT_NE(bytes.find(piece), std::string::npos) << piece;
    }

    std::istringstream in(bytes);
    // A set, so two cards read as the same text collapse into one entry and the size falls below
    // the number of cards. Emplacing copies the view into a string of its own, which stays valid
    // after the callback returns.
    std::set<std::string> friends;
    std::uint64_t problems = 0;
    interchange::ImportCounts counts;
    const interchange::ReadResult result = interchange::readContacts(
        in, [&](std::string_view text, std::string_view /*uid*/) { friends.emplace(text); },
        [&](const interchange::Problem&) {
            ++problems;
            return true;
        },
        counts);
    // The counts below mean something only if the reading got through, so a failure stops here
    // with the reader's own message.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(problems, 0u);
    EXPECT_EQ(counts.friends, cards);
    EXPECT_EQ(friends.size(), cards);
    EXPECT_EQ(counts.leftOut["PHOTO"], written.photos);
    // More than 250 of the 20000 cards must carry a photo, which also keeps the comparison above
    // from passing as 0 against 0.
    EXPECT_GT(written.photos, cards / 80);
    // Some cards must hold a pipe, the character that ends a record in the friends' file, so that
    // its replacement is exercised too.
    EXPECT_GT(counts.pipesReplaced, 0u);
    EXPECT_EQ(counts.notUtf8, 0u);
}

}  // namespace
