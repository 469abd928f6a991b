/*
 * Takes one unfolded vCard line apart and decodes its value on request. parseProperty() cuts the
 * line into group, name, parameters and value, mostly as views into it, and looks the name up in a
 * hash table to learn how the property is to be taken. ValueDecoder then undoes quoted-printable,
 * the character set, the escapes and the line ends, in that order, or skips this for a value that
 * a quick scan shows to need none of it. The views it returns point into the line or into its own
 * buffers, which later calls reuse. Dates are read by separate functions that work on a value's
 * text.
 */
#include "interchange/vcard_property.h"

#include <array>
#include <cstring>
#include <iterator>

#include "interchange/export.h"
#include "store/calendar.h"
#include "text/labels.h"

namespace interchange::detail {

namespace {

struct KnownName {
    std::string_view name;
    PropertyKind kind;
    text::Field field;  // for labelled values
};

using K = PropertyKind;

// The names of vCard 2.1, 3.0 and 4.0 that the reader knows.
constexpr KnownName kNames[] = {
    {"FN", K::fullName, text::Field::name},
    {"N", K::name, text::Field::name},
    {"ORG", K::organisation, text::Field::note},
    {"TITLE", K::title, text::Field::note},
    {"ADR", K::address, text::Field::note},
    {"PRODID", K::productId, text::Field::note},
    {"NOTE", K::note, text::Field::note},
    {"TEL", K::phone, text::Field::phone},
    {"EMAIL", K::email, text::Field::email},
    {"PHOTO", K::media, text::Field::photo},
    {"LOGO", K::media, text::Field::logo},
    {"SOUND", K::media, text::Field::sound},
    {"KEY", K::media, text::Field::key},
    {"URL", K::labelled, text::Field::web},
    {"BDAY", K::date, text::Field::birthday},
    {"ANNIVERSARY", K::date, text::Field::anniversary},
    {"NICKNAME", K::labelled, text::Field::nickname},
    {"ROLE", K::labelled, text::Field::role},
    {"CATEGORIES", K::labelled, text::Field::categories},
    {"IMPP", K::labelled, text::Field::messaging},
    {"GEO", K::labelled, text::Field::location},
    {"TZ", K::labelled, text::Field::timeZone},
    {"LANG", K::labelled, text::Field::language},
    {"GENDER", K::labelled, text::Field::gender},
    {"LABEL", K::labelled, text::Field::addressLabel},
    {"MAILER", K::labelled, text::Field::mailer},
    {"FBURL", K::labelled, text::Field::freeBusy},
    {"CALURI", K::labelled, text::Field::calendar},
    {"CALADRURI", K::labelled, text::Field::calendarRequests},
    {"RELATED", K::labelled, text::Field::related},
    {"MEMBER", K::labelled, text::Field::member},
    {"AGENT", K::labelled, text::Field::agent},
    {"VERSION", K::noContent, text::Field::note},
    {"REV", K::noContent, text::Field::note},
    {"UID", K::uid, text::Field::note},
    {"CLASS", K::bookkeeping, text::Field::note},
    {"SORT-STRING", K::bookkeeping, text::Field::note},
    {"KIND", K::bookkeeping, text::Field::note},
    {"CLIENTPIDMAP", K::bookkeeping, text::Field::note},
    {"SOURCE", K::bookkeeping, text::Field::note},
    {"NAME", K::bookkeeping, text::Field::note},
    {"PROFILE", K::bookkeeping, text::Field::note},
    {"XML", K::bookkeeping, text::Field::note},
    // Quorvelin's own, and Apple's label of the other properties of its group.
    {kTextProperty, K::quorvelinText, text::Field::text},
    {"X-ABLABEL", K::groupLabel, text::Field::label},
};

// How the reader takes a program's own name (text/labels.h).
PropertyKind kindOf(text::VendorUse use) {
    switch (use) {
        case text::VendorUse::value:
            return K::labelled;
        case text::VendorUse::date:
            return K::date;
        case text::VendorUse::programOnly:
            break;
    }
    return K::bookkeeping;
}

// Every known name, standard and vendor, in one table of fixed size, found by a hash of the
// name in upper case (open addressing). Built once.
struct NameEntry {
    std::string_view name;  // upper case; empty: a free slot
    PropertyKind kind = K::other;
    text::Field field = text::Field::note;
    std::string_view label;
    std::string_view service;
};

constexpr std::size_t kNameSlots = 256;  // well above the names known
// Less than half full, so a probe soon meets a free slot. find() depends on there being one: an
// unknown name is recognised by it, and in a full table the search would not end.
static_assert(std::size(kNames) + std::size(text::kVendorNames) < kNameSlots / 2,
              "the table of names has room to spare");

// FNV-1a over the bytes in upper case.
std::uint32_t nameHash(std::string_view name) {
    // Hashing in upper case gives `tel` and `TEL` one starting slot, which the any-case comparison
    // in find() needs.
    std::uint32_t h = 2166136261U;
    for (const char c : name) {
        h = (h ^ static_cast<unsigned char>(asciiUpper(c))) * 16777619U;
    }
    return h;
}

class NameTable {
  public:
    // Standard names go in before vendor names. add() does not look for duplicates, so for a name
    // in both lists find() would meet the standard entry first.
    NameTable() {
        for (const KnownName& k : kNames) {
            add({k.name, k.kind, k.field, {}, {}});
        }
        for (const text::VendorName& v : text::kVendorNames) {
            add({v.name, kindOf(v.use), v.field, v.label, v.service});
        }
    }
    // The entry of `name` (any case); null when the name is not known.
    const NameEntry* find(std::string_view name) const {
        // Follows the same path as add(): from the hash, slot by slot, wrapping round at the end
        // of the table. A hash of 511 starts at slot 255 and goes on at 0. Entries are not taken
        // out again, so a free slot proves that the name was not added.
        for (std::size_t slot = nameHash(name);; ++slot) {
            const NameEntry& e = slots_[slot % kNameSlots];
            if (e.name.empty()) {
                return nullptr;
            }
            if (equalsIgnoringCase(e.name, name)) {
                return &e;
            }
        }
    }

  private:
    void add(const NameEntry& entry) {
        std::size_t slot = nameHash(entry.name);
        while (!slots_[slot % kNameSlots].name.empty()) {
            ++slot;
        }
        slots_[slot % kNameSlots] = entry;
    }
    std::array<NameEntry, kNameSlots> slots_{};
};

const NameTable& names() {
    static const NameTable table;
    return table;
}

// Sets kind, field, vendorLabel and canonicalName of `p` from its name.
void classify(Property& p) {
    // Both paths set the same five fields, so nothing stays from a line parsed into `p` before. An
    // empty canonicalName marks a name that is not in the table; upperName() goes by that.
    const NameEntry* e = names().find(p.name);
    if (e == nullptr) {
        // Outlook's names of its card design, beyond those the table knows.
        p.kind =
            startsWithIgnoringCase(p.name, text::kOutlookDesignPrefix) ? K::bookkeeping : K::other;
        p.field = text::Field::note;
        p.vendorLabel = {};
        p.service = {};
        p.canonicalName = {};
        return;
    }
    p.kind = e->kind;
    p.field = e->field;
    p.vendorLabel = e->label;
    p.service = e->service;
    p.canonicalName = e->name;
}

// What a byte is to the parser of a content line, by table: the readers look at every byte of
// a name and of the parameters.
enum CharClass : std::uint8_t {
    // The values other than 0 are single bits, so that one mask can test for several classes at
    // once, as parseProperty() does.
    plainChar = 0,
    nameChar = 1,   // A-Z a-z 0-9 - _
    dot = 2,        // between a group and the name
    paramStop = 4,  // ';' and ':', which end a parameter outside quotes
    quote = 8,      // '"'
    equals = 16,    // '=' between a parameter's name and value
};

struct CharClasses {
    std::array<std::uint8_t, 256> of{};
    constexpr CharClasses() {
        for (std::size_t c = 'A'; c <= 'Z'; ++c) {
            of[c] = nameChar;
            of[c - 'A' + 'a'] = nameChar;
        }
        for (std::size_t c = '0'; c <= '9'; ++c) {
            of[c] = nameChar;
        }
        of['-'] = nameChar;
        of['_'] = nameChar;
        of['.'] = dot;
        of[';'] = paramStop;
        of[':'] = paramStop;
        of['"'] = quote;
        of['='] = equals;
    }
    // The cast matters: where char is signed, a UTF-8 byte above 127 would be a negative index.
    // Such bytes are plainChar, so they end a name but may stand in a parameter.
    std::uint8_t operator[](char c) const { return of[static_cast<unsigned char>(c)]; }
};
constexpr CharClasses kClass;

bool isUtf8Charset(std::string_view name) {
    return equalsIgnoringCase(name, "UTF-8") || equalsIgnoringCase(name, "UTF8") ||
           equalsIgnoringCase(name, "US-ASCII") || equalsIgnoringCase(name, "ASCII");
}

// Appends `text` with its line ends made LF.
void appendLines(std::string& out, std::string_view text) {
    // CR LF becomes one LF, and so does a CR alone: "a\r\nb\rc" gives three lines parted by single
    // LFs.
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t cr = text.find('\r', i);
        if (cr == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, cr - i));
        out += '\n';
        i = cr + 1;
        if (i < text.size() && text[i] == '\n') {
            ++i;
        }
    }
}

// Splits at each `sep` that no backslash escapes.
void splitUnescaped(std::string_view text, char sep, std::vector<std::string_view>& parts) {
    parts.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Steps over the escaped byte, whatever it is. The parts keep their backslashes: "a\;b;c"
        // gives "a\;b" and "c", and unescaping first would lose the difference between the two
        // semicolons. An empty text gives one empty part.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == sep) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
}

void addTypes(std::string_view list, Property& p) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = start;
        while (comma < list.size() && list[comma] != ',') {
            ++comma;
        }
        std::string_view t = trimmed(list.substr(start, comma - start));
        // Quotes come off item by item, because a list quoted as a whole has already been cut at
        // its commas: "HOME,WORK" falls into "HOME and WORK", one quote on each, and is stored as
        // home, work.
        while (!t.empty() && t.front() == '"') {
            t.remove_prefix(1);
        }
        while (!t.empty() && t.back() == '"') {
            t.remove_suffix(1);
        }
        start = comma + 1;
        if (t.empty() || equalsIgnoringCase(t, "pref") || equalsIgnoringCase(t, "internet") ||
            equalsIgnoringCase(t, "voice")) {
            continue;
        }
        if (!p.types.empty()) {
            p.types += ", ";
        }
        for (const char c : t) {
            p.types += asciiLower(c);
        }
    }
}

// The encoding a name gives: ENCODING=<name>, or a bare 2.1 parameter.
Encoding encodingOf(std::string_view name) {
    if (name.empty()) {
        return Encoding::none;
    }
    if (equalsIgnoringCase(name, "QUOTED-PRINTABLE")) {
        return Encoding::quotedPrintable;
    }
    if (equalsIgnoringCase(name, "B") || equalsIgnoringCase(name, "BASE64")) {
        return Encoding::binary;
    }
    // 8BIT, 7BIT and unknown names end here. The value is then decoded as if no encoding were
    // given, but `other`, unlike `none`, records that one was named, which addParameter() checks
    // when a second bare encoding comes.
    return Encoding::other;
}

void addParameter(std::string_view key, std::string_view value, bool bare, Property& p) {
    if (bare) {
        // 2.1 names encodings and types without "ENCODING=" and "TYPE=". Two bare encodings
        // run together into a name that is none of them.
        if (equalsIgnoringCase(key, "QUOTED-PRINTABLE") || equalsIgnoringCase(key, "BASE64") ||
            equalsIgnoringCase(key, "8BIT") || equalsIgnoringCase(key, "7BIT")) {
            p.encoding = p.encoding == Encoding::none ? encodingOf(key) : Encoding::other;
        } else {
            addTypes(key, p);
        }
        return;
    }
    std::string_view unquoted = value;
    if (unquoted.size() >= 2 && unquoted.front() == '"' && unquoted.back() == '"') {
        unquoted = unquoted.substr(1, unquoted.size() - 2);
    }
    if (equalsIgnoringCase(key, "TYPE")) {
        addTypes(value, p);
    } else if (equalsIgnoringCase(key, "ENCODING")) {
        p.encoding = encodingOf(unquoted);
    } else if (equalsIgnoringCase(key, "CHARSET")) {
        p.charset = unquoted;
    } else if (equalsIgnoringCase(key, "LABEL")) {
        p.label = unquoted;
    } else if (equalsIgnoringCase(key, "X-APPLE-OMIT-YEAR")) {
        p.omitYear = unquoted;
    } else if (equalsIgnoringCase(key, "X-SERVICE-TYPE") && !unquoted.empty()) {
        p.service = unquoted;  // Apple's messaging service of an IMPP
    }
}

// The value of an upper-case hex digit, as the export writes them; -1 for any other byte.
int upperHexValue(char c) {
    return c >= 'a' && c <= 'f' ? -1 : hexValue(c);
}

// Whether `bytes` holds a backslash or a CR (so that unescaping or line ends would change it),
// and whether it holds bytes that are not ASCII; eight bytes at a time.
struct Scan {
    bool escapesOrCr = false;
    bool notAscii = false;
};
Scan scanValue(std::string_view bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto hasByte = [](std::uint64_t word, std::uint64_t pattern) {
        // XOR with the repeated byte turns a match into 0. Taking 1 from a zero byte gives 0xFF,
        // whose top bit survives the masks; a byte whose top bit was set before is ruled out by
        // ~x. A borrow can mark a neighbour, but just when there is a real match below it, so the
        // yes or no is exact.
        const std::uint64_t x = word ^ pattern;
        return ((x - ones) & ~x & highs) != 0;
    };
    Scan scan;
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t high = 0;
    while (n >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        high |= word;
        if (hasByte(word, ones * '\\') || hasByte(word, ones * '\r')) {
            // Stops without having settled notAscii, so a caller must look at escapesOrCr first,
            // as plain() does.
            scan.escapesOrCr = true;
            return scan;
        }
        p += 8;
        n -= 8;
    }
    for (; n > 0; ++p, --n) {
        if (*p == '\\' || *p == '\r') {
            scan.escapesOrCr = true;
            return scan;
        }
        high |= static_cast<unsigned char>(*p);
    }
    scan.notAscii = (high & highs) != 0;
    return scan;
}

}  // namespace

bool parseProperty(std::string_view line, Property& p) {
    std::size_t i = 0;
    std::size_t nameStart = 0;
    while (i < line.size() && (kClass[line[i]] & (nameChar | dot)) != 0) {
        // The last dot parts group from name: "item1.TEL" has nameStart 6, so the group is "item1"
        // and the name "TEL".
        if (line[i] == '.') {
            nameStart = i + 1;
        }
        ++i;
    }
    // A line without ':' or ';' right after the name, or with an empty name, is no property. `p`
    // has not been touched yet; at the false return further down it is partly filled.
    if (i == line.size() || (line[i] != ':' && line[i] != ';') || nameStart == i) {
        return false;
    }
    p.group = nameStart > 0 ? line.substr(0, nameStart - 1) : std::string_view();
    p.name = line.substr(nameStart, i - nameStart);
    p.types.clear();
    p.encoding = Encoding::none;
    p.charset = {};
    p.label = {};
    p.omitYear = {};
    // Has to come before the parameters: it sets `service` from the table, and X-SERVICE-TYPE may
    // then replace it.
    classify(p);
    while (i < line.size() && line[i] == ';') {
        const std::size_t start = ++i;
        std::size_t eq = std::string_view::npos;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            const std::uint8_t k = kClass[line[i]];
            if ((k & (quote | paramStop | equals)) == 0) {
                continue;
            }
            // Quotes hide ';', ':' and '=': in ADR;LABEL="a;b:c":x the value starts after the last
            // colon. A quote left open hides that colon as well, so the line runs out and is
            // refused.
            if (k == quote) {
                quoted = !quoted;
            } else if (!quoted && k == paramStop) {
                break;
            } else if (!quoted && k == equals && eq == std::string_view::npos) {
                eq = i;
            }
        }
        if (i == line.size()) {
            return false;
        }
        if (eq == std::string_view::npos) {
            addParameter(trimmed(line.substr(start, i - start)), {}, true, p);
        } else {
            addParameter(trimmed(line.substr(start, eq - start)),
                         trimmed(line.substr(eq + 1, i - eq - 1)), false, p);
        }
    }
    p.value = line.substr(i + 1);
    return true;
}

namespace {

bool allDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !text.empty();
}

int number(std::string_view digits) {
    int n = 0;
    for (const char c : digits) {
        n = n * 10 + (c - '0');
    }
    return n;
}

// Whether month and day make a date (in `year`, or in some year when there is none).
bool isDay(std::string_view year, int month, int day) {
    // A year not given (0) lets 29 February be.
    return day >= 1 && day <= store::daysInMonth(year.empty() ? 0 : number(year), month);
}

}  // namespace

bool readDate(std::string_view value, std::string_view omitYear, text::DateParts& date) {
    std::string_view v = value;
    const std::size_t t = v.find('T');
    if (t != std::string_view::npos) {
        std::string_view time = v.substr(t + 1);
        if (!time.empty() && time.back() == 'Z') {
            time.remove_suffix(1);
        }
        // With a time part the value passes just when that time is midnight, with or without Z:
        // "19850412T000000Z" is the date alone, while "19850412T0930" is refused rather than
        // losing its hour.
        if (time != "00" && time != "0000" && time != "000000" && time != "00:00" &&
            time != "00:00:00") {
            return false;
        }
        v = v.substr(0, t);
    }
    text::DateParts d;
    // Four shapes pass: 19850412, 1985-04-12, --0412 and --04-12. Each branch tests the length
    // first, which keeps v[4] and v[7] inside the value.
    if (v.size() == 8 && allDigits(v)) {
        d = {v.substr(0, 4), v.substr(4, 2), v.substr(6, 2)};
    } else if (v.size() == 10 && v[4] == '-' && v[7] == '-' && allDigits(v.substr(0, 4)) &&
               allDigits(v.substr(5, 2)) && allDigits(v.substr(8, 2))) {
        d = {v.substr(0, 4), v.substr(5, 2), v.substr(8, 2)};
    } else if (v.size() == 6 && v.substr(0, 2) == "--" && allDigits(v.substr(2))) {
        d = {{}, v.substr(2, 2), v.substr(4, 2)};
    } else if (v.size() == 7 && v.substr(0, 2) == "--" && v[4] == '-' &&
               allDigits(v.substr(2, 2)) && allDigits(v.substr(5, 2))) {
        d = {{}, v.substr(2, 2), v.substr(5, 2)};
    } else {
        return false;
    }
    // The day is checked while the year is still in place, before omitYear can drop it: 1985-02-29
    // is refused even if 1985 is the year to omit. `date` is written at the very end, so a refused
    // value leaves it as it was.
    if (!isDay(d.year, number(d.month), number(d.day))) {
        return false;
    }
    if (!d.year.empty() && d.year == omitYear) {
        d.year = {};
    }
    date = d;
    return true;
}

// `date` and `time` count when the result is true: `date` is already written when the time turns
// out to be unreadable. "19850412T143000Z" gives the time "14:30 UTC".
bool readDateTime(std::string_view value, std::string_view omitYear, text::DateParts& date,
                  std::string& time) {
    const std::size_t t = value.find('T');
    if (t == std::string_view::npos || !readDate(value.substr(0, t), omitYear, date)) {
        return false;
    }
    std::string_view rest = value.substr(t + 1);
    // The zone: Z, or a sign and HH, HHMM or HH:MM.
    std::string_view zone;
    const std::size_t sign = rest.find_first_of("+-Z");
    if (sign != std::string_view::npos) {
        zone = rest.substr(sign);
        rest = rest.substr(0, sign);
    }
    // HH, HHMM, HHMMSS, HH:MM, HH:MM:SS: pairs of digits, with or without colons between.
    std::string_view pairs[3];
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < rest.size() && n < 3) {
        if (i + 2 > rest.size() || !allDigits(rest.substr(i, 2))) {
            return false;
        }
        pairs[n++] = rest.substr(i, 2);
        i += 2;
        // A colon is passed over if something follows it. One at the end stays, so `i` falls short
        // of the size and the value is refused, as it is for a fraction of a second after the
        // third pair.
        if (i < rest.size() && rest[i] == ':' && i + 1 < rest.size()) {
            ++i;
        }
    }
    if (n == 0 || i != rest.size() || number(pairs[0]) > 23 || (n > 1 && number(pairs[1]) > 59) ||
        (n > 2 && number(pairs[2]) > 59)) {
        return false;
    }
    time.clear();
    bool midnight = true;
    for (std::size_t k = 0; k < n; ++k) {
        midnight = midnight && pairs[k] == "00";
    }
    if (midnight) {
        return true;  // a date given as its first moment, in whatever zone: the date alone
    }
    time.append(pairs[0]);
    time += ':';
    time.append(n > 1 ? pairs[1] : "00");
    // Seconds are kept when they are not 00: 143015 becomes "14:30:15" and 143000 becomes "14:30".
    if (n > 2 && pairs[2] != "00") {
        time += ':';
        time.append(pairs[2]);
    }
    if (zone == "Z") {
        time += " UTC";
    } else if (!zone.empty()) {
        std::string_view digits = zone.substr(1);
        if (digits.size() == 5 && digits[2] == ':') {
            digits = std::string_view(digits.data(), 2);
            if (!allDigits(zone.substr(4, 2))) {
                return false;
            }
            time += ' ';
            time += zone[0];
            time.append(digits);
            time += ':';
            time.append(zone.substr(4, 2));
            return true;
        }
        if ((digits.size() != 2 && digits.size() != 4) || !allDigits(digits)) {
            return false;
        }
        time += ' ';
        time += zone[0];
        time.append(digits.substr(0, 2));
        time += ':';
        time.append(digits.size() == 4 ? digits.substr(2, 2) : "00");
    }
    return true;
}

std::string_view upperName(const Property& p, std::string& scratch) {
    // A known name gives the table's own spelling; another is a view into `scratch`, which holds
    // until `scratch` changes.
    if (!p.canonicalName.empty()) {
        return p.canonicalName;
    }
    scratch.clear();
    appendUpper(scratch, p.name);
    return scratch;
}

bool isBinary(const Property& p) {
    // Base64 named by a parameter counts for a property of whatever kind, while a "data:" value
    // without one counts for media alone.
    return p.encoding == Encoding::binary ||
           (p.kind == PropertyKind::media && startsWithIgnoringCase(trimmed(p.value), "data:"));
}

void appendUnescaped(std::string_view text, std::string& out, bool bytes) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t bs = text.find('\\', i);
        if (bs == std::string_view::npos || bs + 1 == text.size()) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, bs - i));
        const char c = text[bs + 1];
        i = bs + 2;
        if (c == 'n' || c == 'N') {
            out += '\n';
        } else if (c == '\\' || c == ',' || c == ';' || c == ':') {
            out += c;
        } else if (bytes && c == 'r') {
            out += '\r';
        } else if (bytes && c == 'x' && i + 2 <= text.size() && upperHexValue(text[i]) >= 0 &&
                   upperHexValue(text[i + 1]) >= 0) {
            // With `bytes`, \x41 becomes the one byte 4 * 16 + 1 = 65. Lower-case digits or a
            // short tail go to the last branch instead, which keeps the backslash and the letter.
            out += static_cast<char>(upperHexValue(text[i]) * 16 + upperHexValue(text[i + 1]));
            i += 2;
        } else {
            out += '\\';
            out += c;
        }
    }
}

bool ValueDecoder::plainEncoding(const Property& p) {
    return p.encoding != Encoding::quotedPrintable &&
           (p.charset.empty() || isUtf8Charset(p.charset));
}

bool ValueDecoder::plain(const Property& p) {
    if (!plainEncoding(p)) {
        return false;
    }
    const Scan scan = scanValue(p.value);
    return !scan.escapesOrCr && (!scan.notAscii || isUtf8(p.value));
}

std::string_view ValueDecoder::decoded(const Property& p) {
    std::string_view raw = p.value;
    // Quoted-printable comes off first, because the charset describes the bytes that it hides.
    if (p.encoding == Encoding::quotedPrintable) {
        qp_.clear();
        appendQuotedPrintable(raw, qp_);
        raw = qp_;
    }
    decoded_.clear();
    if (!p.charset.empty() && !isUtf8Charset(p.charset) &&
        charsets_.appendConverted(p.charset, raw, decoded_)) {
        return decoded_;
    }
    // Reached with no charset, a UTF-8 one, or one that could not be converted. Valid UTF-8 is
    // returned without a copy, as a view of the line or of qp_; other bytes are converted, and
    // notUtf8_ records it.
    if (isUtf8(raw)) {
        return raw;
    }
    appendAsUtf8(raw, decoded_);
    notUtf8_ = true;
    return decoded_;
}

std::string_view ValueDecoder::finished(std::string_view escaped, std::string& out) {
    // Escapes go first, so that the trimming and the line ends see the characters they stood for.
    // unescaped_ is scratch for this call; the result lives in `out`, so several results can be
    // held with one `out` each, as components() does.
    unescaped_.clear();
    appendUnescaped(escaped, unescaped_);
    out.clear();
    appendLines(out, trimmed(unescaped_));
    return out;
}

std::string_view ValueDecoder::text(const Property& p) {
    // The quick way gives a view into the line, the other a view into text_, which the next such
    // call overwrites.
    if (plain(p)) {
        return trimmed(p.value);
    }
    return finished(decoded(p), text_);
}

std::size_t ValueDecoder::components(const Property& p, std::vector<std::string_view>& out) {
    // A plain value is split as it is looked at, in one pass.
    bool isPlain = plainEncoding(p);
    if (isPlain) {
        const std::string_view v = p.value;
        parts_.clear();
        std::size_t start = 0;
        unsigned high = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const char c = v[i];
            // Gives up the quick pass. The parts found so far are dropped, as splitUnescaped()
            // clears parts_ before it starts again on the decoded value.
            if (c == '\\' || c == '\r') {
                isPlain = false;
                break;
            }
            if (c == ';') {
                parts_.push_back(v.substr(start, i - start));
                start = i + 1;
            }
            high |= static_cast<unsigned char>(c);
        }
        if (isPlain) {
            parts_.push_back(v.substr(start));
            isPlain = (high & 0x80U) == 0 || isUtf8(v);
        }
    }
    if (!isPlain) {
        splitUnescaped(decoded(p), ';', parts_);
    }
    if (out.size() < parts_.size()) {
        out.resize(parts_.size());
    }
    if (!isPlain && componentText_.size() < parts_.size()) {
        // Grown before the first view is taken: growing inside the loop could move strings that
        // out[] already points into.
        componentText_.resize(parts_.size());
    }
    // `out` may have more entries than the value has parts, and the rest are emptied: with five
    // entries, "Doe;Jane" gives Doe, Jane and three empty views, and 2 is returned. A caller can
    // thus size `out` once and read fixed positions.
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (k >= parts_.size()) {
            out[k] = {};
        } else if (isPlain) {
            out[k] = trimmed(parts_[k]);
        } else {
            out[k] = finished(parts_[k], componentText_[k]);
        }
    }
    return parts_.size();
}

}  // namespace interchange::detail
