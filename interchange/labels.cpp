/*
 * Matches names and values from contact files against fixed tables, ignoring ASCII case, and makes
 * a readable label out of a name. The three lookups take the first entry that fits and report a
 * miss by nullptr or false. appendOtherLabel needs no table entry to fit: it drops a known prefix
 * if there is one and spells the rest as words.
 */
#include "interchange/labels.h"

#include "interchange/encoding.h"

namespace interchange::detail {

const VendorName* findVendorName(std::string_view name) {
    for (const VendorName& v : kVendorNames) {
        if (equalsIgnoringCase(v.name, name)) {
            return &v;
        }
    }
    // A name that goes on after the prefix matches whatever follows. The entry is static, so the
    // pointer handed out outlives the call.
    if (name.size() > kOutlookDesignPrefix.size() &&
        startsWithIgnoringCase(name, kOutlookDesignPrefix)) {
        static constexpr VendorName outlookDesign{kOutlookDesignPrefix, VendorUse::programOnly};
        return &outlookDesign;
    }
    return nullptr;
}

bool fieldOfKind(Field general, std::string_view kind, Field& field) {
    struct Kind {
        Field general;
        std::string_view name;
        Field field;
    };
    static constexpr Kind kinds[] = {
        {Field::date, "anniversary", Field::anniversary},
        {Field::date, "birthday", Field::birthday},
        {Field::related, "spouse", Field::spouse},
        {Field::related, "manager", Field::manager},
        {Field::related, "assistant", Field::assistant},
    };
    const std::string_view k = trimmed(kind);
    for (const Kind& entry : kinds) {
        // Both must fit: "spouse" under Field::date gives false, and then `field` keeps its old
        // value.
        if (entry.general == general && equalsIgnoringCase(entry.name, k)) {
            field = entry.field;
            return true;
        }
    }
    return false;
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
        // "xmpp:a@b" gives "Jabber" and "a@b", the address being a view into `value`. A scheme
        // with nothing behind it is no match.
        if (value.size() > s.scheme.size() && startsWithIgnoringCase(value, s.scheme)) {
            service = s.service;
            address = value.substr(s.scheme.size());
            return true;
        }
    }
    return false;
}

// Replaces what `label` held, despite the name. It ends up empty when only separators are left to
// spell.
void appendOtherLabel(std::string_view name, std::string& label) {
    label.clear();
    std::string_view rest = name;
    // The program's own prefix first: "X-EVOLUTION-FOO" reads "Foo", "mozillaFoo" "Foo".
    constexpr std::string_view programs[] = {"X-KADDRESSBOOK-X-",
                                             "X-KADDRESSBOOK-",
                                             "X-EVOLUTION-",
                                             "X-MS-OL-",
                                             "X-MS-",
                                             "X-MOZILLA-",
                                             "X-",
                                             "mozilla"};
    // The first match ends the search, so a longer prefix must stand before its own beginning:
    // with "X-" first, "X-MS-OL-FOO" would read "Ms ol foo". A name that is nothing but a prefix
    // does not lose it.
    for (const std::string_view prefix : programs) {
        if (rest.size() > prefix.size() && startsWithIgnoringCase(rest, prefix)) {
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    // Words apart at '-', '_' and '.', and where a small letter meets a capital ("fooBar").
    bool blank = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '-' || c == '_' || c == '.' || c == ' ') {
            // Only remembered here and written before the next letter, so separators at either end
            // leave no blank and several in a row leave one.
            blank = !label.empty();
            continue;
        }
        if (c >= 'A' && c <= 'Z' && i > 0 && rest[i - 1] >= 'a' && rest[i - 1] <= 'z') {
            blank = true;
        }
        if (blank) {
            label += ' ';
            blank = false;
        }
        // Only the first letter is a capital: "fooBar_baz" reads "Foo bar baz".
        label += label.empty() ? asciiUpper(c) : asciiLower(c);
    }
}

}  // namespace interchange::detail
