// The matching rule: a query is found in a text with the case of A to Z ignored, and only that.
#include "search/matching.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using search::Matcher;

struct Case {
    std::string text;
    std::string query;
    bool found;
};

TEST(Matching, FollowsTheRule) {
    const Case cases[] = {
        {"Joanna", "ANN", true},
        {"JOANNA", "joanna", true},
        {"Joanna", "joanne", false},
        {"caf\xC9", "caf\xE9", false},  // bytes above 127 keep their case
        {"caf\xE9", "CAF\xE9", true},
        {"\xC1", "\xE1", false},
        {"@", "`", false},  // only letters fold: 0x40 and 0x60 stay apart
        {"[", "{", false},
        {"abc", "", true},
        {"", "", true},
        {"", "a", false},
        {"Ann", "Annabel", false},
        {"Ann\n555 1234", "N\n555", true},
        {std::string("xA\0by", 5), std::string("a\0B", 3), true},  // NUL is a byte like others
        {std::string("xA\0by", 5), std::string("a\0C", 3), false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "AAB", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "AAB", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Matcher(c.query).matches(c.text), c.found)
            << "query \"" << c.query << "\" in \"" << c.text << "\"";
    }
}

TEST(Matching, FoldsTheQueryOnce) {
    EXPECT_EQ(Matcher("AnN \xC9Z[").foldedQuery(), "ann \xC9z[");
}

// The search looks at many places at once; every place of texts of many lengths must be seen,
// the first and the last included, and nothing beyond the text may count.
TEST(Matching, FindsTheQueryAtEveryPlaceOfTextsOfEveryLength) {
    const std::string queries[] = {"q",
                                   "Qz",
                                   "qUz",
                                   "qu1ck",
                                   "QUICKBROWNFOXJUM",
                                   "quickbrownfoxjump",
                                   "QuickBrownFoxJumpsOverTheLazyDog",
                                   "quickbrownfoxjumpsoverthelazydog!"};
    for (const std::string& query : queries) {
        std::string lowered = query;
        for (char& c : lowered) {
            c = search::foldAscii(c);
        }
        const Matcher matcher(lowered);
        for (std::size_t length = query.size(); length <= 100; ++length) {
            for (std::size_t at = 0; at + query.size() <= length; ++at) {
                std::string text(length, '.');
                text.replace(at, query.size(), query);
                ASSERT_TRUE(matcher.matches(text)) << query << " at " << at << " of " << length;
                // The same text with the query's last byte changed holds no match.
                text[at + query.size() - 1] = '#';
                ASSERT_FALSE(matcher.matches(text)) << query << " at " << at << " of " << length;
                // A match cut off by the end of the text is no match.
                ASSERT_FALSE(
                    matcher.matches(std::string_view(text).substr(0, at + query.size() - 1)));
            }
        }
    }
}

// find() gives the first place where the query stands, within the bytes it is given, for the
// reader that searches whole blocks of the data file.
TEST(Matching, FindGivesTheFirstPlaceWithinTheBytes) {
    for (const std::string query : {"q", "Qz", "qU1ck", "QuickBrownFoxJumpsOverTheLazyDog"}) {
        const Matcher matcher(query);
        for (std::size_t length = 2 * query.size(); length <= 80; ++length) {
            for (std::size_t first = 0; first + 2 * query.size() <= length; ++first) {
                std::string text(length, '.');
                text.replace(first, query.size(), query);
                const std::size_t second = length - query.size();
                text.replace(second, query.size(), query);
                const char* const begin = text.data();
                const char* const end = begin + text.size();
                ASSERT_EQ(matcher.find(begin, end) - begin, static_cast<std::ptrdiff_t>(first))
                    << query << " at " << first << " of " << length;
                // Bytes that start behind the first place give the second.
                ASSERT_EQ(matcher.find(begin + first + 1, end) - begin,
                          static_cast<std::ptrdiff_t>(second))
                    << query << " at " << first << " of " << length;
                // Bytes that end inside the second place give only the first.
                ASSERT_EQ(matcher.find(begin + first + 1, end - 1), end - 1);
            }
        }
    }
    const std::string text = "abc";
    EXPECT_EQ(Matcher("").find(text.data(), text.data() + 3), text.data());
    EXPECT_EQ(Matcher("").find(text.data(), text.data()), text.data());
    EXPECT_EQ(Matcher("abcd").find(text.data(), text.data() + 3), text.data() + 3);
}

}  // namespace
