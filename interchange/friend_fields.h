// A friend's free text read back into the fields of other programs' contacts: the name in its
// parts, e-mail addresses and telephone numbers with their kinds, address blocks, organisation,
// title, web addresses, birthday and nickname. It reads the layout that the import writes
// (friend_text.h: "Phone (cell): ...", "Address (home):" and its lines, the organisation and
// title below the name) and the forms people type ("Tel. 555 1234", "Mobile: ...", "Fax ...",
// "Company: ...", a street line above a city line with its postal code); the birthday as
// text/dates.h reads it for every part of the program ("born 2 March 1984").
// What it cannot read stays in the text alone, which the export carries whole beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/friend_text.h"
#include "text/dates.h"

namespace interchange::detail {

// The TYPE values of vCard 3.0 that a telephone number, an e-mail address or an address may
// carry, as bits.
using Types = std::uint32_t;
enum TypeBit : Types {
    typeHome = 1U << 0,
    typeWork = 1U << 1,
    typeCell = 1U << 2,
    typeFax = 1U << 3,
    typePager = 1U << 4,
    typeVoice = 1U << 5,
    typeMsg = 1U << 6,
    typeVideo = 1U << 7,
    typeCar = 1U << 8,
    typeIsdn = 1U << 9,
    typeBbs = 1U << 10,
    typeModem = 1U << 11,
    typePcs = 1U << 12,
    typePostal = 1U << 13,
    typeParcel = 1U << 14,
    typeDom = 1U << 15,
    typeIntl = 1U << 16,
};
inline constexpr Types kPhoneTypes = (typePcs << 1) - 1;  // home ... pcs
inline constexpr Types kEmailTypes = typeHome | typeWork;
inline constexpr Types kAddressTypes =
    typeHome | typeWork | typePostal | typeParcel | typeDom | typeIntl;

// The vCard names of `types` ("HOME", "CELL", ...) in the order of TypeBit, ',' between them.
void appendTypeNames(Types types, std::string& out);

// A value with the types the text gives it.
struct Typed {
    std::string_view value;
    Types types = 0;
};

// An address: its parts as vCard's ADR orders them, each empty when the text does not tell
// it. A street of several lines keeps its line feeds.
struct AddressFields {
    Types types = 0;
    std::string_view block;  // the whole address as written
    std::string_view poBox;
    std::string_view extended;
    std::string_view street;
    std::string_view locality;
    std::string_view region;
    std::string_view postalCode;
    std::string_view country;
};

// A person's name in its parts: honorific prefixes ("Mr.", "Dr.", "Prof. Dr."), suffixes
// ("Jr.", "III", "PhD", after a comma or not), "Family, Given Middle", and particles ("van",
// "de la", "bin", ...) as part of the family name. A name with a digit, an '@' or a ':', or
// that names a company ("Acme Ltd."), goes whole into the family name; a single word is a
// given name. The parts are views into `name`.
NameParts parsePersonName(std::string_view name);

// The fields of one friend's text. Every view points into the text given to parse(), and is
// valid as long as that text is; the vectors keep their room from friend to friend.
class FriendFields {
  public:
    void parse(std::string_view text);

    // How the birthday is read (text/dates.h): a date that reads two ways in `dateOrder`, a
    // year after `latestYear` none.
    text::DateOrder dateOrder;
    int latestYear = text::kAnyYear;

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

    // What a line of the text is (public for the parser's helpers).
    enum class Kind : std::uint8_t {
        none,  // no label
        other,
        name,
        namePrefix,
        givenName,
        middleName,
        familyName,
        nameSuffix,
        email,
        phone,
        web,
        birthday,
        nickname,
        organisation,
        title,
        department,
        address,
    };
    struct Line {
        const char* begin = nullptr;  // the line's first byte in the text
        std::string_view text;        // trimmed
        std::string_view label;       // "Phone" of "Phone (cell): 555", empty without a label
        std::string_view type;        // "cell"
        std::string_view value;       // "555"; the whole line without a label
        Kind kind = Kind::none;
        bool importLabel = false;  // a label that the import writes (friend_text.h)
        bool inAddress = false;    // a line of an address block
    };

  private:
    void readLines(std::string_view text);
    bool holdsContact(std::string_view text);
    void addTyped(const std::vector<std::string_view>& found, bool numbers, std::vector<Typed>& to);
    void readHeading(std::size_t& heading, std::size_t& next);
    void readRun(std::size_t from, std::size_t to);
    std::size_t readAddress(std::size_t at);
    void readUrls(std::string_view text);

    std::vector<Line> lines_;
    std::vector<std::string_view> found_;
    std::vector<std::string_view> block_;
};

}  // namespace interchange::detail
