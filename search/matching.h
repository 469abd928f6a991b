// Finding a query in a friend's text, with the case of the ASCII letters ignored.
//
// Only the 26 letters A to Z are folded (to a to z); every other byte, those from 128 to 255
// included, is compared as it is, and no locale is consulted. A text contains the query when
// the folded query occurs in the folded text as one run of bytes. The empty query is in every
// text; a query longer than the text is never in it. Texts and queries are byte strings with
// lengths: a NUL byte is a byte like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace search {

// The byte with the letters A to Z turned into a to z.
constexpr char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The ways of looking for a query; every one gives the same answers.
enum class MatchKernel {
    plain,  // one place at a time
    sse2,   // 16 places at a time (every x86-64 processor; not in a portable build)
    avx2,   // 32 places at a time
    best,   // the fastest this processor and this build have
};

// Whether this processor (and this build) can search with `kernel`. Asking for one it cannot
// gives the plain search.
bool matchKernelAvailable(MatchKernel kernel);

// A query, folded once, ready to be looked for in many texts.
class Matcher {
  public:
    explicit Matcher(std::string_view query);

    // Whether `text` contains the query.
    bool matches(std::string_view text, MatchKernel kernel = MatchKernel::best) const;

    // Where the query first stands in the bytes [begin, end): the place of its first byte, or
    // `end` when it is not there. The empty query stands at `begin`.
    const char* find(const char* begin, const char* end,
                     MatchKernel kernel = MatchKernel::best) const;

    const std::string& foldedQuery() const { return query_; }

  private:
    std::string query_;  // folded
    // For a long query, the length of the longest proper prefix of query_[0..j] that is also its
    // suffix, for every j: such a query is looked for in one pass that never steps back, so that
    // no text makes the search take longer than a few times its length. (A short query is
    // compared in full at each candidate place, which costs at most its length each.)
    std::vector<std::uint32_t> borders_;
    // The query's first and last bytes as they are compared: (byte | orMask) == wanted. For a
    // letter the mask is 0x20, which turns A into a and leaves a alone; no other byte becomes a
    // letter that way. For any other byte the mask is 0 and the byte must be equal.
    unsigned char firstWanted_ = 0;
    unsigned char firstOr_ = 0;
    unsigned char lastWanted_ = 0;
    unsigned char lastOr_ = 0;
};

}  // namespace search
