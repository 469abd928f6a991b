/*
 * Finds the first line that is not blank after trimming, as a view into the caller's text or as a
 * copy that outlives it; text with none gives an empty result.
 */
#include "text/lines.h"

#include "text/characters.h"

namespace text {

std::string_view firstLineOf(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = trimmed(text.substr(start, end - start));
        if (!line.empty()) {
            return line;
        }
        // Without a last newline this passes the text's end, which stops the loop.
        start = end + 1;
    }
    return {};
}

std::string firstLine(std::string_view text) {
    return std::string(firstLineOf(text));
}

}  // namespace text
