// Input that is not a contact file, or a broken one: a clear result, nothing handed out that
// the data file cannot hold.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "tests/interchange/read_helper.h"

namespace {

using interchange_testing::badFriendText;
using interchange_testing::readBytes;
using namespace std::string_literals;

// Feeds contact files that are broken, or no contact files at all, to the reader through readBytes
// and compares what comes back. The table kCases gives each input with the expected verdict and
// the number of friends and problems, and the BadInput suite runs one test for each row. Two
// further tests pin down exact error messages and the repair of bytes that are not UTF-8.
std::string binaryGarbage() {
    std::mt19937 random(12);
    std::string bytes(4096, '\0');
    for (char& c : bytes) {
        // The default seed is not used: with the fixed one, mt19937 gives the same sequence
        // everywhere, so a failure can be repeated.
        c = static_cast<char>(random());
    }
    bytes[0] = '\x89';  // as a PNG starts
    return bytes;
}

struct Case {
    const char* name;
    // Made when the test runs, not at every start of the test program: some are megabytes.
    std::string (*input)();
    // Tells whether the input was taken for a contact file, not whether its cards were good: a
    // card without END is ok, with 0 friends and 1 problem.
    bool ok;
    std::size_t friends;
    std::size_t problems;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Inputs with NUL bytes use the s suffix, which keeps the literal's full length;
// std::string("...") would stop at the first NUL.
const Case kCases[] = {
    {"empty", [] { return std::string(""); }, false, 0, 0},
    {"only_blank_lines_and_a_byte_order_mark",
     [] { return std::string("\xEF\xBB\xBF\r\n  \n\t\n"); }, false, 0, 0},
    {"binary_garbage", [] { return binaryGarbage(); }, false, 0, 0},
    {"plain_prose", [] { return std::string("Dear Ann\nthank you for the letter; see you.\n"); },
     false, 0, 0},
    {"card_without_end", [] { return std::string("BEGIN:VCARD\nVERSION:3.0\nFN:Ann\n"); }, true, 0,
     1},
    {"ten_megabyte_line_in_a_card",
     [] { return "BEGIN:VCARD\nFN:Long\nNOTE:" + std::string(10 << 20, 'x') + "\nEND:VCARD\n"; },
     true, 1, 0},
    {"ten_megabyte_first_line", [] { return std::string(10 << 20, 'x') + "\n"; }, false, 0, 0},
    {"invalid_utf8_and_nul_in_a_3_0_card",
     [] { return "BEGIN:VCARD\nVERSION:3.0\nFN:\xC3\x28\xFF\xFE| \0x\nEND:VCARD\n"s; }, true, 1, 0},
    {"nul_only_card", [] { return "BEGIN:VCARD\nFN:\0\0\nEND:VCARD\n"s; }, true, 0, 1},
    {"csv_with_unclosed_quote", [] { return std::string("Name,E-mail\nAnn,\"ann@example.org\n"); },
     true, 0, 1},
    {"garbage_inside_a_card_then_a_good_one",
     [] {
         return "BEGIN:VCARD\n" + binaryGarbage() + "\nEND:VCARD\nBEGIN:VCARD\nFN:Ok\nEND:VCARD\n";
     },
     true, 1, 1},
};

class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, GivesAClearResult) {
    const Case& c = GetParam();
    const auto read = readBytes(c.input());
    EXPECT_EQ(read.result.ok, c.ok) << read.result.error;
    // Counts alone would let a refusal without a reason pass.
    if (!c.ok) {
        EXPECT_FALSE(read.result.error.empty());
    }
    EXPECT_EQ(read.friends.size(), c.friends);
    EXPECT_EQ(read.problems.size(), c.problems);
    EXPECT_EQ(badFriendText(read), "");
}

// The names go to GoogleTest unchanged, so a case's name may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Inputs, BadInput, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadInput, TheEmptyFileIsSaidToBeEmpty) {
    EXPECT_EQ(readBytes("").result.error, "the file is empty");
    EXPECT_EQ(readBytes("hello\n").result.error, "not a vCard, LDIF or CSV file with a header row");
}

TEST(BadInput, InvalidUtf8IsReadAsWindows1252AndNulsAreLeftOut) {
    const auto read = readBytes("BEGIN:VCARD\nVERSION:3.0\nFN:\xC3\x28\xFF| \0x\nEND:VCARD\n"s);
    // Stops here on a wrong count, since friends[0] below needs an element.
    ASSERT_EQ(read.friends.size(), 1U);
    // C3 is not followed by a continuation byte, so the text is not UTF-8: C3 and FF each become a
    // two-byte character, the pipe, which ends a friend in the data file, becomes a broken bar (C2
    // A6), and the NUL before x is gone.
    EXPECT_EQ(read.friends[0], "\xC3\x83(\xC3\xBF\xC2\xA6 x");
    // One for the whole card, though two of its bytes are invalid.
    EXPECT_EQ(read.counts.notUtf8, 1U);
    EXPECT_EQ(read.counts.nulsRemoved, 1U);
    EXPECT_EQ(read.counts.pipesReplaced, 1U);
}

}  // namespace
