// The one layout of a friend's text made from a contact file. Every reader (vCard, CSV) hands
// over typed pieces: names, organisations, titles, addresses and labelled values. The builder
// chooses the name, writes the labels, the address blocks and the order of name parts, so that
// the same piece reads the same whichever file it came from.
//
// The text it makes:
//
//   <name>                              the full name, else the name parts in natural order,
//   Name: <name parts>                  else the first organisation, else the first e-mail
//   <organisation>                      (a full name and name parts that tell another name)
//   <title>
//   Address (<type>):                   a block: one line per part, the city line as
//   <street>                            "<city>, <region> <postal code>"
//   <city>, <region> <postal code>
//   <country>
//   <Label> (<type>): <value>           labelled lines, "(<type>)" only when there is one
//
// The lines after the heading come in sections (e-mail, phone, address, other, note) whose
// order each format chooses with an Arrangement; inside a section pieces keep the order in
// which they were given.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// What a labelled value is; labelOf gives the words a person reads before it.
enum class Field : std::uint8_t {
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
    anniversary,
    date,
    nickname,
    role,
    department,
    categories,
    messaging,
    location,
    timeZone,
    language,
    gender,
    addressLabel,
    mailer,
    freeBusy,
    calendar,
    calendarRequests,
    related,
    spouse,
    manager,
    assistant,
    member,
    agent,
    label,
    photo,
    logo,
    sound,
    key,
    text,
    note,
};

std::string_view labelOf(Field field);

// The sections after the heading: the order of this enumeration is no order of the text.
enum class Section : std::uint8_t { email, phone, address, other, note };
inline constexpr std::size_t kSections = 5;

// Where each section goes: sections of the same place are one run, in the order of the pieces;
// places are written from 0 on.
struct Arrangement {
    std::array<std::uint8_t, kSections> place;
};
// Addresses first, then every other piece in the order given (vCard: the order of the card).
inline constexpr Arrangement kAddressesThenAsGiven{{1, 1, 0, 1, 1}};
// E-mail addresses, telephone numbers, addresses, the rest, the notes (CSV: columns come in
// any order).
inline constexpr Arrangement kBySection{{0, 1, 2, 3, 4}};

// The parts of a person's name, as N of a vCard or the columns of a CSV file name them.
struct NameParts {
    std::string_view prefix;
    std::string_view given;
    std::string_view middle;
    std::string_view family;
    std::string_view suffix;
};

// The parts of an address in the order they are written; a street may come in several lines.
enum class AddressPart : std::uint8_t {
    poBox,
    extended,
    street,
    locality,
    region,
    postalCode,
    country,
};

// A date in parts: each may be empty (a birthday without its year).
struct DateParts {
    std::string_view year;
    std::string_view month;
    std::string_view day;
};

class FriendTextBuilder {
  public:
    explicit FriendTextBuilder(Arrangement arrangement) : arrangement_(arrangement) {}

    // Starts the next friend.
    void clear();

    // The heading. fullName keeps the first non-empty one and returns false for any later
    // one, which the reader may keep as a labelled value. structuredName keeps the first whose
    // natural order is not empty. namePart sets one part of a name given in separate fields
    // (the last one given counts); parts that a full name does not show are kept as labelled
    // lines at the end of the other section.
    bool fullName(std::string_view name);
    bool hasStructuredName() const { return !structured_.empty(); }
    void structuredName(const NameParts& parts);
    void namePart(Field part, std::string_view value);  // Field::namePrefix ... nameSuffix
    void organisation(std::string_view organisation);   // each a line; the first may name
    void title(std::string_view title);

    // Labelled values, each in the section of its field (e-mail, phone, note, else other).
    // Empty values are left out. An e-mail address may name the friend.
    void labelled(Field field, std::string_view type, std::string_view value);
    // A value under a label of the reader's own (a CSV header, a vendor property).
    void labelled(std::string_view label, std::string_view type, std::string_view value);
    // A date as YYYY-MM-DD, the month and day in two digits. A date without its year (a
    // birthday whose year is not known) is written "--MM-DD", ISO 8601's form of a month and
    // day without a year; of a date given in part, the part ("1912", "1912-06"). False, and
    // nothing written, when the parts make no date: a year of other than four digits, a month
    // outside 1 to 12, a day that month does not have, a day without its month, no part.
    // A time of day, when given, follows the date after a blank.
    bool date(Field field, const DateParts& date, std::string_view type = {},
              std::string_view time = {});

    // An address block: begin, its parts in the order of AddressPart, end. `formatted` is the
    // address as one text that the file also gives: it comes first, and parts it already
    // shows are left out. A block without any text is left out.
    void beginAddress(std::string_view type, std::string_view formatted);
    void addressPart(AddressPart part, std::string_view value);
    void endAddress();

    // The friend's text (empty when nothing was given); valid until the next clear().
    std::string& finish();

    // The name parts in natural order: prefix, given, middle, family, then ", " and the suffix.
    static void appendNaturalName(const NameParts& parts, std::string& out);

  private:
    std::string& sectionText(Section section) {
        return sections_[arrangement_.place[static_cast<std::size_t>(section)]];
    }
    static void appendLine(std::string& to, std::string_view line);
    static void appendLabelled(std::string& to, std::string_view label, std::string_view type,
                               std::string_view value);

    Arrangement arrangement_;
    std::string fullName_;
    std::string structured_;             // natural order of the structured name
    std::array<std::string, 5> parts_;   // prefix, given, middle, family, suffix
    std::string organisations_;          // one a line
    std::size_t firstOrganisation_ = 0;  // length of the first line of organisations_
    std::string titles_;
    std::string firstEmail_;
    std::array<std::string, kSections> sections_;
    // The address block being made.
    std::string addressType_;
    std::string formatted_;
    std::string block_;
    std::string cityLine_;
    std::string text_;
    std::string scratch_;
};

}  // namespace text
