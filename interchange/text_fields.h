// Pieces that other programs want as fields, found in a friend's free text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace interchange {

// The friend's first non-blank line, trimmed (what export uses as FN and query as the name).
std::string firstLine(std::string_view text);
std::string_view firstLineOf(std::string_view text);
// Every e-mail address found in the text, in order, each once.
std::vector<std::string> findEmailAddresses(std::string_view text);
// Every telephone number found in the text, in order, each once.
std::vector<std::string> findPhoneNumbers(std::string_view text);
// The same into `found` (cleared first), as views into `text`: nothing allocated once `found`
// has room.
void findEmailAddresses(std::string_view text, std::vector<std::string_view>& found);
void findPhoneNumbers(std::string_view text, std::vector<std::string_view>& found);

}  // namespace interchange
