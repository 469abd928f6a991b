#include "store/escaped.h"

namespace store {

namespace {

const char hexDigits[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool needsEscape(unsigned char c) {
    return c <= ' ' || c == '%' || c == 0x7f;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view field) {
    for (const char c : field) {
        const auto u = static_cast<unsigned char>(c);
        if (needsEscape(u)) {
            out += '%';
            out += hexDigits[u >> 4];
            out += hexDigits[u & 15];
        } else {
            out += c;
        }
    }
}

bool unescapeField(std::string_view escaped, std::string& field) {
    field.clear();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const auto u = static_cast<unsigned char>(escaped[i]);
        if (u == '%') {
            if (i + 2 >= escaped.size()) {
                return false;
            }
            const int high = hexValue(escaped[i + 1]);
            const int low = hexValue(escaped[i + 2]);
            if (high < 0 || low < 0) {
                return false;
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
