// E-mail addresses in a friend's text, in any script (RFC 6531): "ann@example.org",
// "kateřina.eriksen0@example.org", "用户@例子.广告". A line of instant messaging holds none,
// even where its address looks like one (text/messaging.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// Every e-mail address found in the text, in order, each once.
std::vector<std::string> findEmailAddresses(std::string_view text);
// The same into `found` (cleared first), as views into `text`: nothing allocated once `found`
// has room.
void findEmailAddresses(std::string_view text, std::vector<std::string_view>& found);

}  // namespace text
