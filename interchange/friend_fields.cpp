#include "interchange/friend_fields.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "interchange/encoding.h"
#include "interchange/labels.h"
#include "interchange/text_fields.h"
#include "text/dates.h"

namespace interchange::detail {

namespace {

using Kind = FriendFields::Kind;
using Line = FriendFields::Line;

constexpr std::size_t npos = std::string_view::npos;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isUpperLetter(char c) {
    return c >= 'A' && c <= 'Z';
}
// A byte of a word: ASCII letters and every byte of a character past ASCII.
bool isWordByte(char c) {
    return isAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
std::size_t countDigits(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) {
        n += isDigit(c) ? 1 : 0;
    }
    return n;
}
bool hasLetter(std::string_view s) {
    for (const char c : s) {
        if (isWordByte(c)) {
            return true;
        }
    }
    return false;
}

// The view from the start of `first` to the end of `last`, two views into one text.
std::string_view span(std::string_view first, std::string_view last) {
    return {first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data())};
}

// The words of a text in lower case (ASCII letters; other bytes as they are), a '-', '.' or
// '\'' inside a word left out: "E-mail" reads "email", "Tel." "tel", "S.A." "sa". A word longer
// than the buffer reads as empty, which no table holds.
class Words {
  public:
    explicit Words(std::string_view text) : text_(text) {}
    bool next(std::string_view& word) {
        while (pos_ < text_.size() && !isWordByte(text_[pos_])) {
            ++pos_;
        }
        if (pos_ == text_.size()) {
            return false;
        }
        std::size_t n = 0;
        bool tooLong = false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (isWordByte(c)) {
                if (n < buffer_.size()) {
                    buffer_[n++] = asciiLower(c);
                } else {
                    tooLong = true;
                }
            } else if ((c != '-' && c != '.' && c != '\'') || pos_ + 1 == text_.size() ||
                       !isWordByte(text_[pos_ + 1])) {
                break;
            }
            ++pos_;
        }
        word = tooLong ? std::string_view() : std::string_view(buffer_.data(), n);
        return true;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::array<char, 24> buffer_{};
};

// Words (or phrases) with a value each, found by their hash: the parser looks up every label
// and every word before a number, so no look-up walks a table. A value is never 0, which
// find() gives for a word that is not there.
class WordMap {
  public:
    struct Entry {
        std::uint32_t value;
        std::string_view words;  // '|' between them
    };
    explicit WordMap(std::initializer_list<Entry> entries, std::size_t more = 0) {
        std::size_t count = more;
        for (const Entry& e : entries) {
            count += 1 + static_cast<std::size_t>(std::count(e.words.begin(), e.words.end(), '|'));
        }
        std::size_t size = 16;
        while (size < count * 4) {
            size *= 2;
        }
        slots_.resize(size);
        mask_ = size - 1;
        for (const Entry& e : entries) {
            std::size_t start = 0;
            while (start <= e.words.size()) {
                std::size_t bar = e.words.find('|', start);
                if (bar == npos) {
                    bar = e.words.size();
                }
                add(e.words.substr(start, bar - start), e.value);
                start = bar + 1;
            }
        }
    }
    // The first value given for a word stays.
    void add(std::string_view word, std::uint32_t value) {
        std::size_t i = hash(word) & mask_;
        while (!slots_[i].word.empty()) {
            if (slots_[i].word == word) {
                return;
            }
            i = (i + 1) & mask_;
        }
        slots_[i] = {word, value};
    }
    std::uint32_t find(std::string_view word) const {
        if (word.empty()) {
            return 0;
        }
        for (std::size_t i = hash(word) & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.word.empty()) {
                return 0;
            }
            if (slot.word == word) {
                return slot.value;
            }
        }
    }

  private:
    static std::size_t hash(std::string_view word) {
        std::uint64_t h = 14695981039346656037ULL;  // FNV-1a
        for (const char c : word) {
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
    struct Slot {
        std::string_view word;
        std::uint32_t value = 0;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Whether a word of `text` is in `map`.
bool hasWordIn(std::string_view text, const WordMap& map) {
    Words words(text);
    std::string_view word;
    while (words.next(word)) {
        if (map.find(word) != 0) {
            return true;
        }
    }
    return false;
}

// `text` in ASCII lower case, in `buffer`; empty when it does not fit.
std::string_view lowered(std::string_view text, std::array<char, 32>& buffer) {
    if (text.size() > buffer.size()) {
        return {};
    }
    for (std::size_t k = 0; k < text.size(); ++k) {
        buffer[k] = asciiLower(text[k]);
    }
    return {buffer.data(), text.size()};
}

// ---- Kinds of numbers, e-mail addresses and addresses, from the words before them ----------

// "phone", "tel": a number to call, of no kind told (VOICE when nothing else is said).
constexpr Types kPhoneWord = 1U << 31;

const WordMap& typeWords() {
    static const WordMap words{
        {typeHome, "home|private|privat|personal|house|residence"},
        {typeWork, "work|office|business|company|job|b\xC3\xBCro|buero|dienstlich"},
        {typeCell, "mobile|mobil|cell|cellular|cellphone|handy|iphone|mob|gsm"},
        {typeFax, "fax|telefax|facsimile"},
        {typePager, "pager|beeper"},
        {typeVoice, "voice"},
        {typeMsg, "msg|message"},
        {typeVideo, "video"},
        {typeCar, "car"},
        {typeIsdn, "isdn"},
        {typeBbs, "bbs"},
        {typeModem, "modem"},
        {typePcs, "pcs"},
        {typePostal, "postal"},
        {typeParcel, "parcel"},
        {typeDom, "dom|domestic"},
        {typeIntl, "intl|international"},
        {kPhoneWord, "phone|telephone|tel|telefon|fon|ph|main|landline|festnetz"},
    };
    return words;
}

Types typesOfWords(std::string_view text) {
    Types types = 0;
    Words words(text);
    std::string_view word;
    while (words.next(word)) {
        types |= typeWords().find(word);
    }
    return types;
}

// ---- Labels ------------------------------------------------------------------------------------

constexpr std::size_t kLongestLabel = 40;

Kind kindOfField(Field field) {
    switch (field) {
        case Field::name:
            return Kind::name;
        case Field::namePrefix:
            return Kind::namePrefix;
        case Field::givenName:
            return Kind::givenName;
        case Field::middleName:
            return Kind::middleName;
        case Field::familyName:
            return Kind::familyName;
        case Field::nameSuffix:
            return Kind::nameSuffix;
        case Field::email:
            return Kind::email;
        case Field::phone:
            return Kind::phone;
        case Field::web:
            return Kind::web;
        case Field::birthday:
            return Kind::birthday;
        case Field::nickname:
            return Kind::nickname;
        case Field::department:
            return Kind::department;
        default:
            return Kind::other;
    }
}

// Every label the import writes, with what it tells.
const WordMap& importLabels() {
    static const WordMap labels = [] {
        WordMap all({}, static_cast<std::size_t>(Field::note) + 2);
        for (int k = 0; k <= static_cast<int>(Field::note); ++k) {
            const auto field = static_cast<Field>(k);
            all.add(labelOf(field), static_cast<std::uint32_t>(kindOfField(field)));
        }
        all.add(kAddressLabel, static_cast<std::uint32_t>(Kind::address));
        return all;
    }();
    return labels;
}

// The words of typed labels, the stronger first: "Company phone" is a number, "Work address"
// an address. A value is its rank, then its kind.
constexpr std::uint32_t ranked(std::uint32_t rank, Kind kind) {
    return (rank << 8) | static_cast<std::uint32_t>(kind);
}
const WordMap& labelWords() {
    static const WordMap words{
        {ranked(1, Kind::phone),
         "phone|telephone|tel|telefon|mobile|mobil|cell|cellphone|handy|fax|telefax|pager"},
        {ranked(2, Kind::email), "email|mail"},
        {ranked(3, Kind::web), "web|website|homepage|url|www|blog"},
        {ranked(4, Kind::address), "address|addr|adresse|anschrift"},
        {ranked(5, Kind::birthday), "birthday|born|birth|dob|bday|geburtstag"},
        {ranked(6, Kind::nickname), "nickname|nick|alias"},
        {ranked(7, Kind::title), "title|jobtitle|position|job"},
        {ranked(8, Kind::department), "department|dept|abteilung"},
        {ranked(9, Kind::organisation),
         "organisation|organization|company|org|employer|firm|firma"},
    };
    return words;
}

Kind kindOfLabel(std::string_view label, bool& importLabel) {
    if (const std::uint32_t kind = importLabels().find(label); kind != 0) {
        importLabel = true;
        return static_cast<Kind>(kind);
    }
    std::uint32_t best = 0;
    Words words(label);
    std::string_view word;
    while (words.next(word)) {
        const std::uint32_t found = labelWords().find(word);
        if (found != 0 && (best == 0 || found < best)) {
            best = found;
        }
    }
    return best != 0 ? static_cast<Kind>(best & 0xFF) : Kind::other;
}

// "<label> (<type>): <value>", the label short and starting with a letter; a web address
// ("https://...") is no label.
void readLabel(Line& line) {
    const std::string_view t = line.text;
    const std::size_t colon = t.substr(0, kLongestLabel + 1).find(':');
    if (colon == npos || colon == 0 || t.substr(colon + 1, 2) == "//") {
        return;
    }
    std::string_view head = trimmed(t.substr(0, colon));
    std::string_view type;
    if (!head.empty() && head.back() == ')') {
        const std::size_t open = head.rfind('(');
        if (open != npos && open > 0) {
            type = trimmed(head.substr(open + 1, head.size() - open - 2));
            head = trimmed(head.substr(0, open));
        }
    }
    if (head.empty() || !isWordByte(head.front()) || head.find_first_of("@,;()") != npos) {
        return;
    }
    line.label = head;
    line.type = type;
    line.value = trimmed(t.substr(colon + 1));
    line.kind = kindOfLabel(head, line.importLabel);
}

// ---- Names ---------------------------------------------------------------------------------

const WordMap& companyWords() {
    static const WordMap words{
        {1,
         "inc|incorporated|ltd|limited|llc|llp|plc|gmbh|ag|kg|ev|sa|sarl|sas|srl|spa|bv|nv|ab|"
         "oy|pty|co|corp|corporation|company|group|holding|holdings"},
        {1,
         "university|universit\xC3\xA4t|universit\xC3\xA9|universidad|college|institute|"
         "institut|school|academy|hospital|clinic|bank|foundation|association|society|agency|"
         "ministry|laboratories|labs|studios|partners|consulting|solutions|systems|"
         "technologies|industries|enterprises|services"},
    };
    return words;
}

const WordMap& titleWords() {
    static const WordMap words{
        {1,
         "manager|director|engineer|developer|programmer|president|officer|ceo|cto|cfo|coo|"
         "cio|vp|chief|head|lead|consultant|professor|lecturer|reader|teacher|assistant|"
         "analyst|designer|architect|founder|cofounder|owner|partner|editor|writer|"
         "journalist|specialist|coordinator|administrator|secretary|accountant|lawyer|"
         "attorney|solicitor|scientist|researcher|nurse|physician|surgeon|intern|student|"
         "supervisor|executive|representative|advisor|adviser|chairman|chairwoman|chair|"
         "treasurer|clerk|technician|associate|fellow|principal|librarian|pharmacist|"
         "therapist"},
        {1, "programmierer|leiter|leiterin|ingenieur|gesch\xC3\xA4\x66tsf\xC3\xBChrer"},
    };
    return words;
}

bool isCompany(std::string_view text) {
    return hasWordIn(text, companyWords());
}
bool isTitle(std::string_view text) {
    return hasWordIn(text, titleWords());
}

// The token without a '.' at its end; `dot` tells whether it had one.
std::string_view withoutDot(std::string_view token, bool& dot) {
    dot = !token.empty() && token.back() == '.';
    return dot ? token.substr(0, token.size() - 1) : token;
}

// Honorifics, in lower case without their dot: 2 for a word that is also a name ("Gen"),
// which is a prefix only with its dot.
const WordMap& prefixWords() {
    static const WordMap words{
        {1,
         "mr|mrs|ms|miss|mx|dr|prof|sir|dame|lord|lady|herr|frau|mme|mlle|sra|srta|revd|"
         "rabbi|imam"},
        {2, "rev|fr|hon|capt|col|gen|lt|maj|sgt|dott|ing|dipl|mag|dr.-ing|dipl.-ing|prof.dr"},
    };
    return words;
}

bool isPrefix(std::string_view token) {
    bool dot = false;
    std::array<char, 32> buffer{};
    const std::uint32_t found = prefixWords().find(lowered(withoutDot(token, dot), buffer));
    return found == 1 || (found == 2 && dot);
}

// Degrees, honours and numerals, only as written; "Jr", "Sr" and "Esq" in any case, with or
// without their dot.
const WordMap& suffixWords() {
    static const WordMap words{
        {1,
         "II|III|IV|PhD|Ph.D.|MD|M.D.|DDS|MBA|MSc|M.Sc.|BSc|B.Sc.|BA|B.A.|MA|M.A.|DPhil|CPA|"
         "RN|JD|J.D.|LLM|LL.M.|OBE|MBE|CBE|KBE|DBE|FRS|QC|KC|MEng|ing.|ret.|(ret.)"},
        {2, "jr|sr|jnr|snr|esq"},
    };
    return words;
}

bool isSuffix(std::string_view token) {
    if (!token.empty() && token.back() == ',') {
        token.remove_suffix(1);
    }
    if (suffixWords().find(token) == 1) {
        return true;
    }
    bool dot = false;
    std::array<char, 32> buffer{};
    return suffixWords().find(lowered(withoutDot(token, dot), buffer)) == 2;
}

bool allSuffixes(std::string_view text) {
    bool any = false;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) {
            ++i;
        }
        if (i > start) {
            if (!isSuffix(text.substr(start, i - start))) {
                return false;
            }
            any = true;
        }
    }
    return any;
}

// Words before the last of a name that belong to the family name, in lower case.
bool isParticle(std::string_view token) {
    static const WordMap words{
        {1,
         "van|von|der|den|dem|des|de|del|della|delle|dei|degli|di|da|das|dos|du|la|le|les|"
         "los|las|bin|binti|bint|ibn|al|el|ter|ten|zu|af|av|op|'t|van't|st.|ste.|saint|"
         "sainte"},
    };
    std::array<char, 32> buffer{};
    return words.find(lowered(token, buffer)) != 0;
}

constexpr std::size_t kMostTokens = 24;

// ---- Addresses -----------------------------------------------------------------------------

const WordMap& streetWords() {
    static const WordMap words{
        {1,
         "street|st|road|rd|avenue|ave|av|lane|ln|drive|way|court|ct|place|pl|square|sq|"
         "boulevard|blvd|parkway|pkwy|highway|hwy|terrace|crescent|close|row"},
        {1,
         "strasse|stra\xC3\x9F\x65|str|weg|gasse|platz|allee|ring|damm|ufer|rue|chemin|via|viale|"
         "piazza|corso|calle|carrera|plaza|rua|straat|laan|gracht|vej|gatan|gata|veien|suite|"
         "apt"},
    };
    return words;
}

// Ends of street names written as one word: "Hauptstraße", "Lindenweg", "Bahnhofstr.".
constexpr std::string_view kStreetEndings[] = {
    "stra\xC3\x9F\x65", "strasse", "str",   "weg", "gasse", "platz", "allee",
    "straat",           "laan",    "gatan", "vej", "veien"};

bool isStreet(std::string_view line) {
    Words words(line);
    std::string_view word;
    while (words.next(word)) {
        if (streetWords().find(word) != 0) {
            return true;
        }
        if (word.size() < 6) {
            continue;  // too short to be a name and one of the endings
        }
        for (const std::string_view end : kStreetEndings) {
            if (word.size() > end.size() + 2 && word.substr(word.size() - end.size()) == end) {
                return true;
            }
        }
    }
    return false;
}

// Countries as addresses write them, in ASCII lower case.
bool isCountry(std::string_view line) {
    static const WordMap words{
        {1,
         "usa|u.s.a.|us|u.s.|united states|united states of america|america|uk|u.k.|"
         "united kingdom|great britain|england|scotland|wales|northern ireland|ireland|"
         "canada|australia|new zealand"},
        {1,
         "germany|deutschland|france|italy|italia|spain|espa\xC3\xB1\x61|portugal|"
         "netherlands|the netherlands|nederland|belgium|belgique|belgi\xC3\xAB|luxembourg|"
         "switzerland|schweiz|suisse|svizzera|austria|\xC3\x96sterreich|sweden|sverige|"
         "norway|norge|denmark|danmark|finland|suomi|iceland|poland|polska|czech republic|"
         "czechia|slovakia|hungary|greece|turkey|t\xC3\xBCrkiye|russia|ukraine"},
        {1,
         "israel|japan|china|india|singapore|south korea|korea|brazil|brasil|argentina|"
         "chile|mexico|m\xC3\xA9xico|south africa|egypt"},
    };
    std::array<char, 32> buffer{};
    return words.find(lowered(line, buffer)) != 0;
}

bool allOf(std::string_view s, bool (*test)(char)) {
    for (const char c : s) {
        if (!test(c)) {
            return false;
        }
    }
    return !s.empty();
}
bool isAlnum(char c) {
    return isDigit(c) || isAsciiLetter(c);
}

// One token of a postal code: "62701", "27613-3502", "D-10115", "1011AB".
bool isPostalToken(std::string_view t) {
    if (t.size() < 3 || t.size() > 10) {
        return false;
    }
    std::size_t letters = 0;
    for (const char c : t) {
        if (isAsciiLetter(c)) {
            ++letters;
        } else if (!isDigit(c) && c != '-') {
            return false;
        }
    }
    return countDigits(t) >= 3 && letters <= 2;
}

// A postal code of two tokens: "SW1A 1AA" (United Kingdom), "K1A 0B1" (Canada), "1011 AB"
// (the Netherlands).
bool isPostalPair(std::string_view a, std::string_view b) {
    const auto pattern = [](std::string_view t, const char* shape) {
        // 'A' a letter, '9' a digit
        std::size_t k = 0;
        for (; shape[k] != '\0'; ++k) {
            if (k >= t.size() || (shape[k] == 'A' ? !isUpperLetter(t[k]) : !isDigit(t[k]))) {
                return false;
            }
        }
        return k == t.size();
    };
    const bool ukOutward = a.size() >= 2 && a.size() <= 4 && isUpperLetter(a[0]) &&
                           allOf(a, isAlnum) && countDigits(a) > 0;
    return (ukOutward && pattern(b, "9AA")) || (pattern(a, "A9A") && pattern(b, "9A9")) ||
           (pattern(a, "9999") && pattern(b, "AA"));
}

struct Tokens {
    std::array<std::string_view, kMostTokens> items;
    std::size_t size = 0;
    bool overflow = false;
};

void splitBlanks(std::string_view text, Tokens& tokens) {
    tokens.size = 0;
    tokens.overflow = false;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) {
            ++i;
        }
        if (i > start) {
            if (tokens.size == tokens.items.size()) {
                tokens.overflow = true;
                return;
            }
            tokens.items[tokens.size++] = text.substr(start, i - start);
        }
    }
}

struct City {
    std::string_view locality;
    std::string_view region;
    std::string_view postalCode;
};

// The postal code at the end of `text` (one token or a pair) and what stands before it.
bool postalAtEnd(std::string_view text, std::string_view& postal, std::string_view& before) {
    Tokens t;
    splitBlanks(text, t);
    if (t.overflow || t.size == 0) {
        return false;
    }
    const std::size_t n = t.size;
    std::size_t first = n;
    if (n >= 2 && isPostalPair(t.items[n - 2], t.items[n - 1])) {
        first = n - 2;
    } else if (isPostalToken(t.items[n - 1])) {
        first = n - 1;
    } else {
        return false;
    }
    postal = span(t.items[first], t.items[n - 1]);
    before = first > 0 ? span(t.items[0], t.items[first - 1]) : std::string_view();
    return true;
}

// "<locality>, <region> <postal code>", "<locality> <postal code>", "<postal code> <locality>":
// the line of an address with its town.
bool readCity(std::string_view line, City& city) {
    const std::size_t comma = line.find(',');
    // A postal code has digits; without them only "Springfield, IL" is a town's line.
    if ((comma == npos && countDigits(line) == 0) || isStreet(line)) {
        return false;
    }
    if (comma != npos) {
        const std::string_view locality = trimmed(line.substr(0, comma));
        const std::string_view right = trimmed(line.substr(comma + 1));
        if (!hasLetter(locality) || countDigits(locality) > 0 || right.empty()) {
            return false;
        }
        std::string_view postal;
        std::string_view region;
        if (postalAtEnd(right, postal, region)) {
            city = {locality, trimmed(region), postal};
            return true;
        }
        // "Springfield, IL": a region of two or three capitals.
        if (right.size() <= 3 && right.size() >= 2 && allOf(right, isUpperLetter)) {
            city = {locality, right, {}};
            return true;
        }
        return false;
    }
    std::string_view postal;
    std::string_view before;
    if (postalAtEnd(line, postal, before) && hasLetter(before) && countDigits(before) == 0) {
        city = {trimmed(before), {}, postal};
        return true;
    }
    Tokens t;
    splitBlanks(line, t);
    if (t.overflow || t.size < 2) {
        return false;
    }
    std::size_t after = 0;
    if (t.size >= 3 && isPostalPair(t.items[0], t.items[1])) {
        after = 2;
    } else if (isPostalToken(t.items[0])) {
        after = 1;
    } else {
        return false;
    }
    const std::string_view locality = span(t.items[after], t.items[t.size - 1]);
    if (!hasLetter(locality) || countDigits(locality) > 0) {
        return false;
    }
    city = {locality, {}, span(t.items[0], t.items[after - 1])};
    return true;
}

bool isPoBox(std::string_view line) {
    if (line.empty() || (asciiLower(line[0]) != 'p' && asciiLower(line[0]) != 'b')) {
        return false;
    }
    static constexpr std::string_view kStarts[] = {"PO Box", "P.O. Box", "P. O. Box",
                                                   "POB ",   "Postfach", "Box "};
    for (const std::string_view start : kStarts) {
        if (startsWithIgnoringCase(line, start)) {
            return true;
        }
    }
    return false;
}

bool isExtended(std::string_view line) {
    if (line.empty() || std::string_view("safurbcSAFURBC").find(line[0]) == npos) {
        return false;
    }
    static constexpr std::string_view kStarts[] = {"Suite ",    "Apt ",  "Apt. ",  "Apartment ",
                                                   "Flat ",     "Unit ", "Floor ", "Room ",
                                                   "Building ", "Bldg ", "Bldg. ", "c/o "};
    for (const std::string_view start : kStarts) {
        if (startsWithIgnoringCase(line, start)) {
            return true;
        }
    }
    return false;
}

// A region as a one-line address gives it after its own comma: two or three capitals.
bool isRegionCode(std::string_view s) {
    return s.size() >= 2 && s.size() <= 3 && allOf(s, isUpperLetter);
}

// The parts of an address from its lines (or, for an address in one line, the pieces between
// its commas). With `needCity` (lines nobody labelled as an address) only a street above a town
// with its postal code is one. False when it is no address.
bool readAddressLines(const std::vector<std::string_view>& lines, bool pieces, bool needCity,
                      AddressFields& a) {
    std::size_t n = lines.size();
    if (n == 0) {
        return false;
    }
    // The town: the last line, or the one before a country's.
    City city;
    std::size_t at = npos;
    if (readCity(lines[n - 1], city) && !isCountry(lines[n - 1])) {
        at = n - 1;
    } else if (n >= 2 && countDigits(lines[n - 1]) == 0 && readCity(lines[n - 2], city)) {
        at = n - 2;
    }
    if (needCity && at != npos && city.postalCode.empty()) {
        at = npos;
    }
    if (at == npos) {
        if (needCity) {
            return false;
        }
        if (n >= 2 && isCountry(lines[n - 1])) {
            a.country = lines[n - 1];
            --n;
        }
        if (n >= 2) {
            a.locality = lines[n - 1];
            --n;
        }
    } else {
        a.locality = city.locality;
        a.region = city.region;
        a.postalCode = city.postalCode;
        if (at + 1 < n) {
            a.country = span(lines[at + 1], lines[n - 1]);
        }
        // "Springfield, IL 62701" in one line: the town is the piece before "IL 62701".
        if (pieces && a.region.empty() && isRegionCode(a.locality) && at >= 2 &&
            countDigits(lines[at - 1]) == 0) {
            a.region = a.locality;
            a.locality = lines[at - 1];
            --at;
        }
        n = at;
    }
    // What stands above the town: a post office box, an extended line (a suite, a flat) first
    // or last, the street between.
    std::size_t first = 0;
    std::size_t last = n;  // one past
    for (int side = 0; side < 2 && first < last; ++side) {
        for (std::size_t round = 0; round < 2 && first < last; ++round) {
            const std::size_t k = side == 0 ? first : last - 1;
            if (a.poBox.empty() && isPoBox(lines[k])) {
                a.poBox = lines[k];
            } else if (a.extended.empty() && isExtended(lines[k]) && last - first > 1) {
                a.extended = lines[k];
            } else {
                break;
            }
            if (side == 0) {
                ++first;
            } else {
                --last;
            }
        }
    }
    if (first < last) {
        a.street = span(lines[first], lines[last - 1]);
    }
    if (needCity) {
        // Lines nobody labelled: each line above the town must read as a street.
        if (a.street.empty()) {
            return false;
        }
        for (std::size_t k = first; k < last; ++k) {
            if (countDigits(lines[k]) == 0 && !isStreet(lines[k])) {
                return false;
            }
        }
    }
    return true;
}

// The pieces of an address written in one line, between its commas.
void splitPieces(std::string_view text, std::vector<std::string_view>& pieces) {
    pieces.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == npos) {
            comma = text.size();
        }
        const std::string_view piece = trimmed(text.substr(start, comma - start));
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        start = comma + 1;
    }
}

// ---- Web addresses -------------------------------------------------------------------------

bool startsUrl(std::string_view text) {
    return startsWithIgnoringCase(text, "http://") || startsWithIgnoringCase(text, "https://") ||
           startsWithIgnoringCase(text, "www.");
}

// The web address that starts `text`: up to a blank or a bracket, without the punctuation of
// the sentence after it.
std::string_view urlAt(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end]) && text[end] != '<' && text[end] != '>' &&
           text[end] != '"') {
        ++end;
    }
    while (end > 0 && std::string_view(".,;:!?)'").find(text[end - 1]) != npos) {
        --end;
    }
    return text.substr(0, end);
}

bool mayHoldUrl(std::string_view text) {
    return text.find("://") != npos || text.find("www.") != npos || text.find("WWW.") != npos;
}

// A card holds at most this many web addresses and nicknames (the text keeps every one).
constexpr std::size_t kMostValues = 64;

template <typename T>
void addOnce(std::vector<T>& list, const T& item) {
    if (list.size() == kMostValues) {
        return;
    }
    for (const T& known : list) {
        if (known == item) {
            return;
        }
    }
    list.push_back(item);
}

}  // namespace

void appendTypeNames(Types types, std::string& out) {
    static constexpr std::string_view kNames[] = {
        "HOME", "WORK", "CELL",  "FAX", "PAGER",  "VOICE",  "MSG", "VIDEO", "CAR",
        "ISDN", "BBS",  "MODEM", "PCS", "POSTAL", "PARCEL", "DOM", "INTL",
    };
    bool first = true;
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        if ((types & (Types{1} << k)) != 0) {
            if (!first) {
                out += ',';
            }
            out.append(kNames[k]);
            first = false;
        }
    }
}

NameParts parsePersonName(std::string_view text) {
    NameParts n;
    const std::string_view s = trimmed(text);
    if (s.empty()) {
        return n;
    }
    if (s.find_first_of("@:0123456789") != npos || isCompany(s)) {
        n.family = s;
        return n;
    }
    // Suffixes after commas: "John Doe, Jr., PhD".
    std::string_view rest = s;
    const char* suffixFrom = nullptr;
    for (std::size_t comma = rest.rfind(','); comma != npos; comma = rest.rfind(',')) {
        const std::string_view tail = trimmed(rest.substr(comma + 1));
        if (!allSuffixes(tail)) {
            break;
        }
        suffixFrom = tail.data();
        rest = trimmed(rest.substr(0, comma));
    }
    const char* const suffixEnd = s.data() + s.size();
    // "Family, Given Middle".
    std::string_view family;
    std::string_view givenSide = rest;
    const std::size_t comma = rest.find(',');
    if (comma != npos) {
        family = trimmed(rest.substr(0, comma));
        givenSide = trimmed(rest.substr(comma + 1));
    }
    Tokens t;
    splitBlanks(givenSide, t);
    if (t.overflow) {
        n.family = s;
        return n;
    }
    std::size_t p = 0;  // tokens [0, p) are prefixes
    while (p < t.size && isPrefix(t.items[p]) && (p + 1 < t.size || !family.empty())) {
        ++p;
    }
    std::size_t q = t.size;  // tokens [q, size) are suffixes
    while (q > p + 1 && isSuffix(t.items[q - 1])) {
        --q;
    }
    if (p > 0) {
        n.prefix = span(t.items[0], t.items[p - 1]);
    }
    if (q < t.size) {
        suffixFrom = t.items[q].data();
    }
    if (suffixFrom != nullptr) {
        n.suffix = std::string_view(suffixFrom, static_cast<std::size_t>(suffixEnd - suffixFrom));
        while (!n.suffix.empty() && (n.suffix.back() == ',' || isBlank(n.suffix.back()))) {
            n.suffix.remove_suffix(1);
        }
    }
    if (p == q) {
        n.family = family;
        return n;
    }
    if (!family.empty()) {
        n.family = family;
        n.given = t.items[p];
        if (q - p > 1) {
            n.middle = span(t.items[p + 1], t.items[q - 1]);
        }
        return n;
    }
    if (q - p == 1) {
        // "Mr. Smith" names the family; "Madonna" is a given name.
        (p > 0 ? n.family : n.given) = t.items[p];
        return n;
    }
    std::size_t f = q - 1;  // the family name starts at token f
    while (f - 1 > p && isParticle(t.items[f - 1])) {
        --f;
    }
    n.given = t.items[p];
    n.family = span(t.items[f], t.items[q - 1]);
    if (f > p + 1) {
        n.middle = span(t.items[p + 1], t.items[f - 1]);
    }
    return n;
}

// ---- FriendFields --------------------------------------------------------------------------

void FriendFields::readLines(std::string_view text) {
    lines_.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == npos) {
            end = text.size();
        }
        Line line;
        line.begin = text.data() + start;
        line.text = trimmed(text.substr(start, end - start));
        line.value = line.text;
        readLabel(line);
        lines_.push_back(line);
        start = end + 1;
    }
}

// Whether the line holds an e-mail address, a telephone number or a web address.
bool FriendFields::holdsContact(std::string_view text) {
    if (mayHoldUrl(text)) {
        return true;
    }
    findEmailAddresses(text, found_);
    if (!found_.empty()) {
        return true;
    }
    findPhoneNumbers(text, found_);
    return !found_.empty();
}

// Each of `found` (in the order of the text) with the types that the words before it on its
// line tell: the words since the one before it on the same line, else that one's types.
// Numbers in an address block are left out: a postal code is no number to call.
void FriendFields::addTyped(const std::vector<std::string_view>& found, bool numbers,
                            std::vector<Typed>& to) {
    std::size_t k = npos;        // the line of the last one
    const char* from = nullptr;  // where the words before this one start
    Types previous = 0;
    for (const std::string_view item : found) {
        std::size_t line = k == npos ? 0 : k;
        while (line + 1 < lines_.size() && lines_[line + 1].begin <= item.data()) {
            ++line;
        }
        if (line != k) {
            k = line;
            from = lines_[k].begin;
            previous = 0;
        }
        if (numbers && lines_[k].inAddress) {
            continue;
        }
        if (item.data() < from) {
            from = item.data();  // "a@b.com@c.org" holds two addresses that overlap
        }
        const Types said =
            typesOfWords(std::string_view(from, static_cast<std::size_t>(item.data() - from)));
        Types types = said & (numbers ? kPhoneTypes : kEmailTypes);
        if (types == 0) {
            types = numbers && (said & kPhoneWord) != 0 ? Types{typeVoice} : previous;
        }
        to.push_back({item, types});
        previous = types;
        from = item.data() + item.size();
    }
}

void FriendFields::readHeading(std::size_t& heading, std::size_t& next) {
    heading = 0;
    while (heading < lines_.size() && lines_[heading].text.empty()) {
        ++heading;
    }
    next = heading + 1;
    if (heading == lines_.size()) {
        next = heading;
        return;
    }
    const Line& first = lines_[heading];
    std::string_view source = first.kind == Kind::name ? first.value : first.text;
    // The import writes the name's parts as "Name: ..." below a full name that differs.
    if (next < lines_.size() && lines_[next].kind == Kind::name && lines_[next].type.empty() &&
        !lines_[next].value.empty()) {
        source = lines_[next].value;
        ++next;
    }
    name = parsePersonName(source);
}

void FriendFields::readRun(std::size_t from, std::size_t to) {
    if (from == to) {
        return;
    }
    // An address at the end of the run: street lines above a town with its postal code.
    AddressFields address;
    std::size_t addressAt = to;
    // A town's line has the digits of its postal code; it is the last line or the one above.
    const bool mayBeAddress = countDigits(lines_[to - 1].text) > 0 ||
                              (to - from >= 2 && countDigits(lines_[to - 2].text) > 0);
    // A street of up to four lines (with a post office box, a suite), the town, a country.
    constexpr std::size_t kLongestAddress = 7;
    for (std::size_t start = to - std::min(to - from, kLongestAddress); mayBeAddress && start < to;
         ++start) {
        block_.clear();
        for (std::size_t k = start; k < to; ++k) {
            block_.push_back(lines_[k].text);
        }
        address = {};
        if (readAddressLines(block_, false, true, address)) {
            address.block = span(block_.front(), block_.back());
            addresses.push_back(address);
            for (std::size_t k = start; k < to; ++k) {
                lines_[k].inAddress = true;
            }
            addressAt = start;
            break;
        }
    }
    if (addressAt == from) {
        return;
    }
    block_.clear();
    for (std::size_t k = from; k < addressAt; ++k) {
        block_.push_back(lines_[k].text);
    }
    // Below an imported name: its organisations, then its titles. A line of an address is
    // neither.
    const bool imported =
        addressAt == to && to < lines_.size() && lines_[to].importLabel && to - from <= 3;
    bool addressLike = false;
    for (const std::string_view line : block_) {
        City city;
        addressLike = addressLike || isStreet(line) || isPoBox(line) ||
                      (countDigits(line) > 0 && readCity(line, city));
    }
    if (imported && !addressLike) {
        const std::string_view first = block_.front();
        if (block_.size() > 1) {
            organisation = first;
            title = block_.back();
        } else if (isTitle(first) && !isCompany(first)) {
            title = first;
        } else {
            organisation = first;
        }
        return;
    }
    // Typed: what names a company or a job.
    for (const std::string_view line : block_) {
        if (organisation.empty() && isCompany(line)) {
            organisation = line;
        } else if (title.empty() && isTitle(line) && !isStreet(line)) {
            title = line;
        }
    }
}

std::size_t FriendFields::readAddress(std::size_t at) {
    const Line& heading = lines_[at];
    AddressFields address;
    address.types = (typesOfWords(heading.label) | typesOfWords(heading.type)) & kAddressTypes;
    std::size_t end = at + 1;
    if (!heading.value.empty()) {
        // "Address: 12 Main St, Springfield, IL 62701"
        splitPieces(heading.value, block_);
        if (readAddressLines(block_, true, false, address)) {
            address.block = heading.value;
            addresses.push_back(address);
        }
        return end;
    }
    block_.clear();
    while (end < lines_.size() && !lines_[end].text.empty() && lines_[end].label.empty() &&
           block_.size() < 10) {
        block_.push_back(lines_[end].text);
        lines_[end].inAddress = true;
        ++end;
    }
    if (!block_.empty() && readAddressLines(block_, false, false, address)) {
        address.block = span(block_.front(), block_.back());
        addresses.push_back(address);
    }
    return end;
}

void FriendFields::readUrls(std::string_view text) {
    if (!mayHoldUrl(text)) {
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((i == 0 || !isWordByte(text[i - 1])) && startsUrl(text.substr(i))) {
            const std::string_view url = urlAt(text.substr(i));
            addOnce(urls, url);
            i += url.size();
        }
    }
}

void FriendFields::parse(std::string_view text) {
    name = {};
    nicknames.clear();
    organisation = {};
    department = {};
    title = {};
    emails.clear();
    phones.clear();
    addresses.clear();
    urls.clear();
    birthday.clear();
    anniversary.clear();
    readLines(text);
    std::size_t heading = 0;
    std::size_t next = 0;
    readHeading(heading, next);
    std::size_t end = next;
    if (heading < lines_.size() && !lines_[heading].label.empty() &&
        lines_[heading].kind != Kind::name) {
        end = heading;  // a text that starts with a labelled line: read as any other line
    } else {
        // The plain lines right below the name: an address, or organisation and title.
        while (end < lines_.size() && !lines_[end].text.empty() && lines_[end].label.empty() &&
               !holdsContact(lines_[end].text)) {
            ++end;
        }
        readRun(next, end);
    }
    for (std::size_t i = end; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        switch (line.kind) {
            case Kind::address:
                i = readAddress(i) - 1;
                break;
            case Kind::web:
                if (mayHoldUrl(line.value)) {
                    readUrls(line.value);
                } else if (!line.value.empty()) {
                    addOnce(urls, urlAt(line.value));
                }
                break;
            case Kind::nickname:
                if (!line.value.empty()) {
                    addOnce(nicknames, line.value);
                }
                break;
            case Kind::organisation:
                organisation = organisation.empty() ? line.value : organisation;
                break;
            case Kind::title:
                title = title.empty() ? line.value : title;
                break;
            case Kind::department:
                department = department.empty() ? line.value : department;
                break;
            case Kind::namePrefix:
                name.prefix = line.value.empty() ? name.prefix : line.value;
                break;
            case Kind::givenName:
                name.given = line.value.empty() ? name.given : line.value;
                break;
            case Kind::middleName:
                name.middle = line.value.empty() ? name.middle : line.value;
                break;
            case Kind::familyName:
                name.family = line.value.empty() ? name.family : line.value;
                break;
            case Kind::nameSuffix:
                name.suffix = line.value.empty() ? name.suffix : line.value;
                break;
            case Kind::none:
                readUrls(line.text);
                break;
            case Kind::other:
                if (!line.importLabel) {
                    readUrls(line.text);
                }
                break;
            default:
                break;
        }
    }
    findEmailAddresses(text, found_);
    addTyped(found_, false, emails);
    findPhoneNumbers(text, found_);
    addTyped(found_, true, phones);
    for (const text::FoundDate& date : text::findDates(text, dateOrder, latestYear)) {
        std::string& found = date.kind == text::FoundDate::Kind::birthday ? birthday : anniversary;
        if (date.month != 0 && found.empty()) {
            found = text::isoDate(date.year, date.month, date.day);
        }
    }
}

}  // namespace interchange::detail
