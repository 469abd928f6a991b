// Telephone numbers in a friend's text: runs of 7 to 15 digits with the separators people put
// between them. A date, a moment ("2009-08-08 14:30") or a number glued to a word is none, and
// nothing on a line that holds a birthday or an anniversary is one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// Every telephone number found in the text, in order, each once.
std::vector<std::string> findPhoneNumbers(std::string_view text);
// The same into `found` (cleared first), as views into `text`: nothing allocated once `found`
// has room.
void findPhoneNumbers(std::string_view text, std::vector<std::string_view>& found);

}  // namespace text
