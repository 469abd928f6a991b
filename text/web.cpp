/*
 * Finds web addresses by a known prefix at the start of a word, then runs on to a blank, an angle
 * bracket or a double quote. addUrls makes a cheap substring test first and only then tries
 * startsUrl and urlAt byte by byte.
 */
#include "text/web.h"

#include "text/characters.h"
#include "text/lines.h"
#include "text/words.h"

namespace text {

bool startsUrl(std::string_view text) {
    return startsWithIgnoringCase(text, "http://") || startsWithIgnoringCase(text, "https://") ||
           startsWithIgnoringCase(text, "www.");
}

// The web address that starts `text`: up to a blank or a bracket, without the punctuation of
// the sentence after it.
std::string_view urlAt(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end]) && text[end] != '<' && text[end] != '>' &&
           text[end] != '"') {
        ++end;
    }
    while (end > 0 && std::string_view(".,;:!?)'").find(text[end - 1]) != std::string_view::npos) {
        --end;
    }
    return text.substr(0, end);
}

bool mayHoldUrl(std::string_view text) {
    return text.find("://") != std::string_view::npos ||
           text.find("www.") != std::string_view::npos ||
           text.find("WWW.") != std::string_view::npos;
}

void addUrls(std::string_view text, std::vector<std::string_view>& urls, std::size_t most) {
    if (!mayHoldUrl(text)) {
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((i == 0 || !isWordByte(text[i - 1])) && startsUrl(text.substr(i))) {
            const std::string_view url = urlAt(text.substr(i));
            addOnce(urls, url, most);
            // With the loop's own ++i this also passes the byte after the address, a delimiter or
            // stripped punctuation, which cannot start another.
            i += url.size();
        }
    }
}

}  // namespace text
