// quorvelin-cli query's matching: case folded in every script, accents ignored unless the
// query has them, telephone numbers however they are written.
#include "search/query_matching.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QueryMatching, FindsWhatPeopleType) {
    struct Case {
        std::string text;
        const char* query;
        bool found;
    };
    const Case cases[] = {
        // Accents ignored unless the query has them.
        {"J\u00f6rg M\u00fcller\njoerg@example.de", "muller", true},
        {"J\u00f6rg M\u00fcller", "M\u00dcLLER", true},
        {"J\u00f6rg M\u00fcller", "m\u00fcller", true},
        {"Paul Muller", "m\u00fcller", false},
        {"Paul Muller", "M\u00dcLLER", false},
        {"\u00c9MILE Zola", "\u00e9mile", true},
        {"\u00c9MILE Zola", "emile", true},
        {"Emile Zola", "\u00e9mile", false},
        {"Jo\u0308rg Mu\u0308ller", "m\u00fcller", true},  // the text decomposed
        {"J\u00f6rg M\u00fcller", "mu\u0308ller", true},   // the query decomposed
        {"J\xf6rg M\xfcller", "muller", true},             // Windows-1252, as export reads it
        // Case folded in every script, and as a whole: sharp s, final sigma, ligatures.
        {"\u0393\u03b9\u03ce\u03c1\u03b3\u03bf\u03c2 \u03a0\u0391\u03a0\u0391\u0394\u039f\u03a0"
         "\u039f\u03a5\u039b\u039f\u03a3",
         "\u03b3\u03b9\u03c9\u03c1\u03b3\u03bf\u03c3 \u03c0\u03b1\u03c0\u03b1", true},
        {"\u041f\u0401\u0422\u0420 \u0418\u0412\u0410\u041d\u041e\u0412",
         "\u043f\u0435\u0442\u0440", true},
        {"Hauptstra\u00dfe 5", "STRASSE", true},
        {"Hauptstrasse 5", "stra\u00dfe", true},
        {"\ufb01sher@example.org", "FISHER", true},
        {"\uff21\uff4e\uff4e", "ann", true},  // full-width letters
        {"\u0130stanbul", "istanbul", true},
        {"\u00dcber", "uber", true},
        {"Gr\u00fc\u00df", "GRUSS", true},
        {"M\u00fcl\u00adler", "muller", true},  // a soft hyphen is nothing
        {"x M\u00fcller Stra\u00dfe 5", "muller strasse", true},
        {"Ann Smith\nM\xfcller", "muller", true},
        // ASCII as ever, and what is not there is not found.
        {"Ann Smith", "SMITH", true},
        {"Ann Smith", "smyth", false},
        {"Ann Smith", "", true},
        {"Ann\tSmith", "ann smith", false},
        {"Zo\u00eb", "zoe", true},
        {"Zoe", "zo\u00eb", false},
        // Telephone numbers whatever their spacing, trunk 0 or country code.
        {"Guy\n+49 172 1234567", "0172 1234567", true},
        {"Guy\n+49 172 1234567", "0172-123", true},
        {"Guy\n0172 1234567", "+49 (0)172 1234567", true},
        {"Guy\n0049 172 12 34 567", "01721234567", true},
        {"Guy\n+49 172 1234567", "1234567", true},
        {"Guy\n+49 172 1234567", "0172 7654321", false},
        {"Guy\nroom 0172", "0172 1234567", false},
        {"Guy\n+49 172 1234567", "172 x", false},  // not a number: looked for as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " / " + c.query);
        EXPECT_EQ(search::QueryMatcher(c.query).matches(c.text), c.found);
    }
}

// Only the stretches around characters from 128 up are folded: whatever stands between them
// and how far, the answer is the one folding the whole text gives.
TEST(QueryMatching, StretchesFindWhatTheWholeTextFolded) {
    const char* const queries[] = {"muller", "ller stra", "r s", "m\u00fcller", "\u00e9",
                                   "stras",  "uoll",      "olu", "bllld",       "bld"};
    // Full-width letters fold to a third of their bytes, the euro sign to itself.
    const char* const pieces[] = {"M\u00fc",
                                  "ller",
                                  "Stra\u00dfe",
                                  "e\u0301",
                                  " ",
                                  "\u00c9",
                                  "\uff35\u00f6\u20ac",
                                  "\u20ac\uff35",
                                  "\uff21\uff22",
                                  "\uff24\uff25"};
    std::string folded;
    for (const char* query : queries) {
        const search::QueryMatcher matcher(query);
        for (const std::size_t gap : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 63, 64, 65, 70}) {
            for (const char* first : pieces) {
                for (const char* second : pieces) {
                    const std::string text =
                        std::string(first) + std::string(gap, 'l') + second + " r stras";
                    search::foldForQuery(text, matcher.keepsAccents(), folded);
                    SCOPED_TRACE(text + " / " + query);
                    EXPECT_EQ(matcher.matches(text),
                              folded.find(matcher.foldedQuery()) != std::string::npos);
                }
            }
        }
    }
}

TEST(QueryMatching, AccentsCountOnlyWhenTheQueryHasThem) {
    EXPECT_FALSE(search::QueryMatcher("muller").keepsAccents());
    EXPECT_FALSE(search::QueryMatcher("STRASSE").keepsAccents());
    EXPECT_TRUE(search::QueryMatcher("M\u00dcLLER").keepsAccents());
    EXPECT_EQ(search::QueryMatcher("M\u00dcLLER").foldedQuery(), "mu\u0308ller");
    std::string folded;
    search::foldForQuery("\u00c9MILE Stra\u00dfe", false, folded);
    EXPECT_EQ(folded, "emile strasse");
}

}  // namespace
