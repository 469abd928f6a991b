/*
 * Changes or ignores ASCII case over whole strings, using the header's inline helpers.
 */
#include "text/characters.h"

namespace text {

void appendLower(std::string& out, std::string_view text) {
    // What out already held stays: "Ab" plus "CD" gives "Abcd".
    const std::size_t from = out.size();
    out.append(text);
    for (std::size_t i = from; i < out.size(); ++i) {
        out[i] = asciiLower(out[i]);
    }
}

void appendUpper(std::string& out, std::string_view text) {
    const std::size_t from = out.size();
    out.append(text);
    for (std::size_t i = from; i < out.size(); ++i) {
        out[i] = asciiUpper(out[i]);
    }
}

bool containsIgnoringCase(std::string_view text, std::string_view word) {
    // Adding, not subtracting, keeps a word longer than the text from wrapping below zero; an
    // empty word matches at once.
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        if (equalsIgnoringCase(text.substr(i, word.size()), word)) {
            return true;
        }
    }
    return false;
}

}  // namespace text
