#include "search/matching.h"

#include <array>
#include <cstdint>
#include <cstring>

#ifdef QUORVELIN_X86_KERNELS
#include <immintrin.h>
#endif

namespace search {

namespace {

constexpr std::array<unsigned char, 256> makeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<unsigned char>(foldAscii(static_cast<char>(i)));
    }
    return table;
}

constexpr std::array<unsigned char, 256> foldTable = makeFoldTable();

// No place: the query is not there.
constexpr std::size_t none = static_cast<std::size_t>(-1);

bool isLowerLetter(unsigned char c) {
    return c >= 'a' && c <= 'z';
}

// Whether the query's inner bytes (all but the first and the last, which the caller has seen
// to match) equal the folded bytes at `at`.
bool innerMatches(const char* at, const std::string& query) {
    const auto* text = reinterpret_cast<const unsigned char*>(at);
    const auto* wanted = reinterpret_cast<const unsigned char*>(query.data());
    const std::size_t last = query.size() - 1;
    for (std::size_t j = 1; j < last; ++j) {
        if (foldTable[text[j]] != wanted[j]) {
            return false;
        }
    }
    return true;
}

// The query's first and last bytes as one search looks for them.
struct Ends {
    unsigned char firstWanted, firstOr, lastWanted, lastOr;
};

// Queries longer than this are looked for in one pass (Matcher::borders_).
constexpr std::size_t longQuery = 64;

// The first place in the `size` bytes from `s` on where the long, folded `query` stands, or
// `none`: one pass over the bytes, each folded once, with the query's borders telling how much
// of it still stands after a byte that does not fit.
std::size_t findLong(const char* s, std::size_t size, const std::string& query,
                     const std::vector<std::uint32_t>& borders) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    const auto* wanted = reinterpret_cast<const unsigned char*>(query.data());
    const std::size_t m = query.size();
    std::size_t matched = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = foldTable[bytes[i]];
        while (matched > 0 && wanted[matched] != c) {
            matched = borders[matched - 1];
        }
        if (wanted[matched] == c && ++matched == m) {
            return i + 1 - m;
        }
    }
    return none;
}

// The first of `places` places from `s` on where the query stands, or `none`: one place at a
// time, first and last bytes before the rest.
std::size_t findPlain(const char* s, std::size_t places, const std::string& query, Ends e) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    const std::size_t m = query.size();
    for (std::size_t i = 0; i < places; ++i) {
        if ((bytes[i] | e.firstOr) == e.firstWanted &&
            (bytes[i + m - 1] | e.lastOr) == e.lastWanted && innerMatches(s + i, query)) {
            return i;
        }
    }
    return none;
}

}  // namespace

Matcher::Matcher(std::string_view query) : query_(query) {
    for (char& c : query_) {
        c = foldAscii(c);
    }
    if (!query_.empty()) {
        firstWanted_ = static_cast<unsigned char>(query_.front());
        firstOr_ = isLowerLetter(firstWanted_) ? 0x20 : 0;
        lastWanted_ = static_cast<unsigned char>(query_.back());
        lastOr_ = isLowerLetter(lastWanted_) ? 0x20 : 0;
    }
    if (query_.size() > longQuery) {
        borders_.assign(query_.size(), 0);
        std::uint32_t border = 0;
        for (std::size_t j = 1; j < query_.size(); ++j) {
            while (border > 0 && query_[j] != query_[border]) {
                border = borders_[border - 1];
            }
            if (query_[j] == query_[border]) {
                ++border;
            }
            borders_[j] = border;
        }
    }
}

#ifdef QUORVELIN_X86_KERNELS

// The vector searches look at many starting places at once: a place is a candidate when the byte
// there can be the query's first byte and the byte m - 1 further on can be its last; only
// candidates are compared in full. The loops read no byte outside the text: the last, shorter run
// of places is looked at again as a full block that ends at the text's last place, minding only the
// places not seen yet, and a text with fewer places than one block is copied first.

namespace {

// The first of the candidate places in `mask` (bit i: the place at + i) where the whole query
// stands, or `none`.
std::size_t firstConfirmed(const char* at, std::uint32_t mask, const std::string& query) {
    while (mask != 0) {
        const auto place = static_cast<std::size_t>(__builtin_ctz(mask));
        if (innerMatches(at + place, query)) {
            return place;
        }
        mask &= mask - 1;
    }
    return none;
}

// The first of `places` places from `s` on where the query stands, or `none`.
std::size_t findSse2(const char* s, std::size_t places, const std::string& query, Ends e) {
    const std::size_t m = query.size();
    const __m128i firstWanted = _mm_set1_epi8(static_cast<char>(e.firstWanted));
    const __m128i firstOr = _mm_set1_epi8(static_cast<char>(e.firstOr));
    const __m128i lastWanted = _mm_set1_epi8(static_cast<char>(e.lastWanted));
    const __m128i lastOr = _mm_set1_epi8(static_cast<char>(e.lastOr));
    auto candidates = [&](const char* firsts, const char* lasts) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(firsts));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lasts));
        const __m128i a = _mm_cmpeq_epi8(_mm_or_si128(f, firstOr), firstWanted);
        const __m128i b = _mm_cmpeq_epi8(_mm_or_si128(l, lastOr), lastWanted);
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(a, b)));
    };

    constexpr std::size_t block = 16;
    if (places < block) {
        char firsts[block] = {};
        char lasts[block] = {};
        std::memcpy(firsts, s, places);
        std::memcpy(lasts, s + m - 1, places);
        const std::uint32_t mask = candidates(firsts, lasts) & ((1U << places) - 1);
        return firstConfirmed(s, mask, query);
    }
    std::size_t i = 0;
    for (; i + block <= places; i += block) {
        const std::uint32_t mask = candidates(s + i, s + i + m - 1);
        if (mask != 0) {
            const std::size_t place = firstConfirmed(s + i, mask, query);
            if (place != none) {
                return i + place;
            }
        }
    }
    if (i == places) {
        return none;
    }
    const std::size_t at = places - block;
    const std::size_t seen = i - at;
    const std::size_t place =
        firstConfirmed(s + at, candidates(s + at, s + at + m - 1) & ~((1U << seen) - 1), query);
    return place != none ? at + place : none;
}

// The candidates among the 32 places from `firsts` on (the bytes m - 1 further on are at `lasts`).
__attribute__((target("avx2"), always_inline)) inline std::uint32_t avx2Candidates(
    const char* firsts, const char* lasts, Ends e) {
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firsts));
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lasts));
    const __m256i a =
        _mm256_cmpeq_epi8(_mm256_or_si256(f, _mm256_set1_epi8(static_cast<char>(e.firstOr))),
                          _mm256_set1_epi8(static_cast<char>(e.firstWanted)));
    const __m256i b =
        _mm256_cmpeq_epi8(_mm256_or_si256(l, _mm256_set1_epi8(static_cast<char>(e.lastOr))),
                          _mm256_set1_epi8(static_cast<char>(e.lastWanted)));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(a, b)));
}

__attribute__((target("avx2"))) std::size_t findAvx2(const char* s, std::size_t places,
                                                     const std::string& query, Ends e) {
    constexpr std::size_t block = 32;
    if (places < block) {
        return findSse2(s, places, query, e);
    }
    const std::size_t m = query.size();
    std::size_t i = 0;
    for (; i + block <= places; i += block) {
        const std::uint32_t mask = avx2Candidates(s + i, s + i + m - 1, e);
        if (mask != 0) {
            const std::size_t place = firstConfirmed(s + i, mask, query);
            if (place != none) {
                return i + place;
            }
        }
    }
    if (i == places) {
        return none;
    }
    const std::size_t at = places - block;
    const std::size_t seen = i - at;
    const std::uint32_t fresh = ~((std::uint32_t{1} << seen) - 1);
    const std::size_t place =
        firstConfirmed(s + at, avx2Candidates(s + at, s + at + m - 1, e) & fresh, query);
    return place != none ? at + place : none;
}

bool processorHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

}  // namespace

#endif  // QUORVELIN_X86_KERNELS

bool matchKernelAvailable(MatchKernel kernel) {
    switch (kernel) {
        case MatchKernel::sse2:
#ifdef QUORVELIN_X86_KERNELS
            return true;
#else
            return false;
#endif
        case MatchKernel::avx2:
#ifdef QUORVELIN_X86_KERNELS
            return processorHasAvx2();
#else
            return false;
#endif
        case MatchKernel::plain:
        case MatchKernel::best:
            break;
    }
    return true;
}

namespace {

// The kernel a search uses: the one asked for when this processor has it, else the plain one;
// `best` is the fastest there is.
MatchKernel resolve(MatchKernel kernel) {
    if (kernel == MatchKernel::best) {
        static const MatchKernel fastest = [] {
            if (matchKernelAvailable(MatchKernel::avx2)) {
                return MatchKernel::avx2;
            }
            return matchKernelAvailable(MatchKernel::sse2) ? MatchKernel::sse2 : MatchKernel::plain;
        }();
        return fastest;
    }
    return matchKernelAvailable(kernel) ? kernel : MatchKernel::plain;
}

}  // namespace

const char* Matcher::find(const char* begin, const char* end, MatchKernel kernel) const {
    const std::size_t m = query_.size();
    const auto size = static_cast<std::size_t>(end - begin);
    if (m == 0) {
        return begin;
    }
    if (size < m) {
        return end;
    }
    if (!borders_.empty()) {
        const std::size_t place = findLong(begin, size, query_, borders_);
        return place != none ? begin + place : end;
    }
    const std::size_t places = size - m + 1;
    const Ends ends{firstWanted_, firstOr_, lastWanted_, lastOr_};
    std::size_t place = none;
    switch (resolve(kernel)) {
#ifdef QUORVELIN_X86_KERNELS
        case MatchKernel::avx2:
            place = findAvx2(begin, places, query_, ends);
            break;
        case MatchKernel::sse2:
            place = findSse2(begin, places, query_, ends);
            break;
#endif
        default:
            place = findPlain(begin, places, query_, ends);
            break;
    }
    return place != none ? begin + place : end;
}

bool Matcher::matches(std::string_view text, MatchKernel kernel) const {
    if (query_.empty()) {
        return true;
    }
    const char* const end = text.data() + text.size();
    return find(text.data(), end, kernel) != end;
}

}  // namespace search
