#include "search/query_matching.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/phones.h"
#include "text/utf8.h"
#include "tidy/keys.h"

namespace search {

namespace detail {
// What one fold works in, kept between calls so that a run over the book allocates little.
struct FoldBuffers {
    std::string converted;
    icu::UnicodeString source;
    icu::UnicodeString folded;
    icu::UnicodeString decomposed;
};
}  // namespace detail

namespace {

// The normalizers, which ICU makes once and keeps; null when ICU's data cannot be loaded.
struct Normalizers {
    const icu::Normalizer2* foldCase = nullptr;   // NFKC_Casefold
    const icu::Normalizer2* decompose = nullptr;  // NFD
    Normalizers() {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) {
            foldCase = fold;
            decompose = nfd;
        }
    }
};

const Normalizers& normalizers() {
    static const Normalizers made;
    return made;
}

using detail::FoldBuffers;

// Folds `text` into `out` (after what it holds); returns whether it held a nonspacing mark. A
// text too long for ICU's strings (2 GiB of UTF-16), or ICU without its data, is compared with
// its ASCII letters' case folded only.
bool fold(std::string_view text, bool keepAccents, std::string& out, FoldBuffers& buffers) {
    const Normalizers& icu = normalizers();
    const auto asciiOnly = [&] {
        for (const char c : text) {
            out += foldAscii(c);
        }
        return false;
    };
    if (icu.foldCase == nullptr || text.size() > INT32_MAX / 2) {
        return asciiOnly();
    }
    if (!isAscii(text) && !text::isUtf8(text)) {
        buffers.converted.clear();
        text::appendAsUtf8(text, buffers.converted);
        text = buffers.converted;
    }
    UErrorCode status = U_ZERO_ERROR;
    buffers.source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu.foldCase->normalize(buffers.source, buffers.folded, status);
    icu.decompose->normalize(buffers.folded, buffers.decomposed, status);
    if (U_FAILURE(status)) {
        return asciiOnly();
    }
    bool marks = false;
    const char16_t* units = buffers.decomposed.getBuffer();
    const std::int32_t length = buffers.decomposed.length();
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U16_NEXT(units, at, length, c);
        // The combining diacritical marks (U+0300-U+036F) are all nonspacing; nothing below.
        if (c >= 0x300 && (c <= 0x36F || u_charType(c) == U_NON_SPACING_MARK)) {
            marks = true;
            if (!keepAccents) {
                continue;
            }
        }
        char bytes[U8_MAX_LENGTH];
        std::int32_t used = 0;
        U8_APPEND_UNSAFE(bytes, used, c);
        out.append(bytes, static_cast<std::size_t>(used));
    }
    return marks;
}

// Where the first byte from 128 up lies in `text` from `at` on; npos when none does.
std::size_t nonAsciiFrom(std::string_view text, std::size_t at) {
    while (at + 8 <= text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        if ((word & 0x8080808080808080ULL) != 0) {
            break;
        }
        at += 8;
    }
    for (; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0x80U) != 0) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Where the run of bytes from 128 up that starts at `at` ends.
std::size_t asciiFrom(std::string_view text, std::size_t at) {
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0x80U) != 0) {
        ++at;
    }
    return at;
}

bool isPhoneSign(char c) {
    return c == ' ' || c == '-' || c == '.' || c == '/' || c == '(' || c == ')';
}

// The query's digits without country code and trunk 0 when it is written as a telephone
// number: digits, the signs between them and a leading '+', at least four digits; else empty.
std::string numberOf(std::string_view query) {
    std::size_t digits = 0;
    for (std::size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (!isPhoneSign(c) && !(c == '+' && digits == 0)) {
            return {};
        }
    }
    return digits >= 4 ? tidy::nationalNumber(query) : std::string();
}

}  // namespace

bool isAscii(std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ULL) != 0) {
            return false;
        }
    }
    for (; left > 0; ++p, --left) {
        if ((static_cast<unsigned char>(*p) & 0x80U) != 0) {
            return false;
        }
    }
    return true;
}

void foldForQuery(std::string_view text, bool keepAccents, std::string& out) {
    out.clear();
    FoldBuffers buffers;
    (void)fold(text, keepAccents, out, buffers);
}

QueryMatcher::QueryMatcher(std::string_view query)
    : buffers_(std::make_unique<FoldBuffers>()),
      accents_(fold(query, true, folded_, *buffers_)),
      ascii_(isAscii(folded_)),
      matcher_(folded_),
      number_(numberOf(query)) {}

QueryMatcher::~QueryMatcher() = default;

bool QueryMatcher::matches(std::string_view text) const {
    if (ascii_ && matcher_.matches(text)) {
        return true;
    }
    return holdsFolded(text) || holdsNumber(text);
}

// Folding is the same byte for byte as ASCII's lower case on the ASCII characters, and leaves
// them where they are: a place where the folded text holds the query and the ASCII matcher did
// not see it (or, for a query that is not ASCII, any place) takes in something of a character
// from 128 up. So only the stretches around those characters are folded: each with as many
// bytes before and after it as the folded query has, characters closer than that in one
// stretch. Their ends lie in ASCII, which composes with nothing before it, so each folds as it
// would in the whole text. A text of ASCII alone costs no ICU work at all.
bool QueryMatcher::holdsFolded(std::string_view text) const {
    const std::size_t pad = folded_.size();
    // Closer characters share a stretch, longer than needed, to make fewer calls into ICU.
    const std::size_t apart = std::max<std::size_t>(pad, 64);
    std::size_t at = nonAsciiFrom(text, 0);
    while (at != std::string_view::npos) {
        const std::size_t begin = at > pad ? at - pad : 0;
        std::size_t end = asciiFrom(text, at);
        at = nonAsciiFrom(text, end);
        while (at != std::string_view::npos && at - end < apart) {
            end = asciiFrom(text, at);
            at = nonAsciiFrom(text, end);
        }
        end = std::min(text.size(), end + pad);
        text_.clear();
        fold(text.substr(begin, end - begin), accents_, text_, *buffers_);
        if (matcher_.matches(text_)) {
            return true;
        }
    }
    return false;
}

bool QueryMatcher::holdsNumber(std::string_view text) const {
    if (number_.empty()) {
        return false;
    }
    text::findPhoneNumbers(text, numbers_);
    for (const std::string_view number : numbers_) {
        if (tidy::nationalNumber(number).find(number_) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace search
