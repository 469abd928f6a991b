/*
 * Writes a name as a field without blanks and reads it back. Both directions ask needsEscape(), so
 * unescapeField() accepts only the one spelling that appendEscaped() produces.
 */
#include "store/escaped.h"

namespace store {

namespace {

// Takes an unsigned byte because the bytes of UTF-8 letters, negative in a signed char, would
// otherwise pass as being below the blank.
bool needsEscape(unsigned char c) {
    return c <= ' ' || c == '%' || c == 0x7f;
}

}  // namespace

void appendHexByte(std::string& out, unsigned char byte) {
    constexpr char digits[] = "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

int lowerHexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    // Upper-case digits end here too, so "%2F" is refused.
    return -1;
}

void appendEscaped(std::string& out, std::string_view field) {
    for (const char c : field) {
        const auto u = static_cast<unsigned char>(c);
        if (needsEscape(u)) {
            out += '%';
            appendHexByte(out, u);
        } else {
            out += c;
        }
    }
}

bool unescapeField(std::string_view escaped, std::string& field) {
    // `escaped` must not view `field`, which is emptied before reading starts. After a false
    // return it may hold the bytes decoded so far.
    field.clear();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const auto u = static_cast<unsigned char>(escaped[i]);
        if (u == '%') {
            // Both digits must exist: in "a%2" the '%' is at 1, and 1 + 2 reaches the size 3.
            if (i + 2 >= escaped.size()) {
                return false;
            }
            const int high = lowerHexValue(escaped[i + 1]);
            const int low = lowerHexValue(escaped[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            if (!needsEscape(static_cast<unsigned char>(high * 16 + low))) {
                return false;  // appendEscaped() writes such a byte as it is
            }
            field += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (needsEscape(u)) {
            return false;
        } else {
            field += escaped[i];
        }
    }
    return !field.empty();
}

}  // namespace store
