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

}  // namespace
