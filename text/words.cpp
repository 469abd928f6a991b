/*
 * Scans and splits text for the finders without allocating: results are views into the text or
 * into a caller's buffer and last only as long as those do.
 */
#include "text/words.h"

namespace text {

std::size_t countDigits(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) {
        n += isDigit(c) ? 1 : 0;
    }
    return n;
}
bool hasLetter(std::string_view s) {
    for (const char c : s) {
        // Digits do not count, so "123" has no letter, but a byte past ASCII does.
        if (isWordByte(c)) {
            return true;
        }
    }
    return false;
}

// Whether a word of `text` is in `map`.
bool hasWordIn(std::string_view text, const WordMap& map) {
    Words words(text);
    std::string_view word;
    while (words.next(word)) {
        if (map.find(word) != 0) {
            return true;
        }
    }
    return false;
}

// `text` in ASCII lower case, in `buffer`; empty when it does not fit.
std::string_view lowered(std::string_view text, std::array<char, 32>& buffer) {
    if (text.size() > buffer.size()) {
        return {};
    }
    for (std::size_t k = 0; k < text.size(); ++k) {
        buffer[k] = asciiLower(text[k]);
    }
    return {buffer.data(), text.size()};
}

// A newline is not a blank here and stays inside a word.
std::string_view nextWord(std::string_view text, std::size_t& at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && !isBlank(text[at])) {
        ++at;
    }
    return text.substr(start, at - start);
}

void splitBlanks(std::string_view text, Tokens& tokens) {
    tokens.size = 0;
    tokens.overflow = false;
    std::size_t at = 0;
    // Leading blanks are skipped, so an empty word can only mean the end of the text.
    for (std::string_view word = nextWord(text, at); !word.empty(); word = nextWord(text, at)) {
        // Exactly 24 tokens leave overflow false; a 25th sets it, and the first 24 stay usable.
        if (tokens.size == tokens.items.size()) {
            tokens.overflow = true;
            return;
        }
        tokens.items[tokens.size++] = word;
    }
}

}  // namespace text
