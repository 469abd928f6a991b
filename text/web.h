// Web addresses in a friend's text: "https://...", "http://...", "www....".
#pragma once

#include <string_view>
#include <vector>

namespace text {

// Whether `text` starts with a web address.
bool startsUrl(std::string_view text);
// The web address that starts `text`: up to a blank or a bracket, without the punctuation of
// the sentence after it.
std::string_view urlAt(std::string_view text);
// Whether `text` may hold a web address at all (a quick look before a closer one).
bool mayHoldUrl(std::string_view text);
// Adds each web address of `text` that starts a word to `urls`, each once, up to `most`.
void addUrls(std::string_view text, std::vector<std::string_view>& urls, std::size_t most);

}  // namespace text
