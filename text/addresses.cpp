#include "text/addresses.h"

#include <array>

#include "text/characters.h"
#include "text/words.h"

namespace text {

namespace {

constexpr std::size_t npos = std::string_view::npos;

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

}  // namespace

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

}  // namespace text
