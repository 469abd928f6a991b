// Realistic address books for the benchmarks: made up friends, each a few lines of free text
// (name, street, town, telephone, e-mail, birthday, now and then a note), about 120 bytes a
// friend, each closed by '|'. The same seed always gives the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

// The street name that about one friend in 500 lives in: a query for it matches about 0.2 % of
// the friends, and the word appears nowhere else in the generated text. It is written with a
// capital letter, so the lower-case query also exercises the folding of case.
inline constexpr const char* rareStreet = "Quillfeather Row";
inline constexpr const char* rareQuery = "quillfeather";
inline constexpr std::uint64_t defaultSeed = 0x51756f7276656c69ULL;

// A small, fast generator of pseudo-random numbers whose sequence is fixed by its seed on every
// platform (splitmix64).
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // A number from 0 to n - 1.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

  private:
    std::uint64_t state_;
};

// The text of one friend, without its '|'. Appends to `out`.
void appendFriend(Random& random, std::string& out);

struct Written {
    std::uint64_t friends = 0;
    std::uint64_t bytes = 0;
    std::uint64_t rare = 0;  // friends whose text holds rareStreet
    bool ok = true;          // false when a write failed (errno tells why)
};

// Writes `friends` friends, each followed by '|', to `out`, and returns what it wrote.
Written writeFriends(std::FILE* out, std::uint64_t friends, std::uint64_t seed = defaultSeed);

// Contact files as phones, web mail and mail programs write them, for the import and export
// benchmarks: vCard 3.0 mostly, some 2.1 (quoted-printable values with soft line breaks, now
// and then in ISO-8859-1) and some 4.0; CRLF line ends; names in several scripts; several
// e-mail addresses and telephone numbers with their types; addresses, sometimes with an
// Apple-style label; long notes folded at 75 octets (never inside a UTF-8 character); about
// one card in 50 with a base64 photo of a few KB. About 480 bytes a card on average; no two
// cards give the same friend. The same seed always gives the same bytes, and a shorter file
// is the start of a longer one.
void appendVcard(Random& random, std::uint64_t number, std::string& out);

struct WrittenCards {
    std::uint64_t cards = 0;
    std::uint64_t bytes = 0;
    std::uint64_t photos = 0;  // cards with a PHOTO
    bool ok = true;            // false when a write failed (errno tells why)
};

WrittenCards writeVcards(std::FILE* out, std::uint64_t cards, std::uint64_t seed = defaultSeed);

}  // namespace bench
