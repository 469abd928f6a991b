#include "text/email.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "text/lines.h"
#include "text/messaging.h"
#include "text/words.h"

namespace text {

namespace {

// The code point of the UTF-8 sequence text[from, to); -1 when it is not one well-formed
// character.
UChar32 codePoint(std::string_view text, std::size_t from, std::size_t to) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + from);
    const auto length = static_cast<std::int32_t>(to - from);
    std::int32_t i = 0;
    UChar32 c = -1;
    U8_NEXT(bytes, i, length, c);
    return i == length ? c : -1;
}

// Where the character that ends at `end` starts (end > 0); a byte that starts no character
// stands alone.
std::size_t charBefore(std::string_view text, std::size_t end) {
    std::size_t from = end - 1;
    while (from > 0 && end - from < 4 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) {
        --from;
    }
    return codePoint(text, from, end) >= 0 ? from : end - 1;
}

// Where the character that starts at `from` ends (from < text.size()).
std::size_t charAfter(std::string_view text, std::size_t from) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + from);
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - from, 4));
    std::int32_t i = 0;
    UChar32 c = -1;
    U8_NEXT(bytes, i, length, c);
    return from + static_cast<std::size_t>(c >= 0 ? i : 1);
}

// A character past ASCII that an address may hold (RFC 6531): a letter, a mark or a digit of
// any script, as ICU's character properties tell. Punctuation and blanks of other scripts
// ("«", "：", a no-break space) end the address as their ASCII kin do.
bool isInternationalChar(std::string_view text, std::size_t from, std::size_t to) {
    const UChar32 c = codePoint(text, from, to);
    return c >= 0x80 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}

bool isAsciiLetterOrDigit(char c) {
    return isDigit(c) || isAsciiLetter(c);
}

// The character text[from, to) in the part before the '@'.
bool isLocalChar(std::string_view text, std::size_t from, std::size_t to) {
    const char c = text[from];
    if (to == from + 1 && static_cast<unsigned char>(c) < 0x80) {
        return isAsciiLetterOrDigit(c) ||
               std::string_view("!#$%&'*+/=?^_`{}~.-").find(c) != std::string_view::npos;
    }
    return isInternationalChar(text, from, to);
}

// The character text[from, to) in the domain.
bool isDomainChar(std::string_view text, std::size_t from, std::size_t to) {
    const char c = text[from];
    if (to == from + 1 && static_cast<unsigned char>(c) < 0x80) {
        return isAsciiLetterOrDigit(c) || c == '.' || c == '-';
    }
    return isInternationalChar(text, from, to);
}

}  // namespace

std::vector<std::string> findEmailAddresses(std::string_view text) {
    std::vector<std::string_view> found;
    findEmailAddresses(text, found);
    return std::vector<std::string>(found.begin(), found.end());
}

void findEmailAddresses(std::string_view text, std::vector<std::string_view>& found) {
    AddedOnce<std::string_view> once(found);
    std::size_t at = text.find('@');
    std::size_t lineEnd = 0;  // the end of the line of the '@' before; each line looked at once
    bool lineKnown = false;
    while (at != std::string_view::npos) {
        if (!lineKnown || at > lineEnd) {
            const std::size_t newline = text.rfind('\n', at);
            const std::size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
            lineEnd = std::min(text.find('\n', at), text.size());
            lineKnown = true;
            if (isMessagingLine(text.substr(lineStart, lineEnd - lineStart))) {
                at = text.find('@', lineEnd);
                continue;
            }
        }
        std::size_t begin = at;
        while (begin > 0) {
            const std::size_t before = charBefore(text, begin);
            if (!isLocalChar(text, before, begin)) {
                break;
            }
            begin = before;
        }
        while (begin < at && text[begin] == '.') {
            ++begin;
        }
        std::size_t end = at + 1;
        while (end < text.size()) {
            const std::size_t next = charAfter(text, end);
            if (!isDomainChar(text, end, next)) {
                break;
            }
            end = next;
        }
        while (end > at + 1 && (text[end - 1] == '.' || text[end - 1] == '-')) {
            --end;
        }
        const std::string_view domain = text.substr(at + 1, end - at - 1);
        const std::size_t dot = domain.rfind('.');
        bool ok = begin < at && dot != std::string_view::npos && dot > 0 &&
                  domain.size() - dot - 1 >= 2 && domain.find("..") == std::string_view::npos &&
                  domain.front() != '-';
        if (ok) {
            for (const char c : domain.substr(dot + 1)) {
                ok = ok && !isDigit(c) && c != '-';
            }
        }
        if (ok) {
            once.add(text.substr(begin, end - begin));
        }
        at = text.find('@', at + 1);
    }
}

}  // namespace text
