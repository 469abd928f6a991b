#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace text {

namespace {

// The length of the well-formed UTF-8 sequence at `p` (at most `left` bytes), 0 when there is
// none: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t sequenceLength(const unsigned char* p, std::size_t left) {
    const unsigned char c = p[0];
    if (c < 0x80) {
        return 1;
    }
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) {
        return cont(1) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) {
            return 0;
        }
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) {
            return 0;
        }
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) {
            return 0;
        }
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) {
            return 0;
        }
        return 4;
    }
    return 0;
}

// Windows-1252 from 0x80 to 0x9F; the five unassigned bytes become the C1 controls of the same
// number, as Windows itself reads them.
constexpr std::uint16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendCodePoint(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The index of the first byte from `i` on that is not ASCII (or `n`), eight bytes at a time.
std::size_t skipAscii(const unsigned char* p, std::size_t i, std::size_t n) {
    while (i + 8 <= n) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) {
            break;
        }
        i += 8;
    }
    while (i < n && p[i] < 0x80) {
        ++i;
    }
    return i;
}

}  // namespace

bool isUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            i = skipAscii(p, i, n);
            continue;
        }
        const std::size_t len = sequenceLength(p + i, n - i);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

bool appendAsUtf8(std::string_view bytes, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    std::size_t clean = 0;  // start of the bytes not yet appended, all well-formed
    bool allUtf8 = true;
    while (i < n) {
        if (p[i] < 0x80) {
            i = skipAscii(p, i, n);
            continue;
        }
        const std::size_t len = sequenceLength(p + i, n - i);
        if (len != 0) {
            i += len;
            continue;
        }
        out.append(bytes.data() + clean, i - clean);
        const unsigned char c = p[i];
        appendCodePoint(c < 0xA0 ? kWindows1252[c - 0x80] : c, out);
        allUtf8 = false;
        clean = ++i;
    }
    out.append(bytes.data() + clean, n - clean);
    return allUtf8;
}

bool replacePipes(std::string& text) {
    std::size_t bar = text.find('|');
    if (bar == std::string::npos) {
        return false;
    }
    std::string replaced;
    replaced.reserve(text.size() + 16);
    std::size_t from = 0;
    for (; bar != std::string::npos; bar = text.find('|', from)) {
        replaced.append(text, from, bar - from);
        replaced += "\xC2\xA6";
        from = bar + 1;
    }
    replaced.append(text, from, std::string::npos);
    text.swap(replaced);
    return true;
}

}  // namespace text
