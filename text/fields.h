// A friend's free text read back into the fields of other programs' contacts: the name in its
// parts, e-mail addresses and telephone numbers with their kinds, address blocks, organisation,
// title, web addresses, birthday and nickname. It reads the layout that the import writes
// (text/friend_text.h: "Phone (cell): ...", "Address (home):" and its lines, the organisation and
// title below the name) and the forms people type ("Tel. 555 1234", "Mobile: ...", "Fax ...",
// "Company: ...", a street line above a city line with its postal code); the birthday as
// text/dates.h reads it for every part of the program ("born 2 March 1984").
// What it cannot read stays in the text alone, which the export carries whole beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/addresses.h"
#include "text/dates.h"
#include "text/friend_text.h"
#include "text/kinds.h"
#include "text/lines.h"

namespace text {

// A value with the types the text gives it.
struct Typed {
    std::string_view value;
    Types types = 0;
};

// The fields of one friend's text. Every view points into the text given to parse(), and is
// valid as long as that text is; the vectors keep their room from friend to friend.
class FriendFields {
  public:
    void parse(std::string_view text);

    // How the birthday is read (text/dates.h): a date that reads two ways in `dateOrder`, a
    // year after `latestYear` none.
    DateOrder dateOrder;
    int latestYear = kAnyYear;

    NameParts name;
    std::vector<std::string_view> nicknames;
    std::string_view organisation;
    std::string_view department;
    std::string_view title;
    std::vector<Typed> emails;  // each address once, in the order of the text
    std::vector<Typed> phones;  // each number once, in the order of the text
    std::vector<AddressFields> addresses;
    std::vector<std::string_view> urls;
    // The first birthday that text::findDates finds, as YYYY-MM-DD or --MM-DD; empty when none.
    std::string birthday;
    // The first anniversary, the same way.
    std::string anniversary;

    // What a line of the text is (text/lines.h).
    using Kind = LineKind;
    using Line = TextLine;

  private:
    void readLines(std::string_view text);
    bool holdsContact(std::string_view text);
    void addTyped(const std::vector<std::string_view>& found, bool numbers, std::vector<Typed>& to);
    void readHeading(std::size_t& heading, std::size_t& next);
    void readRun(std::size_t from, std::size_t to);
    std::size_t readAddress(std::size_t at);
    bool isPlain(const Line& line);
    void readLooseAddresses(std::size_t from);
    void readUrls(std::string_view text);

    std::vector<Line> lines_;
    std::vector<std::string_view> found_;
    std::vector<std::string_view> block_;
};

}  // namespace text
