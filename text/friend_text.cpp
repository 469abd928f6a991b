/*
 * Gathers the pieces of one friend in member strings and joins them into a single text at the end.
 * Names, organisations, titles and the first e-mail address wait in fields of their own, because
 * which of them becomes the heading is known only in finish(). Labelled values, dates and address
 * blocks are written at once into section strings, which finish() adds below the heading. A friend
 * runs from clear() through the pieces to one finish(), and each address needs beginAddress(), its
 * parts and then endAddress().
 */
#include "text/friend_text.h"

#include <algorithm>
#include <cstring>

#include "store/calendar.h"
#include "text/labels.h"

namespace text {

namespace {

// Indexed by the numeric value of Field, so the entries must keep the order of that enumeration.
// The assertion below compares the number of entries, not their order.
constexpr std::string_view kLabels[] = {
    "Name",               // name
    "Name prefix",        // namePrefix
    "Given name",         // givenName
    "Middle name",        // middleName
    "Family name",        // familyName
    "Name suffix",        // nameSuffix
    "E-mail",             // email
    "Phone",              // phone
    "Web",                // web
    "Birthday",           // birthday
    "Anniversary",        // anniversary
    "Date",               // date
    "Nickname",           // nickname
    "Role",               // role
    "Department",         // department
    "Categories",         // categories
    "IM",                 // messaging
    "Location",           // location
    "Time zone",          // timeZone
    "Language",           // language
    "Gender",             // gender
    "Address label",      // addressLabel
    "Mailer",             // mailer
    "Free/busy",          // freeBusy
    "Calendar",           // calendar
    "Calendar requests",  // calendarRequests
    "Related",            // related
    "Spouse",             // spouse
    "Manager",            // manager
    "Assistant",          // assistant
    "Member",             // member
    "Agent",              // agent
    "Label",              // label
    "Photo",              // photo
    "Logo",               // logo
    "Sound",              // sound
    "Key",                // key
    "Text",               // text
    "Note",               // note
};
static_assert(std::size(kLabels) == static_cast<std::size_t>(Field::note) + 1,
              "one label for each field");

Section sectionOf(Field field) {
    switch (field) {
        case Field::email:
            return Section::email;
        case Field::phone:
            return Section::phone;
        case Field::note:
            return Section::note;
        default:
            return Section::other;
    }
}

// Field::namePrefix ... nameSuffix as 0 ... 4, -1 for any other field.
int namePartIndex(Field field) {
    // With namePrefix at 1, familyName (4) gives 3, its place in parts_; name (0) gives -1 and
    // email (6) gives 5, which is out of range and so -1 too.
    const int k = static_cast<int>(field) - static_cast<int>(Field::namePrefix);
    return k >= 0 && k < 5 ? k : -1;
}

}  // namespace

std::string_view labelOf(Field field) {
    return kLabels[static_cast<std::size_t>(field)];
}

// The address strings, scratch_ and text_ are not emptied here: beginAddress(), date() and
// finish() reset them before use.
void FriendTextBuilder::clear() {
    fullName_.clear();
    structured_.clear();
    for (std::string& part : parts_) {
        part.clear();
    }
    organisations_.clear();
    firstOrganisation_ = 0;
    titles_.clear();
    firstEmail_.clear();
    for (std::string& section : sections_) {
        section.clear();
    }
}

void FriendTextBuilder::appendLine(std::string& to, std::string_view line) {
    if (line.empty()) {
        return;
    }
    // The newline goes before a line and not after it, so a text neither starts nor ends with a
    // blank line, whichever pieces are missing.
    if (!to.empty()) {
        to += '\n';
    }
    to.append(line);
}

void FriendTextBuilder::appendLabelled(std::string& to, std::string_view label,
                                       std::string_view type, std::string_view value) {
    if (value.empty()) {
        return;
    }
    // "\n<label> (<type>): <value>", written in place after one resize.
    const bool newline = !to.empty();
    const std::size_t at = to.size();
    // The 3 counts the blank and two parentheses around the type, the 2 the colon and blank:
    // "Phone (cell): 555" is 5 + (4 + 3) + 2 + 3 = 17. This sum must match the puts below exactly.
    // The views must not point into `to`, since the resize may move its characters.
    to.resize(at + (newline ? 1 : 0) + label.size() + (type.empty() ? 0 : type.size() + 3) + 2 +
              value.size());
    char* out = &to[at];
    const auto put = [&out](std::string_view piece) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    };
    if (newline) {
        *out++ = '\n';
    }
    put(label);
    if (!type.empty()) {
        put(" (");
        put(type);
        *out++ = ')';
    }
    put(": ");
    put(value);
}

void FriendTextBuilder::appendNaturalName(const NameParts& parts, std::string& out) {
    // "Dr", "Ann", no middle name, "Lee" and "PhD" give "Dr Ann Lee, PhD"; a missing part leaves
    // no double blank.
    for (const std::string_view part : {parts.prefix, parts.given, parts.middle, parts.family}) {
        if (!part.empty()) {
            if (!out.empty()) {
                out += ' ';
            }
            out.append(part);
        }
    }
    if (!parts.suffix.empty()) {
        if (!out.empty()) {
            out += ", ";
        }
        out.append(parts.suffix);
    }
}

bool FriendTextBuilder::fullName(std::string_view name) {
    if (!fullName_.empty()) {
        return false;
    }
    // An empty name also returns true but leaves fullName_ empty, so a later name can still take
    // its place.
    fullName_.assign(name);
    return true;
}

void FriendTextBuilder::structuredName(const NameParts& parts) {
    if (structured_.empty()) {
        appendNaturalName(parts, structured_);
    }
}

void FriendTextBuilder::namePart(Field part, std::string_view value) {
    const int k = namePartIndex(part);
    if (k >= 0) {
        parts_[static_cast<std::size_t>(k)].assign(value);
    }
}

void FriendTextBuilder::organisation(std::string_view organisation) {
    if (organisation.empty()) {
        return;
    }
    // A length is kept rather than a view, because appending further organisations may move the
    // string's characters.
    if (organisations_.empty()) {
        firstOrganisation_ = organisation.size();
    }
    appendLine(organisations_, organisation);
}

void FriendTextBuilder::title(std::string_view title) {
    appendLine(titles_, title);
}

void FriendTextBuilder::labelled(Field field, std::string_view type, std::string_view value) {
    // An empty address leaves firstEmail_ empty, so the next one with text counts as the first.
    if (field == Field::email && firstEmail_.empty()) {
        firstEmail_.assign(value);
    }
    appendLabelled(sectionText(sectionOf(field)), labelOf(field), type, value);
}

void FriendTextBuilder::labelled(std::string_view label, std::string_view type,
                                 std::string_view value) {
    appendLabelled(sectionText(Section::other), label, type, value);
}

namespace {

// The number of 1 to `digits` decimal digits; -1 for anything else.
int smallNumber(std::string_view text, std::size_t digits) {
    // The limit on length also keeps n from overflowing: four digits reach 9999 at most. Empty
    // text is -1, so isDate tests for missing parts before calling.
    if (text.empty() || text.size() > digits) {
        return -1;
    }
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

bool isDate(const DateParts& date) {
    const int year = date.year.empty() ? 0 : smallNumber(date.year, 4);
    const int month = date.month.empty() ? 0 : smallNumber(date.month, 2);
    const int day = date.day.empty() ? 0 : smallNumber(date.day, 2);
    // Missing parts stand as 0 here, so a written "00" has to be refused separately for month and
    // day. The size test refuses a year such as "84", which is a number but not four digits.
    if (year < 0 || (!date.year.empty() && date.year.size() != 4) || month < 0 || month > 12 ||
        day < 0 || (!date.month.empty() && month == 0) || (!date.day.empty() && day == 0)) {
        return false;
    }
    if (date.day.empty()) {
        return !date.year.empty() || !date.month.empty();
    }
    // A year not given (0) lets 29 February be.
    return month != 0 && day <= store::daysInMonth(year, month);
}

}  // namespace

bool FriendTextBuilder::date(Field field, const DateParts& date, std::string_view type,
                             std::string_view time) {
    if (!isDate(date)) {
        return false;
    }
    // Relies on isDate having passed: the part is one or two digits, so one zero is enough.
    const auto twoDigits = [this](std::string_view part) {
        if (part.size() == 1) {
            scratch_ += '0';
        }
        scratch_.append(part);
    };
    // ISO 8601's forms, as much of the date as is given: YYYY-MM-DD, --MM-DD (no year),
    // YYYY-MM, YYYY, --MM.
    scratch_.clear();
    if (!date.year.empty()) {
        scratch_.append(date.year);
    }
    if (!date.month.empty()) {
        // March 2 gives "--03-02" without a year and "1984-03-02" with 1984. A day never follows a
        // missing month, as isDate refuses that.
        scratch_ += date.year.empty() ? "--" : "-";
        twoDigits(date.month);
    }
    if (!date.day.empty()) {
        scratch_ += '-';
        twoDigits(date.day);
    }
    if (!time.empty()) {
        scratch_ += ' ';
        scratch_.append(time);
    }
    labelled(field, type, scratch_);
    return true;
}

void FriendTextBuilder::beginAddress(std::string_view type, std::string_view formatted) {
    addressType_.assign(type);
    formatted_.assign(formatted);
    // The formatted address opens the block, while formatted_ keeps an unchanged copy, so that
    // parts are compared with it alone and not with parts added since.
    block_.assign(formatted);
    cityLine_.clear();
}

void FriendTextBuilder::addressPart(AddressPart part, std::string_view value) {
    // The test is for an exact substring: after "1 High St, Leeds" the locality "Leeds" is
    // dropped, but "LEEDS" would be added.
    if (value.empty() || (!formatted_.empty() && formatted_.find(value) != std::string::npos)) {
        return;
    }
    // These three share one line, held back until the country or the end of the block: "Leeds",
    // "Yorkshire" and "LS1" become "Leeds, Yorkshire LS1". The separator depends on the part being
    // added, and the first part gets none.
    if (part == AddressPart::locality || part == AddressPart::region ||
        part == AddressPart::postalCode) {
        if (!cityLine_.empty()) {
            cityLine_ += part == AddressPart::postalCode ? " " : ", ";
        }
        cityLine_.append(value);
        return;
    }
    // The city line must be written before the country, or it would end up below it.
    if (part == AddressPart::country) {
        appendLine(block_, cityLine_);
        cityLine_.clear();
    }
    appendLine(block_, value);
}

void FriendTextBuilder::endAddress() {
    // Writes the city line of an address without a country; after a country it is already empty
    // and adds nothing.
    appendLine(block_, cityLine_);
    cityLine_.clear();
    if (block_.empty()) {
        return;
    }
    std::string& to = sectionText(Section::address);
    if (!to.empty()) {
        to += '\n';
    }
    to.append(kAddressLabel);
    if (!addressType_.empty()) {
        to += " (";
        to += addressType_;
        to += ')';
    }
    to += ":\n";
    to += block_;
}

std::string& FriendTextBuilder::finish() {
    // The name: the full one, else the parts in natural order, else the first organisation,
    // else the first e-mail address.
    scratch_.clear();
    std::string_view name = fullName_;
    if (name.empty()) {
        name = structured_;
    }
    if (name.empty()) {
        appendNaturalName({parts_[0], parts_[1], parts_[2], parts_[3], parts_[4]}, scratch_);
        name = scratch_;
    }
    // Decided before the e-mail address is tried, and remembered because the organisation's first
    // line then moves into the heading and must not be repeated below it.
    const bool nameIsOrganisation = name.empty() && !organisations_.empty();
    if (nameIsOrganisation) {
        name = std::string_view(organisations_).substr(0, firstOrganisation_);
    }
    if (name.empty()) {
        name = firstEmail_;
    }
    text_.assign(name);
    if (!fullName_.empty() && !structured_.empty() && structured_ != fullName_) {
        appendLabelled(text_, labelOf(Field::name), {}, structured_);
    }
    if (nameIsOrganisation) {
        // With "Bakery\nCafe" the first length is 6, so the rest starts at 7, past the newline.
        // With a single organisation that start would lie beyond the end and substr would throw;
        // the minimum gives an empty rest, which appendLine skips.
        appendLine(text_, std::string_view(organisations_)
                              .substr(std::min(firstOrganisation_ + 1, organisations_.size())));
    } else {
        appendLine(text_, organisations_);
    }
    appendLine(text_, titles_);
    // Parts of a name in separate fields that the full name does not show.
    if (!fullName_.empty()) {
        // Has to run before the sections are joined below. It adds to a section, so a second
        // finish() without clear() would write these lines twice. The cast relies on parts_ and
        // the five fields from namePrefix on having the same order.
        for (std::size_t k = 0; k < parts_.size(); ++k) {
            if (!parts_[k].empty() && fullName_.find(parts_[k]) == std::string::npos) {
                appendLabelled(sectionText(Section::other),
                               labelOf(static_cast<Field>(static_cast<int>(Field::namePrefix) +
                                                          static_cast<int>(k))),
                               {}, parts_[k]);
            }
        }
    }
    // Goes by place, not by Section. Places that an arrangement does not use, such as 2 to 4 in
    // kAddressesThenAsGiven, stay empty and add no line.
    for (const std::string& section : sections_) {
        appendLine(text_, section);
    }
    return text_;
}

}  // namespace text
