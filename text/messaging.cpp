/*
 * Recognises messaging addresses in two written forms, a line labelled "IM" and a value that
 * starts with a URI scheme. The two functions share no state and only scan their argument.
 */
#include "text/messaging.h"

#include "text/characters.h"

namespace text {

// A messaging address as import writes it ("IM (Jabber): ann@jabber.example", "IM: ..."): what
// the line holds looks like an e-mail address but is none.
bool isMessagingLine(std::string_view line) {
    line = trimmed(line);
    if (line.size() < 3 || !equalsIgnoringCase(line.substr(0, 2), "IM")) {
        return false;
    }
    std::size_t at = 2;
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    // In "IM (Jabber): ann" the '(' is at 3 and the ')' at 10, which leaves `at` on the colon at
    // 11. Without a bracket the colon must follow "IM" and its blanks, so "Image: x" is refused.
    if (at < line.size() && line[at] == '(') {
        at = line.find(')', at);
        if (at == std::string_view::npos) {
            return false;
        }
        ++at;
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
    }
    return at < line.size() && line[at] == ':';
}

bool messagingService(std::string_view value, std::string_view& service,
                      std::string_view& address) {
    struct Scheme {
        std::string_view scheme;  // with its colon
        std::string_view service;
    };
    static constexpr Scheme schemes[] = {
        {"xmpp:", "Jabber"},  {"aim:", "AIM"},     {"icq:", "ICQ"},       {"msnim:", "MSN"},
        {"ymsgr:", "Yahoo"},  {"skype:", "Skype"}, {"sip:", "SIP"},       {"irc:", "IRC"},
        {"gg:", "Gadu-Gadu"}, {"qq:", "QQ"},       {"matrix:", "Matrix"},
    };
    for (const Scheme& s : schemes) {
        // A scheme with nothing after it is refused, and both outputs then stay as they were. On
        // success `address` is a view into `value`.
        if (value.size() > s.scheme.size() && startsWithIgnoringCase(value, s.scheme)) {
            service = s.service;
            address = value.substr(s.scheme.size());
            return true;
        }
    }
    return false;
}

}  // namespace text
