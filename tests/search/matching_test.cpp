// The matching rule: a query is found in a text with the case of A to Z ignored, and only that.
#include "search/matching.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using search::Matcher;
using search::MatchKernel;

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

// The rule written plainly: fold both, then the first place of the query in the text.
std::size_t plainFind(std::string_view text, std::string_view query) {
    std::string t(text);
    std::string q(query);
    for (char& c : t) {
        c = search::foldAscii(c);
    }
    for (char& c : q) {
        c = search::foldAscii(c);
    }
    const std::size_t place = t.find(q);
    return place == std::string::npos ? text.size() : place;
}

// Every way of searching gives the place that the plain rule gives, on texts that make a fault
// show: every length up to past two AVX2 blocks, every alignment of the text in memory, queries
// that stand at every place (the block edges among them) and of lengths around the block sizes,
// and bytes where a wrong fold or a signed compare goes astray: letters at the ends of A to Z
// and their neighbours '@', '[', '`', '{', bytes of 128 and above, NUL, the separator.
TEST(Matching, EveryKernelFindsWhatThePlainRuleFinds) {
    struct Kernel {
        MatchKernel kernel;
        const char* name;
    };
    const Kernel kernels[] = {{MatchKernel::plain, "plain"},
                              {MatchKernel::sse2, "sse2"},
                              {MatchKernel::avx2, "avx2"},
                              {MatchKernel::best, "best"}};
    const std::string alphabet("aAzZ@[`{\xC1\xE1\x80\xFF\xDA\xFA\0|\n", 17);
    std::uint32_t state = 11;
    const auto below = [&state](std::size_t n) {
        state = state * 1664525U + 1013904223U;
        return static_cast<std::size_t>((state >> 8) % n);
    };
    const auto randomText = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text += alphabet[below(alphabet.size())];
        }
        return text;
    };
    // Room in front of the text to put it at every alignment of a 64-byte line.
    std::vector<char> memory(64 + 200);

    for (const Kernel& k : kernels) {
        if (!search::matchKernelAvailable(k.kernel)) {
            continue;
        }
        for (std::size_t length = 0; length <= 70; ++length) {
            const std::string text = randomText(length);
            std::vector<std::string> queries;
            for (const std::size_t m : {1U, 2U, 3U, 15U, 16U, 17U, 31U, 32U, 33U, 63U, 64U, 65U}) {
                queries.push_back(randomText(m));
                // Queries taken from the text at every place, with the case of letters flipped.
                for (std::size_t at = 0; at + m <= length; ++at) {
                    std::string query = text.substr(at, m);
                    for (char& c : query) {
                        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                            c = static_cast<char>(c ^ 0x20);
                        }
                    }
                    queries.push_back(query);
                }
            }
            for (std::size_t align = 0; align < 64; align += length < 20 ? 1 : 7) {
                char* const begin = memory.data() + align;
                std::copy(text.begin(), text.end(), begin);
                for (const std::string& query : queries) {
                    const Matcher matcher(query);
                    const char* const found = matcher.find(begin, begin + length, k.kernel);
                    ASSERT_EQ(static_cast<std::size_t>(found - begin), plainFind(text, query))
                        << k.name << ": query of " << query.size() << " bytes in a text of "
                        << length << " bytes at alignment " << align;
                }
            }
        }
        // Long texts: many whole blocks and a short last run.
        for (const std::size_t length : {127U, 128U, 129U, 1000U, 4099U}) {
            const std::string text = randomText(length);
            for (std::size_t at = 0; at + 40 <= length; at += 13) {
                const std::string query = text.substr(at, 1 + at % 40);
                ASSERT_EQ(static_cast<std::size_t>(
                              Matcher(query).find(text.data(), text.data() + length, k.kernel) -
                              text.data()),
                          plainFind(text, query))
                    << k.name << ": query at " << at << " of " << length;
            }
        }
    }
}

// Queries longer than the blocks the kernels compare are looked for in one pass that never
// steps back: the place must still be the plain rule's, for queries whose prefixes come back
// within them (where such a pass goes wrong), letters of either case, and texts made of runs of
// nearly the query that a place-by-place search would compare again and again.
TEST(Matching, LongQueriesAreFoundWhereThePlainRuleFindsThem) {
    std::uint32_t state = 5;
    const auto below = [&state](std::size_t n) {
        state = state * 1664525U + 1013904223U;
        return static_cast<std::size_t>((state >> 8) % n);
    };
    const std::string alphabet = "aAbB|";
    for (int round = 0; round < 300; ++round) {
        std::string query;
        const std::size_t m = 65 + below(120);
        const std::size_t period = 1 + below(9);
        for (std::size_t i = 0; i < m; ++i) {
            query += i % period == 0 || below(8) != 0 ? alphabet[i % period % 2 == 0 ? 0 : 2]
                                                      : alphabet[below(alphabet.size())];
        }
        std::string text;
        while (text.size() < 2000) {
            const std::size_t cut = below(query.size() + 1);
            std::string piece = query.substr(0, cut) + alphabet[below(alphabet.size())];
            if (below(4) == 0) {
                piece = query;
            }
            for (char& c : piece) {
                if (below(2) == 0 && c >= 'a' && c <= 'z') {
                    c = static_cast<char>(c - 'a' + 'A');
                }
            }
            text += piece;
        }
        for (const MatchKernel kernel : {MatchKernel::plain, MatchKernel::best}) {
            ASSERT_EQ(static_cast<std::size_t>(
                          Matcher(query).find(text.data(), text.data() + text.size(), kernel) -
                          text.data()),
                      plainFind(text, query))
                << "round " << round << ": query of " << m << " bytes";
        }
    }
    // Runs of 2,999 and 3,000 q's, one to a friend, and a query of 3,000.
    std::string friends;
    for (int i = 0; i < 200; ++i) {
        friends += std::to_string(i) + std::string(i % 2 == 0 ? 2999 : 3000, 'q') + "|";
    }
    const std::string query(3000, 'Q');
    EXPECT_EQ(
        static_cast<std::size_t>(
            Matcher(query).find(friends.data(), friends.data() + friends.size()) - friends.data()),
        plainFind(friends, query));
    EXPECT_FALSE(Matcher(query).matches(std::string(2999, 'q') + "|" + std::string(2999, 'q')));
}

}  // namespace
