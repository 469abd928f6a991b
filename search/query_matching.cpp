#include "search/query_matching.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "interchange/encoding.h"
#include "interchange/text_fields.h"
#include "tidy/keys.h"

namespace search {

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

// Folds `text` into `out`; returns whether it held a nonspacing mark. A text too long for ICU's
// strings (2 GiB of UTF-16) is compared with its ASCII letters' case folded only.
bool fold(std::string_view text, bool keepAccents, std::string& out) {
    out.clear();
    const Normalizers& icu = normalizers();
    if (icu.foldCase == nullptr || text.size() > INT32_MAX / 2) {
        for (const char c : text) {
            out += foldAscii(c);
        }
        return false;
    }
    std::string converted;
    if (!isAscii(text) && !interchange::detail::isUtf8(text)) {
        interchange::detail::appendAsUtf8(text, converted);
        text = converted;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::UnicodeString folded;
    icu.foldCase->normalize(source, folded, status);
    icu::UnicodeString decomposed;
    icu.decompose->normalize(folded, decomposed, status);
    if (U_FAILURE(status)) {
        for (const char c : text) {
            out += foldAscii(c);
        }
        return false;
    }
    bool marks = false;
    icu::UnicodeString kept(decomposed.length(), 0, 0);  // room for all of it, empty
    for (std::int32_t at = 0; at < decomposed.length();) {
        const UChar32 c = decomposed.char32At(at);
        at += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK) {
            marks = true;
            if (!keepAccents) {
                continue;
            }
        }
        kept.append(c);
    }
    kept.toUTF8String(out);
    return marks;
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
    (void)fold(text, keepAccents, out);
}

QueryMatcher::QueryMatcher(std::string_view query)
    : accents_(fold(query, true, folded_)),
      ascii_(isAscii(folded_)),
      matcher_(folded_),
      number_(numberOf(query)) {}

bool QueryMatcher::matches(std::string_view text) const {
    if (ascii_ && matcher_.matches(text)) {
        return true;  // what folding the text would find too
    }
    if (!isAscii(text)) {
        fold(text, accents_, text_);
        if (matcher_.matches(text_)) {
            return true;
        }
    }
    return holdsNumber(text);
}

bool QueryMatcher::holdsNumber(std::string_view text) const {
    if (number_.empty()) {
        return false;
    }
    std::vector<std::string_view> numbers;
    interchange::findPhoneNumbers(text, numbers);
    for (const std::string_view number : numbers) {
        if (tidy::nationalNumber(number).find(number_) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace search
