// Two versions of a friend's text merged line by line against the text both started from.
#include "bridge/merge.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row of the table. The three input texts go to mergeLines, and merged and conflict are what
// it must return. The name is both what GoogleTest prints and the suffix of the test's name, so it
// has to be unique in the table and made of letters and digits.
struct Merge {
    const char* name;
    std::string base;
    std::string ours;
    std::string theirs;
    std::string merged;
    // A conflict still yields a full text: where both sides touched the same line, merged holds
    // our version, and this flag alone tells that theirs was dropped.
    bool conflict;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Merge's namespace;
// without it a failing row would be printed as raw bytes.
void PrintTo(const Merge& m, std::ostream* os) {
    *os << m.name;
}

class MergeLines : public ::testing::TestWithParam<Merge> {};

TEST_P(MergeLines, TakesEachSidesChanges) {
    const Merge& m = GetParam();
    const bridge::Merged merged = bridge::mergeLines(m.base, m.ours, m.theirs);
    EXPECT_EQ(merged.text, m.merged);
    EXPECT_EQ(merged.conflict, m.conflict);
}

// The base of most rows. The unchanged e-mail line lies between the phone and the city, so edits
// to those two are separate changes: 9999 from ours and Paris from theirs both get in.
const std::string ann = "Ann Smith\nPhone: 555 1234\nann@example.org\nRome\n";

// In LinesAddedAtBothEnds our side alters the first line to "Dr. Ann Smith" while theirs appends a
// fifth. The last row checks that no line feed is added to a text that ends without one.
INSTANTIATE_TEST_SUITE_P(
    Texts, MergeLines,
    ::testing::Values(
        Merge{"NothingChanged", ann, ann, ann, ann, false},
        Merge{"OnlyOursChanged", ann, "Ann Smith\nPhone: 555 9999\nann@example.org\nRome\n", ann,
              "Ann Smith\nPhone: 555 9999\nann@example.org\nRome\n", false},
        Merge{"OnlyTheirsChanged", ann, ann, "Ann Smith\nPhone: 555 1234\nann@example.org\nParis\n",
              "Ann Smith\nPhone: 555 1234\nann@example.org\nParis\n", false},
        Merge{"DifferentLinesBothTaken", ann, "Ann Smith\nPhone: 555 9999\nann@example.org\nRome\n",
              "Ann Smith\nPhone: 555 1234\nann@example.org\nParis\n",
              "Ann Smith\nPhone: 555 9999\nann@example.org\nParis\n", false},
        Merge{"TheSameChangeOnBothSidesOnce", ann,
              "Ann Smith\nPhone: 555 9999\nann@example.org\nRome\n",
              "Ann Smith\nPhone: 555 9999\nann@example.org\nRome\n",
              "Ann Smith\nPhone: 555 9999\nann@example.org\nRome\n", false},
        Merge{"TheSameLineChangedTwoWaysKeepsOurs", ann,
              "Ann Smith\nPhone: 555 9999\nann@example.org\nRome\n",
              "Ann Smith\nPhone: 555 0000\nann@example.org\nRome\n",
              "Ann Smith\nPhone: 555 9999\nann@example.org\nRome\n", true},
        Merge{"LinesAddedAtBothEnds", ann, "Dr. " + ann, ann + "Born 1980\n",
              "Dr. Ann Smith\nPhone: 555 1234\nann@example.org\nRome\nBorn 1980\n", false},
        Merge{"ALineRemovedOneSideChangedTheOther", ann, "Ann Smith\nann@example.org\nRome\n",
              "Ann Smith\nPhone: 555 1234\nann@example.org\nMilan\n",
              "Ann Smith\nann@example.org\nMilan\n", false},
        Merge{"RemovedHereChangedThereIsAConflict", ann, "Ann Smith\nann@example.org\nRome\n",
              "Ann Smith\nPhone: 555 0000\nann@example.org\nRome\n",
              "Ann Smith\nann@example.org\nRome\n", true},
        Merge{"NoBaseAndTheSameText", "", ann, ann, ann, false},
        Merge{"NoBaseAndTwoTexts", "", "Ann\n", "Bob\n", "Ann\n", true},
        Merge{"TheLastLineWithoutItsLineFeed", "A\nB", "A\nB", "A\nC", "A\nC", false}),
    [](const ::testing::TestParamInfo<Merge>& info) { return std::string(info.param.name); });

}  // namespace
