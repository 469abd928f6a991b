#include "tidy/keys.h"

#include <algorithm>
#include <cstdint>

#include "text/characters.h"
#include "text/email.h"
#include "text/lines.h"
#include "text/phones.h"

namespace tidy {

namespace {

// The country codes of two digits and of one; every other code has three. No code is the start
// of another, so the digits after "+" tell where the code ends.
bool isTwoDigitCountryCode(int code) {
    static const int codes[] = {20, 27, 30, 31, 32, 33, 34, 36, 39, 40, 41, 43, 44, 45, 46,
                                47, 48, 49, 51, 52, 53, 54, 55, 56, 57, 58, 60, 61, 62, 63,
                                64, 65, 66, 81, 82, 84, 86, 90, 91, 92, 93, 94, 95, 98};
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}
std::size_t countryCodeLength(std::string_view digits) {
    if (digits.empty()) {
        return 0;
    }
    if (digits[0] == '1' || digits[0] == '7') {
        return 1;
    }
    if (digits.size() >= 2 && isTwoDigitCountryCode((digits[0] - '0') * 10 + (digits[1] - '0'))) {
        return 2;
    }
    return 3;
}

// The line of `text` around `at`.
std::string_view lineAround(std::string_view text, std::size_t at) {
    std::size_t begin = text.rfind('\n', at);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end;
    return text.substr(begin, end - begin);
}

bool tellsADate(std::string_view line) {
    for (const char* word : {"birthday", "anniversary", "born", "bday", "geburtstag", "died"}) {
        if (text::containsIgnoringCase(line, word)) {
            return true;
        }
    }
    return false;
}

// One character of a name: its code point, and how many bytes it took. Bytes that are not
// UTF-8 are read as Windows-1252, as the rest of the program reads them.
std::uint32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(at);
    length = 1;
    if (b < 0x80) {
        return b;
    }
    std::size_t need = 0;
    std::uint32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07u;
    }
    bool ok = need > 0 && at + need < text.size();
    for (std::size_t i = 1; ok && i <= need; ++i) {
        ok = (byte(at + i) & 0xC0u) == 0x80u;
        cp = (cp << 6) | (byte(at + i) & 0x3Fu);
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (ok && cp >= least[need] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        length = need + 1;
        return cp;
    }
    // Windows-1252: the letters of 0x80-0x9F; the rest as Latin-1.
    switch (b) {
        case 0x8A:
            return 0x160;
        case 0x8C:
            return 0x152;
        case 0x8E:
            return 0x17D;
        case 0x9A:
            return 0x161;
        case 0x9C:
            return 0x153;
        case 0x9E:
            return 0x17E;
        case 0x9F:
            return 0x178;
        default:
            return b >= 0xA0 ? b : 0x20;
    }
}

void appendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The Latin letters with accents (U+00C0-U+017F) without them, in lower case; '.' for the two
// signs among them (U+00D7, U+00F7), '2' where the letter stands for two (Æ, Þ, ß, Ĳ, Œ).
constexpr char latinBase[] =
    "aaaaaa2ceeeeiiiidnooooo.ouuuuy22"   // U+00C0
    "aaaaaa2ceeeeiiiidnooooo.ouuuuy2y"   // U+00E0
    "aaaaaaccccccccddddeeeeeeeeeegggg"   // U+0100
    "gggghhhhiiiiiiiiii22jjkkklllllll"   // U+0120
    "lllnnnnnnnnnoooooo22rrrrrrssssss"   // U+0140
    "ssttttttuuuuuuuuuuuuwwyyyzzzzzzs";  // U+0160
static_assert(sizeof(latinBase) == 0xC0 + 1, "one letter for each of U+00C0-U+017F");

const char* twoLetters(std::uint32_t cp) {
    switch (cp) {
        case 0xC6:
        case 0xE6:
            return "ae";
        case 0xDE:
        case 0xFE:
            return "th";
        case 0xDF:
            return "ss";
        case 0x132:
        case 0x133:
            return "ij";
        case 0x152:
        case 0x153:
            return "oe";
        default:
            return "";
    }
}

// Appends the character without case and accents to `word`; false when it is no part of a
// word (a blank, a sign).
bool appendFolded(std::uint32_t cp, std::string& word) {
    if (cp < 0x80) {
        const char c = static_cast<char>(cp);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            word += c;
            return true;
        }
        if (c >= 'A' && c <= 'Z') {
            word += static_cast<char>(c - 'A' + 'a');
            return true;
        }
        return false;
    }
    if (cp >= 0x300 && cp <= 0x36F) {
        return true;  // a combining accent: left out, the word goes on
    }
    if (cp >= 0xC0 && cp <= 0x17F) {
        const char base = latinBase[cp - 0xC0];
        if (base == '.') {
            return false;
        }
        word += base == '2' ? twoLetters(cp) : std::string(1, base);
        return true;
    }
    if (cp < 0xC0 || (cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) ||
        cp == 0xFEFF) {
        return false;  // Latin-1 signs, punctuation, arrows and the like, blanks
    }
    // Greek and Cyrillic capitals to small letters; other scripts as they are.
    if ((cp >= 0x391 && cp <= 0x3A9) || (cp >= 0x410 && cp <= 0x42F)) {
        cp += 0x20;
    } else if (cp >= 0x400 && cp <= 0x40F) {
        cp += 0x50;
    }
    appendUtf8(cp, word);
    return true;
}

}  // namespace

void emailKeys(std::string_view text, std::vector<std::string>& keys) {
    text::AddedOnce<std::string> once(keys);
    std::vector<std::string_view> found;
    text::findEmailAddresses(text, found);
    for (const std::string_view address : found) {
        std::string key(address);
        for (char& c : key) {
            c = text::asciiLower(c);
        }
        once.add(key);
    }
}

std::string nationalNumber(std::string_view number) {
    std::string digits;
    for (const char c : number) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    std::string_view national = digits;
    const bool international = (!number.empty() && number[0] == '+') || digits.rfind("00", 0) == 0;
    if (international) {
        national.remove_prefix(!number.empty() && number[0] == '+' ? 0 : 2);
        national.remove_prefix(std::min(countryCodeLength(national), national.size()));
    }
    if (!national.empty() && national[0] == '0') {
        national.remove_prefix(1);  // the trunk 0, or a "(0)" after the country code
    }
    return std::string(national);
}

void phoneKeys(std::string_view text, std::vector<std::string>& keys,
               std::vector<std::string>* written) {
    text::AddedOnce<std::string> once(keys);
    if (written != nullptr) {
        written->clear();
    }
    std::vector<std::string_view> found;
    text::findPhoneNumbers(text, found);
    for (const std::string_view number : found) {
        const std::size_t at = static_cast<std::size_t>(number.data() - text.data());
        if (tellsADate(lineAround(text, at))) {
            continue;
        }
        const std::string national = nationalNumber(number);
        if (national.size() >= 7 && once.add(national)) {
            if (written != nullptr) {
                written->emplace_back(number);
            }
        }
    }
}

std::string nameKey(std::string_view text) {
    const std::string_view line = text::firstLineOf(text);
    std::vector<std::string> words;
    std::string word;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t length = 1;
        const std::uint32_t cp = decode(line, at, length);
        at += length;
        if (!appendFolded(cp, word) && !word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    std::sort(words.begin(), words.end());
    std::string key;
    for (const std::string& w : words) {
        key += (key.empty() ? "" : " ") + w;
    }
    return key;
}

std::string firstLineShown(std::string_view text, std::size_t most) {
    std::string_view line = text::firstLineOf(text);
    if (line.empty()) {
        return "(no name)";
    }
    if (line.size() > most) {
        std::size_t cut = most;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0u) == 0x80u) {
            --cut;
        }
        return std::string(line.substr(0, cut)) + "...";
    }
    return std::string(line);
}

}  // namespace tidy
