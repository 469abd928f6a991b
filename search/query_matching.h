// Finding what a person types into a mail program's address prompt (quorvelin-cli query), as
// people expect it: case folded in every script and accents ignored unless the query has them
// ("muller" and "MÜLLER" find "Jörg Müller", "müller" does not find "Muller"), and telephone
// numbers found whatever their spacing, trunk 0 or country code ("0172 1234567" finds
// "+49 172 1234567").
//
// The folding is ICU's: NFKC with case folding (so "Straße" is "strasse" and a full-width
// letter its plain one), then the canonical decomposition, whose nonspacing marks (the
// accents) are left out unless the query holds one. The windows' search stays search::Matcher
// (A to Z only), as the windows fix it; this matcher is for the query alone.
//
// A friend costs no ICU work when a cheap check decides: a query that folds to ASCII is first
// looked for with the ASCII matcher in the text as it is, and a text of ASCII alone is never
// folded (folding it gives its lower case, which the ASCII matcher already compares).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/matching.h"

namespace search {

// `text` folded as the query matcher compares it (UTF-8; bytes that are not UTF-8 read as
// Windows-1252, as export reads them), its accents kept or left out.
void foldForQuery(std::string_view text, bool keepAccents, std::string& out);

// Whether `text` holds only ASCII bytes.
bool isAscii(std::string_view text);

namespace detail {
struct FoldBuffers;
}

class QueryMatcher {
  public:
    explicit QueryMatcher(std::string_view query);
    ~QueryMatcher();
    QueryMatcher(const QueryMatcher&) = delete;
    QueryMatcher& operator=(const QueryMatcher&) = delete;

    // Whether `text` holds the query (or, for a query that is a telephone number, a number
    // whose digits hold its digits, a country code and a trunk 0 aside). The empty query is in
    // every text.
    bool matches(std::string_view text) const;

    const std::string& foldedQuery() const { return folded_; }
    // The query holds an accent, so the text's accents count.
    bool keepsAccents() const { return accents_; }

  private:
    bool holdsFolded(std::string_view text) const;
    bool holdsNumber(std::string_view text) const;

    std::unique_ptr<detail::FoldBuffers> buffers_;  // kept between texts: few allocations
    std::string folded_;
    bool accents_ = false;
    bool ascii_ = true;  // folded_ is ASCII
    Matcher matcher_;    // folded_, looked for in texts as they are or folded
    // The query's digits without country code and trunk 0, when it is a telephone number.
    std::string number_;
    mutable std::string text_;  // a stretch of the text folded
    mutable std::vector<std::string_view> numbers_;
};

}  // namespace search
