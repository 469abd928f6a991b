// Instant messaging in a friend's text: the lines the import writes for it ("IM (Jabber):
// ann@jabber.example"), which hold no e-mail address even where they look like one, and the
// services that an address given as a URI names.
#pragma once

#include <string_view>

namespace text {

// Whether `line` is a messaging line as import writes it: "IM: ...", "IM (<service>): ...".
bool isMessagingLine(std::string_view line);

// The messaging service of an address given as a URI (vCard 4's IMPP: "xmpp:ann@example.com"),
// by its scheme: the service, and the address without the scheme. False when the value starts
// with no scheme of a messaging service.
bool messagingService(std::string_view value, std::string_view& service, std::string_view& address);

}  // namespace text
