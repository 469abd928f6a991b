// The second layer of the vCard reader: one content line as a property (group, name,
// parameters in every style that vCard 2.1, 3.0 and 4.0 write, value), and its value decoded
// (quoted-printable, character sets, escapes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/encoding.h"
#include "text/friend_text.h"

namespace interchange::detail {

// What the reader does with a property, by its name.
enum class PropertyKind : std::uint8_t {
    fullName,       // FN
    name,           // N
    organisation,   // ORG
    title,          // TITLE
    address,        // ADR
    groupLabel,     // X-ABLABEL: names its group, else a labelled value
    productId,      // PRODID: left out, but tells Quorvelin's own cards
    uid,            // UID: left out of the text, handed over beside it
    note,           // NOTE
    quorvelinText,  // X-QUORVELIN-TEXT: the whole text in Quorvelin's own cards
    phone,          // TEL
    email,          // EMAIL
    media,          // PHOTO, LOGO, SOUND, KEY: left out when they hold data
    labelled,       // any other known name: a labelled value of `field`
    date,           // BDAY, ANNIVERSARY and the vendor dates: a labelled date of `field`
    bookkeeping,    // keeps the file in order: left out
    noContent,      // VERSION, REV: how and when the card was written: left out, not counted
    other,          // an unknown name: a labelled value under a label made of the name
};

// The ENCODING of a value: none, quoted-printable, binary (BASE64 or B), or any other (8BIT,
// 7BIT, or names run together).
enum class Encoding : std::uint8_t { none, quotedPrintable, binary, other };

// A property as it stands in its content line: the views point into the line.
struct Property {
    std::string_view group;          // as written, empty when none; compare ignoring case
    std::string_view name;           // as written; compare ignoring case
    std::string_view canonicalName;  // a known name in upper case; empty for any other
    std::string types;               // lower case, ", " between them, without pref/internet/voice
    Encoding encoding = Encoding::none;
    std::string_view charset;  // as written
    std::string_view label;    // the LABEL parameter of a 4.0 address
    std::string_view value;    // as in the file, unfolded
    PropertyKind kind = PropertyKind::other;
    text::Field field = text::Field::note;  // the label of its values (not for other)
    std::string_view vendorLabel;           // a vendor property's own label, when it has one
    std::string_view service;   // the messaging service a vendor property or X-SERVICE-TYPE names
    std::string_view omitYear;  // Apple's X-APPLE-OMIT-YEAR: the year that stands for none
    std::uint64_t line = 0;
};

// [group.]name *(;parameter) : value. False when the line is no property. The views of `p`
// point into `line`.
bool parseProperty(std::string_view line, Property& p);

// The property's name in upper case, as the counts of what was left out name it.
std::string_view upperName(const Property& p, std::string& scratch);

// A vCard date in `value`: YYYYMMDD, YYYY-MM-DD, --MMDD or --MM-DD (a date without its year),
// each also with a time of midnight after it (T000000, T00:00:00Z, ...). The parts are views
// into `value`; the year is left out when it is `omitYear` (Apple writes 1604 for none). False
// for anything else (a date and a time of day, text, a month 13), which stays as written.
bool readDate(std::string_view value, std::string_view omitYear, text::DateParts& date);

// A vCard date with a time of day (an anniversary's hour): the date as readDate() takes it,
// "T", the time (HH, HHMM, HHMMSS, HH:MM, HH:MM:SS) and perhaps its zone (Z, +HH, -HHMM,
// +HH:MM), written as a person would: "2009-08-08 14:30 -05:00", "1995-10-31 22:27:10 UTC".
// The date goes to `date`, the time and zone to `time` (empty for midnight). False for
// anything else.
bool readDateTime(std::string_view value, std::string_view omitYear, text::DateParts& date,
                  std::string& time);

// The encoding is binary (BASE64, B), or the value of PHOTO, LOGO, SOUND or KEY is a data: URI.
bool isBinary(const Property& p);

// Undoes the escapes of a text value: \n and \N, \\, \, \; and \:. With `bytes` also \r and
// \xHH (upper-case hex digits), which Quorvelin's own export writes for control bytes.
void appendUnescaped(std::string_view text, std::string& out, bool bytes = false);

// Decodes values to UTF-8: quoted-printable undone, the character set converted through
// iconv, else bytes that are not UTF-8 read as Windows-1252 (and remembered in notUtf8()).
// A value that needs none of it (UTF-8 without escapes, the common case) is handed back as a
// view into the property's value, without a copy.
class ValueDecoder {
  public:
    // The value in UTF-8, still escaped; valid until the next call.
    std::string_view decoded(const Property& p);
    // The value decoded and unescaped, trimmed, its line ends LF; valid until the next call
    // of text() or components().
    std::string_view text(const Property& p);
    // The components of a structured value (split at each ';' that no backslash escapes), each
    // decoded, unescaped and trimmed, its line ends LF. Returns their number; `out` holds at
    // least as many, the ones past it empty. Valid until the next call of text() or
    // components().
    std::size_t components(const Property& p, std::vector<std::string_view>& out);

    bool notUtf8() const { return notUtf8_; }
    void resetNotUtf8() { notUtf8_ = false; }

  private:
    // The value needs no decoding, no unescaping and no change of line ends.
    bool plain(const Property& p);
    static bool plainEncoding(const Property& p);  // UTF-8 as far as its parameters tell
    std::string_view finished(std::string_view escaped, std::string& out);

    Charsets charsets_;
    std::string qp_, decoded_, unescaped_, text_;
    std::vector<std::string_view> parts_;
    std::vector<std::string> componentText_;
    bool notUtf8_ = false;
};

}  // namespace interchange::detail
