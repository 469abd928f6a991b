/*
 * Splits a person's name into prefix, given, middle, family and suffix, and tells company names
 * and job titles by their words. parsePersonName works from the outside in: it takes suffixes
 * after commas, then a "Family, Given" comma, then prefixes and suffixes among the remaining
 * tokens, and shares out what is left. The word tables decide each of these steps, and their
 * values 1 and 2 tell entries with different matching rules apart. Text that does not look like a
 * person's name goes whole into the family name.
 */
#include "text/names.h"

#include <array>

#include "text/characters.h"
#include "text/words.h"

namespace text {

namespace {

constexpr std::size_t npos = std::string_view::npos;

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
    // The 'f' after "\xC3\xA4" is written \x66 because a hex escape takes in every hex digit that
    // follows, and a plain 'f' would become part of it.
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

// "Dr" and "Dr." both count, but "Gen" counts only as "Gen.". Just the last dot is taken off, so
// "Prof.Dr." is looked up as "prof.dr".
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

// Two lookups: the token as written must find a 1, and its lower-case form without the dot must
// find a 2. "Jr." passes by the second. A comma is dropped first, as tokens are split at blanks
// and may carry one.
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

// Text without a word gives false, so a comma with nothing after it does not count as the start of
// a suffix.
bool allSuffixes(std::string_view text) {
    bool any = false;
    std::size_t at = 0;
    for (std::string_view word = nextWord(text, at); !word.empty(); word = nextWord(text, at)) {
        if (!isSuffix(word)) {
            return false;
        }
        any = true;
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

}  // namespace

bool isCompany(std::string_view text) {
    return hasWordIn(text, companyWords());
}
bool isTitle(std::string_view text) {
    return hasWordIn(text, titleWords());
}

NameParts parsePersonName(std::string_view text) {
    NameParts n;
    const std::string_view s = trimmed(text);
    if (s.empty()) {
        return n;
    }
    // An '@', a colon, a digit or a company word means that this is no plain personal name, so
    // nothing is split: "Acme Ltd" stays whole.
    if (s.find_first_of("@:0123456789") != npos || isCompany(s)) {
        n.family = s;
        return n;
    }
    // Suffixes after commas: "John Doe, Jr., PhD".
    std::string_view rest = s;
    // Moves left as suffixes are taken off the end. For "John Doe, Jr., PhD" it points first at
    // "PhD", then at "Jr.", and `rest` ends as "John Doe". The suffix is later cut from here to
    // the end of the trimmed text, commas included: "Jr., PhD".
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
    // More tokens than Tokens holds would give a name with parts missing, so the whole text is
    // kept as the family name.
    if (t.overflow) {
        n.family = s;
        return n;
    }
    std::size_t p = 0;  // tokens [0, p) are prefixes
    // The last token is taken as a prefix only when a comma has already given the family name;
    // otherwise "Dr" alone would leave no name at all.
    while (p < t.size && isPrefix(t.items[p]) && (p + 1 < t.size || !family.empty())) {
        ++p;
    }
    std::size_t q = t.size;  // tokens [q, size) are suffixes
    // Leaves at least one token after the prefixes, so a lone word that is also a suffix stays a
    // name.
    while (q > p + 1 && isSuffix(t.items[q - 1])) {
        --q;
    }
    if (p > 0) {
        n.prefix = span(t.items[0], t.items[p - 1]);
    }
    // These tokens stand before any suffix found after a comma, so the start moves back to them:
    // "John Doe Jr., PhD" gives "Jr., PhD" in one piece.
    if (q < t.size) {
        suffixFrom = t.items[q].data();
    }
    if (suffixFrom != nullptr) {
        n.suffix = std::string_view(suffixFrom, static_cast<std::size_t>(suffixEnd - suffixFrom));
        // Needed for text such as "Doe, John PhD,", where the suffix token still carries the
        // comma.
        while (!n.suffix.empty() && (n.suffix.back() == ',' || isBlank(n.suffix.back()))) {
            n.suffix.remove_suffix(1);
        }
    }
    // Nothing is left for a given name, as in "Smith, Dr." or "Smith,": what stood before the
    // comma is the family name.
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
    // Draws particles into the family name from the right. In "Ludwig van der Berg", f goes from 3
    // to 1, which gives "van der Berg". It stops before token p, which is kept as the given name:
    // "Van Morrison" has the given name "Van".
    while (f - 1 > p && isParticle(t.items[f - 1])) {
        --f;
    }
    n.given = t.items[p];
    n.family = span(t.items[f], t.items[q - 1]);
    // Tokens between the given name and the family name are the middle name: "John Paul de Vries"
    // has f = 2, which leaves "Paul".
    if (f > p + 1) {
        n.middle = span(t.items[p + 1], t.items[f - 1]);
    }
    return n;
}

}  // namespace text
