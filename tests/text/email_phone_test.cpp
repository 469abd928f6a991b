// The name, e-mail addresses and telephone numbers that export finds in a friend's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/email.h"
#include "text/lines.h"
#include "text/phones.h"

namespace {

using text::findEmailAddresses;
using text::findPhoneNumbers;
using text::firstLine;
using Found = std::vector<std::string>;

TEST(TextFields, FirstLineIsTheFirstNonBlankOneTrimmed) {
    EXPECT_EQ(firstLine("Ann\n555 1234"), "Ann");
    EXPECT_EQ(firstLine("\n \t\r\n  Bob Smith \r\nx"), "Bob Smith");
    EXPECT_EQ(firstLine(" \n\n"), "");
}

TEST(TextFields, EmailAddresses) {
    EXPECT_EQ(findEmailAddresses("E-mail: ann@example.org, <bob.smith+x@mail.example.co.uk>."),
              (Found{"ann@example.org", "bob.smith+x@mail.example.co.uk"}));
    EXPECT_EQ(findEmailAddresses("mailto:ann@example.org ann@example.org"),
              Found{"ann@example.org"});
    // No domain with a name ending, no local part, a number after the last dot.
    EXPECT_EQ(findEmailAddresses("at @home, ann@localhost, x@1.2.3.4, @example.org"), Found{});
    // A messaging address, as import writes it, is no e-mail address; the lines around it are
    // read as ever.
    EXPECT_EQ(findEmailAddresses("ann@example.org\nIM (Jabber): unal@jabber.example x@a.example\n"
                                 "  im: bob@chat.example\nIM (Jabber, home) : c@d.example\n"
                                 "Imke imke@example.org\nIM (no colon) eve@example.org"),
              (Found{"ann@example.org", "imke@example.org", "eve@example.org"}));
}

TEST(TextFields, PhoneNumbers) {
    EXPECT_EQ(findPhoneNumbers("Phone (work): (905) 555-1234\nfax +1 905.555.9999"),
              (Found{"(905) 555-1234", "+1 905.555.9999"}));
    EXPECT_EQ(findPhoneNumbers("Ann\n555 1234\nAnn again: 555 1234"), Found{"555 1234"});
    // Too short, dates, parts of words and of e-mail addresses are no numbers.
    EXPECT_EQ(findPhoneNumbers("Room 12-34, born 1970-01-31 or 31.01.1970, id A1234567, "
                               "1234567@example.org, v1.2.3"),
              Found{});
    // A date is never a number: on a line that names a birthday or an anniversary, or with a
    // time after it. A line that names one without a date keeps its number.
    EXPECT_EQ(findPhoneNumbers("Anniversary: 2009-08-08 14:30 -05:00\nBirthday: 19800305\n"
                               "met 2009-08-08 14:30 in Rome, at 20090808T1430\n"
                               "Wedding planner: +1 555 987 6543"),
              Found{"+1 555 987 6543"});
}

// A card of many numbers and addresses, each there twice and out of order: every one found
// once, in the order of their first places, past the few that are looked up one by one.
TEST(TextFields, ManyFoundEachOnceInTheirOrder) {
    std::string text;
    Found numbers;
    Found addresses;
    for (int i = 0; i < 300; ++i) {
        const int n = (i * 37) % 300;
        numbers.push_back("+1 555 " + std::to_string(1000000 + n));
        addresses.push_back("friend" + std::to_string(n) + "@example.org");
        text += "Phone: " + numbers.back() + "\nE-mail: " + addresses.back() + "\n";
    }
    for (int i = 299; i >= 0; i -= 3) {
        text += "Again: " + numbers[static_cast<std::size_t>(i)] + " " +
                addresses[static_cast<std::size_t>(i)] + "\n";
    }
    EXPECT_EQ(findPhoneNumbers(text), numbers);
    EXPECT_EQ(findEmailAddresses(text), addresses);
}

}  // namespace
