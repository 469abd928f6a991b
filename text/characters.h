// The small ASCII helpers that every reader of a friend's text uses: case, blanks, comparing
// without case. Bytes past ASCII (UTF-8) stay as they are; what is a letter of any script is
// ICU's to tell (text/email.cpp).
#pragma once

#include <string>
#include <string_view>

namespace text {

inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
void appendLower(std::string& out, std::string_view text);
void appendUpper(std::string& out, std::string_view text);

// Inline: the readers ask these of every line and parameter, and most answers are told by the
// length alone.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && asciiUpper(a[i]) != asciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}
inline bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}
bool containsIgnoringCase(std::string_view text, std::string_view word);
// Blanks, tabs, CR and LF off both ends.
inline std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

}  // namespace text
