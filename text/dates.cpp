/*
 * Finds dates in free text line by line and reads single values as dates. Text is put in lower
 * case and cut into tokens, Matcher tries the written forms at a token position, and readMatch
 * checks the numbers and settles which is the day and which the month. findDates, readDate and
 * startsWithDateAndTime all go through these steps; they differ in what may stand around the date
 * and in what happens when both orders are possible. Tokens are views into the lower-case string,
 * so that string has to stay unchanged for as long as they are used. A year of 0 means that none
 * was given, all the way to isoDate and dateWords.
 */
#include "text/dates.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "store/calendar.h"

namespace text {

namespace {

struct Token {
    enum class Type { number, word, sign };
    Type type = Type::sign;
    std::string_view text;  // a word in lower case lives in `lowered`
    std::size_t begin = 0;  // in the line
    std::size_t end = 0;
    // The digit count is taken from `text`, which keeps every digit, so a longer number cannot
    // pass for a short one.
    int value = 0;  // of a number (at most 9 digits kept)
    bool blankBefore = false;
};

constexpr std::array<std::string_view, 12> monthNames = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

// The month a word names (1-12: "march", "mar", "sept"), or 0.
int monthOf(std::string_view word) {
    // Besides ruling out short words, this makes word[0] below valid for an empty one.
    if (word.size() < 3) {
        return 0;
    }
    for (std::size_t m = 0; m < monthNames.size(); ++m) {
        const std::string_view name = monthNames[m];
        if (word[0] != name[0]) {
            continue;
        }
        // Only the full name, its first three letters and "sept" count; "janu" names no month.
        // Index 8 is September, as the array counts from 0.
        if (word == name || word == name.substr(0, 3) || (m == 8 && word == "sept")) {
            return static_cast<int>(m) + 1;
        }
    }
    return 0;
}

// The tokenizer splits "5th" into the number "5" and the word "th", so the ending is compared
// alone. It is not checked against the number: "5st" passes too.
bool isOrdinal(std::string_view word) {
    return word == "st" || word == "nd" || word == "rd" || word == "th";
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// What a line says of the date on it.
enum class Label { none, birthday, anniversary };

constexpr std::string_view anniversaryWords[] = {"anniversary", "wedding", "married", "jahrestag",
                                                 "hochzeit"};
constexpr std::string_view birthdayWords[] = {"birth",      "born", "bday", "b-day",
                                              "geburtstag", "geb.", "dob"};

Label labelOf(std::string_view lowered) {
    // The shortest words in both lists have three letters, so anything shorter cannot match.
    if (lowered.size() < 3) {
        return Label::none;
    }
    // Anniversary words are tried first, so a line with words of both kinds counts as an
    // anniversary. The search is for substrings: "birth" also covers "birthday" and "birthdate".
    for (const std::string_view word : anniversaryWords) {
        if (lowered.find(word) != std::string_view::npos) {
            return Label::anniversary;
        }
    }
    for (const std::string_view word : birthdayWords) {
        if (lowered.find(word) != std::string_view::npos) {
            return Label::birthday;
        }
    }
    return Label::none;
}

// Cuts the line into runs of digits, runs of letters and single signs. Blanks make no token; they
// only set `blankBefore` on the next one, which is how the matcher tells "05.03" from "05. 03".
// The tokens point into `lowered`, and the old ones are dropped first, so one vector can serve
// line after line.
void tokenize(std::string_view lowered, std::vector<Token>& tokens) {
    tokens.clear();
    bool blank = false;
    for (std::size_t i = 0; i < lowered.size();) {
        const char c = lowered[i];
        Token t;
        t.begin = i;
        t.blankBefore = blank;
        if (c == ' ' || c == '\t' || c == '\r') {
            blank = true;
            ++i;
            continue;
        }
        blank = false;
        if (isDigit(c)) {
            t.type = Token::Type::number;
            while (i < lowered.size() && isDigit(lowered[i])) {
                // Nine digits at most reach 999999999, which fits an int; further digits are
                // skipped but still belong to the token.
                if (i - t.begin < 9) {
                    t.value = t.value * 10 + (lowered[i] - '0');
                }
                ++i;
            }
        } else if (isLetter(c)) {
            t.type = Token::Type::word;
            while (i < lowered.size() && isLetter(lowered[i])) {
                ++i;
            }
        } else {
            ++i;
            // A character of UTF-8 is one sign.
            while (i < lowered.size() &&
                   (static_cast<unsigned char>(lowered[i]) & 0xC0u) == 0x80u) {
                ++i;
            }
        }
        t.end = i;
        t.text = lowered.substr(t.begin, i - t.begin);
        tokens.push_back(t);
    }
}

// A date matched on tokens [first, last).
struct Match {
    std::size_t first = 0;
    std::size_t last = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    // When this is set, `month` and `day` mean nothing and readMatch works from `a` and `b`, the
    // first and second number as written.
    bool twoWays = false;  // day and month may be either way round (a and b below)
    int a = 0;
    int b = 0;
};

class Matcher {
  public:
    Matcher(const std::vector<Token>& tokens, bool labelled) : t_(tokens), labelled_(labelled) {}

    // Tries the forms that start exactly at token `i`; the first that fits wins. `m` is reset
    // here, so a caller can reuse one Match for many positions. Its contents count only when the
    // result is true: dotted, for one, may fill in day and month before it fails. The numbers are
    // not checked here, that is left to readMatch.
    bool at(std::size_t i, Match& m) const {
        m = Match{};
        m.first = i;
        return iso(i, m) || vcardWithoutYear(i, m) || basic(i, m) || dotted(i, m) ||
               twoWays(i, m) || dayMonth(i, m) || monthDay(i, m);
    }

  private:
    bool number(std::size_t i, std::size_t minDigits, std::size_t maxDigits) const {
        return i < t_.size() && t_[i].type == Token::Type::number &&
               t_[i].text.size() >= minDigits && t_[i].text.size() <= maxDigits;
    }
    // The sign `c` right after the token before it (no blank between).
    bool sign(std::size_t i, char c) const {
        return i < t_.size() && t_[i].type == Token::Type::sign && t_[i].text.size() == 1 &&
               t_[i].text[0] == c && !t_[i].blankBefore;
    }
    // Used on the numbers inside a form, so that "1980- 03-05" with a blank in it does not match.
    bool tight(std::size_t i) const { return i < t_.size() && !t_[i].blankBefore; }
    bool word(std::size_t i) const { return i < t_.size() && t_[i].type == Token::Type::word; }
    int value(std::size_t i) const { return t_[i].value; }

    // 1980-03-05, 1980/03/05, 1980.03.05
    bool iso(std::size_t i, Match& m) const {
        // Both separators must be the same character, hence one pass for each: "1980-03/05" is no
        // date.
        for (const char c : {'-', '/', '.'}) {
            if (number(i, 4, 4) && sign(i + 1, c) && number(i + 2, 1, 2) && tight(i + 2) &&
                sign(i + 3, c) && number(i + 4, 1, 2) && tight(i + 4)) {
                m.year = value(i);
                m.month = value(i + 2);
                m.day = value(i + 4);
                m.last = i + 5;
                return true;
            }
        }
        return false;
    }
    // --0305 or --03-05: a vCard's date without a year.
    bool vcardWithoutYear(std::size_t i, Match& m) const {
        // The first dash is compared directly and not through sign(), since a blank may stand
        // before it, as in "Birthday: --0305". The second must touch the first.
        if (!(i < t_.size() && t_[i].text == "-" && sign(i + 1, '-'))) {
            return false;
        }
        if (number(i + 2, 4, 4) && tight(i + 2)) {
            // "0305" has the value 305: 305 / 100 gives month 3 and 305 % 100 gives day 5.
            m.month = value(i + 2) / 100;
            m.day = value(i + 2) % 100;
            m.last = i + 3;
            return true;
        }
        if (number(i + 2, 1, 2) && tight(i + 2) && sign(i + 3, '-') && number(i + 4, 1, 2) &&
            tight(i + 4)) {
            m.month = value(i + 2);
            m.day = value(i + 4);
            m.last = i + 5;
            return true;
        }
        return false;
    }
    // 19800305, only where the line names the date.
    bool basic(std::size_t i, Match& m) const {
        if (labelled_ && number(i, 8, 8)) {
            // 19800305 / 10000 is 1980; 19800305 / 100 is 198003, whose last two digits give month
            // 3; the remainder by 100 is day 5.
            m.year = value(i) / 10000;
            m.month = value(i) / 100 % 100;
            m.day = value(i) % 100;
            m.last = i + 1;
            return true;
        }
        return false;
    }
    // 05.03.1980, and 05.03. where the line names the date.
    bool dotted(std::size_t i, Match& m) const {
        if (!(number(i, 1, 2) && sign(i + 1, '.') && number(i + 2, 1, 2) && tight(i + 2))) {
            return false;
        }
        m.day = value(i);
        m.month = value(i + 2);
        if (sign(i + 3, '.') && number(i + 4, 4, 4) && tight(i + 4)) {
            m.year = value(i + 4);
            m.last = i + 5;
            return true;
        }
        // Without a year the second dot is required, and no number may follow it. So "05.03.80" is
        // not taken for 5 March with the "80" dropped.
        if (labelled_ && sign(i + 3, '.') && !number(i + 4, 1, 9)) {
            m.last = i + 4;
            return true;
        }
        return false;
    }
    // 03/05/1980 or 03-05-1980: the day and the month either way round.
    bool twoWays(std::size_t i, Match& m) const {
        for (const char c : {'/', '-'}) {
            if (number(i, 1, 2) && sign(i + 1, c) && number(i + 2, 1, 2) && tight(i + 2) &&
                sign(i + 3, c) && number(i + 4, 4, 4) && tight(i + 4)) {
                m.twoWays = true;
                m.a = value(i);
                m.b = value(i + 2);
                m.year = value(i + 4);
                m.last = i + 5;
                return true;
            }
        }
        return false;
    }
    // A year after a month and day: ", 1980" or " 1980".
    void optionalYear(std::size_t i, Match& m) const {
        // After a comma only a four-digit number is a year. Otherwise the comma stays outside the
        // match and the date has no year. Callers set `m.last` beforehand, because it is moved
        // here only when a year is found.
        if (i < t_.size() && t_[i].type == Token::Type::sign && t_[i].text == ",") {
            if (number(i + 1, 4, 4)) {
                m.year = value(i + 1);
                m.last = i + 2;
            }
            return;
        }
        if (number(i, 4, 4)) {
            m.year = value(i);
            m.last = i + 1;
        }
    }
    // 5 March 1980, 5. March, 5th of March, 05 Mar 1980
    bool dayMonth(std::size_t i, Match& m) const {
        if (!number(i, 1, 2)) {
            return false;
        }
        std::size_t j = i + 1;
        // Either a dot or an ordinal ending may follow the day, and both must touch it: "5." and
        // "5th", but not "5 th".
        if (sign(j, '.') || (word(j) && isOrdinal(t_[j].text) && tight(j))) {
            ++j;
        }
        if (word(j) && t_[j].text == "of") {
            ++j;
        }
        if (!word(j) || monthOf(t_[j].text) == 0) {
            return false;
        }
        m.day = value(i);
        m.month = monthOf(t_[j].text);
        ++j;
        // The dot of a shortened month ("5 Mar. 1980") has to be stepped over, or the year behind
        // it would not be seen.
        if (sign(j, '.')) {
            ++j;
        }
        m.last = j;
        optionalYear(j, m);
        return true;
    }
    // March 5, March 5th 1980, Mar. 5, 1980
    bool monthDay(std::size_t i, Match& m) const {
        if (!word(i) || monthOf(t_[i].text) == 0) {
            return false;
        }
        std::size_t j = i + 1;
        if (sign(j, '.')) {
            ++j;
        }
        // At most two digits, so "March 1980" is not read as a day in March.
        if (!number(j, 1, 2)) {
            return false;
        }
        m.month = monthOf(t_[i].text);
        m.day = value(j);
        ++j;
        if (word(j) && isOrdinal(t_[j].text) && tight(j)) {
            ++j;
        }
        m.last = j;
        optionalYear(j, m);
        return true;
    }

    // Held by reference: the token vector must outlive the matcher, and the positions in a Match
    // are indexes into it.
    const std::vector<Token>& t_;
    bool labelled_;
};

// The month is checked before daysInMonth is called, so that function gets only 1 to 12. Year 0,
// the unknown year, skips the range check.
bool valid(int year, int month, int day, int latestYear) {
    return month >= 1 && month <= 12 && day >= 1 && day <= store::daysInMonth(year, month) &&
           (year == 0 || (year >= 1800 && year <= latestYear));
}

// Whether the tokens outside the match say nothing: signs only (a line that holds the date
// alone, "5 March 1980." or "- 1980-03-05 -").
bool alone(const std::vector<Token>& tokens, const Match& m) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if ((i < m.first || i >= m.last) && tokens[i].type != Token::Type::sign) {
            return false;
        }
    }
    return true;
}

// Supplies the wording for the notes of readMatch, which returns before this call when the year
// comes first.
const char* firstWords(DateOrder::First first) {
    switch (first) {
        case DateOrder::First::day:
            return "the day first";
        case DateOrder::First::month:
            return "the month first";
        case DateOrder::First::year:
            return "the year first";
    }
    return "";
}

std::size_t firstDigit(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (isDigit(line[i])) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Whether a line may hold a date and nothing else: short, and its only words a month's name, an
// ordinal's ending or "of".
bool mayBeADateAlone(std::string_view line) {
    // A cheap test on the raw line before any tokens are made. It may let through lines that hold
    // no date; alone() decides once a match is known.
    if (line.size() > 40) {
        return false;
    }
    char word[12];
    std::size_t length = 0;
    // Runs one step past the end so that a word ending the line is checked as well.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && isLetter(line[i])) {
            // Twelve letters are more than any accepted word has ("september" has nine), so a
            // longer word settles the matter and the buffer cannot overflow.
            if (length == sizeof word) {
                return false;
            }
            word[length++] = lower(line[i]);
            continue;
        }
        if (length > 0) {
            const std::string_view w(word, length);
            if (monthOf(w) == 0 && !isOrdinal(w) && w != "of") {
                return false;
            }
            length = 0;
        }
    }
    return true;
}

}  // namespace

// `month` must be 1 to 12, as it is used as an index without a check. readMatch calls this only
// with readings that passed valid().
std::string dateWords(int year, int month, int day) {
    std::string name(monthNames[static_cast<std::size_t>(month - 1)]);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    std::string words = std::to_string(day) + " " + name;
    if (year != 0) {
        words += " " + std::to_string(year);
    }
    return words;
}

DateOrder dateOrderOf(const std::string& format) {
    DateOrder order;
    order.format = format;
    std::size_t day = std::string::npos;
    std::size_t month = std::string::npos;
    std::size_t year = std::string::npos;
    // Notes where the first day, month and year conversions stand. The loop stops one short of the
    // end because a '%' needs a character after it.
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        std::size_t at = i + 1;
        while (at < format.size() && std::strchr("EO0_-^#", format[at]) != nullptr) {
            ++at;  // modifiers and flags
        }
        if (at >= format.size()) {
            break;
        }
        const char c = format[at];
        if ((c == 'd' || c == 'e') && day == std::string::npos) {
            day = i;
        } else if ((c == 'm' || c == 'b' || c == 'B' || c == 'h') && month == std::string::npos) {
            month = i;
        } else if ((c == 'y' || c == 'Y' || c == 'C') && year == std::string::npos) {
            year = i;
        } else if (c == 'D') {
            order.first = DateOrder::First::month;  // %m/%d/%y
            return order;
        } else if (c == 'F') {
            order.first = DateOrder::First::year;
            return order;
        }
        // Continues after the conversion character, so the second '%' of "%%" does not start a new
        // conversion.
        i = at;
    }
    // A part that is missing sits at npos, the largest value, and so counts as coming last.
    // "%d.%m.%Y" has the day at 0 and the month at 3: day first. "%m/%d/%y" has the month at 0 and
    // falls through to the last branch, as does a format that lacks the day or the month and does
    // not start with the year.
    if (year != std::string::npos && year < day && year < month) {
        order.first = DateOrder::First::year;
    } else if (day != std::string::npos && month != std::string::npos && day < month) {
        order.first = DateOrder::First::day;
    } else {
        order.first = DateOrder::First::month;
    }
    return order;
}

DateOrder localeDateOrder() {
    // The empty name takes the setting from the environment. A separate locale object is used, so
    // the program's own global locale stays as it is.
    const locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return dateOrderOf("%m/%d/%y");  // the C locale's
    }
    // The string from nl_langinfo_l belongs to `locale`. It is copied into the order here, so
    // freelocale must come after this line.
    DateOrder order = dateOrderOf(::nl_langinfo_l(D_FMT, locale));
    ::freelocale(locale);
    return order;
}

namespace {

// How a match reads: as no date, as one, or as two between which no order chose (then
// `date` holds a note that says so, and no month or day).
enum class Reading { none, date, undecided };

// The date that `m` reads as, in `order`; without an order (a value's), a form that reads two
// ways is undecided unless one reading alone is a date.
Reading readMatch(const Match& m, const DateOrder* order, int latestYear, FoundDate& date) {
    // `date.written` must be filled in beforehand when an order is given, since the notes begin
    // with it. The month and day are set only when the result is Reading::date.
    if (!m.twoWays) {
        if (!valid(m.year, m.month, m.day, latestYear)) {
            return Reading::none;
        }
        date.year = m.year;
        date.month = m.month;
        date.day = m.day;
        return Reading::date;
    }
    // For "03/05/1980" a is 3 and b is 5, so day first means 3 May and month first means March 5;
    // both exist. For "25/12/1980" only day first does, as there is no month 25.
    const bool dayFirstValid = valid(m.year, m.b, m.a, latestYear);
    const bool monthFirstValid = valid(m.year, m.a, m.b, latestYear);
    if (!dayFirstValid && !monthFirstValid) {
        return Reading::none;
    }
    // Equal numbers such as 05/05 give the same date both ways, so they need neither an order nor
    // a note.
    if (dayFirstValid && monthFirstValid && m.a != m.b) {
        if (order == nullptr) {
            return Reading::undecided;
        }
        if (order->first == DateOrder::First::year) {
            date.note = date.written + " may be " + dateWords(m.year, m.b, m.a) + " or " +
                        dateWords(m.year, m.a, m.b) +
                        "; it was left out, as the locale writes dates with the year first (" +
                        order->format + ")";
            return Reading::undecided;
        }
        const bool dayFirst = order->first == DateOrder::First::day;
        date.month = dayFirst ? m.b : m.a;
        date.day = dayFirst ? m.a : m.b;
        date.note = date.written + " was read as " + dateWords(m.year, date.month, date.day) +
                    ": the locale writes dates with " + firstWords(order->first) + " (" +
                    order->format + ")";
    } else {
        // Reached when one reading alone is valid or both are the same. With 25/12, month first
        // fails, so the month is b, 12, and the day is a, 25.
        date.month = monthFirstValid ? m.a : m.b;
        date.day = monthFirstValid ? m.b : m.a;
    }
    date.year = m.year;
    return Reading::date;
}

// A time of day at token `i`, right after a date: "T14", "T1430" or "t22:27:10Z" glued to it,
// or "14:30" after a blank.
bool timeAt(const std::vector<Token>& t, std::size_t i) {
    // Includes the bounds check, so timeAt may be asked about a position past the last token, as
    // when the date ends the value.
    const auto is = [&t](std::size_t k, Token::Type type) {
        return k < t.size() && t[k].type == type;
    };
    // The tokens are in lower case, so "t" covers "T" too. In "t1430" the letter and the digits
    // are separate tokens, and both must be glued on.
    if (is(i, Token::Type::word) && t[i].text == "t" && !t[i].blankBefore &&
        is(i + 1, Token::Type::number) && !t[i + 1].blankBefore) {
        return true;
    }
    // Requires a blank, one or two digits, a colon and exactly two digits without blanks between
    // them. "2009-08-08 14" alone has no time.
    return is(i, Token::Type::number) && t[i].blankBefore && t[i].text.size() <= 2 &&
           is(i + 1, Token::Type::sign) && t[i + 1].text == ":" && !t[i + 1].blankBefore &&
           is(i + 2, Token::Type::number) && !t[i + 2].blankBefore && t[i + 2].text.size() == 2;
}

// The date that a value starts with, matched as on a line that names a date.
bool matchValue(std::string_view value, std::string& lowered, std::vector<Token>& tokens,
                Match& m) {
    // The caller supplies `lowered` because the tokens still point into it after the return; it
    // must not change while they are in use.
    lowered.assign(value);
    for (char& c : lowered) {
        c = lower(c);
    }
    tokenize(lowered, tokens);
    // Only position 0 is tried, so nothing but blanks may stand before the date. Passing true also
    // admits "19800305" and "05.03.", since the value itself is known to be meant as one.
    return !tokens.empty() && Matcher(tokens, true).at(0, m);
}

}  // namespace

std::vector<FoundDate> findDates(std::string_view text, const DateOrder& order, int latestYear) {
    std::vector<FoundDate> found;
    std::string lowered;
    std::vector<Token> tokens;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        // Steps past the newline as well, or clears the rest when there is none, so the loop
        // always moves on.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        // Most lines hold no date: they are passed over before anything is made of them.
        const std::size_t digit = firstDigit(line);
        // Every form contains a digit, so a line without one can be skipped.
        if (digit == std::string_view::npos) {
            continue;
        }
        // Only the words before the first digit can label the line. "5 March 1980, wedding" gets
        // no label, and its extra word then rules it out as a date standing alone.
        lowered.assign(line.substr(0, digit));
        for (char& c : lowered) {
            c = lower(c);
        }
        const Label label = labelOf(lowered);
        if (label == Label::none && !mayBeADateAlone(line)) {
            continue;
        }
        // Changing case keeps the length in bytes, so token positions in `lowered` fit `line` too.
        // That is what lets `written` below be cut from the original spelling.
        lowered.assign(line);
        for (char& c : lowered) {
            c = lower(c);
        }
        tokenize(lowered, tokens);
        const Matcher matcher(tokens, label != Label::none);
        Match m;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (!matcher.at(i, m)) {
                continue;
            }
            // Without a label, other words or numbers beside the match mean that the line is not
            // just a date, and it is given up.
            if (label == Label::none && !alone(tokens, m)) {
                break;
            }
            FoundDate date;
            date.kind = label == Label::anniversary ? FoundDate::Kind::anniversary
                                                    : FoundDate::Kind::birthday;
            date.written.assign(
                line.substr(tokens[m.first].begin, tokens[m.last - 1].end - tokens[m.first].begin));
            // Numbers that make no date let the search go on from the next token. An undecided
            // reading is still added: it carries the note, while year, month and day stay 0, so
            // callers must check the month before using the date.
            if (readMatch(m, &order, latestYear, date) == Reading::none) {
                continue;
            }
            found.push_back(std::move(date));
            break;
        }
    }
    return found;
}

bool holdsDate(std::string_view line) {
    // The default order puts the month first, so a form that reads two ways is settled and never
    // left undecided.
    return !findDates(line, DateOrder{}, kAnyYear).empty();
}

bool readDate(std::string_view value, std::string& out) {
    std::string lowered;
    std::vector<Token> tokens;
    Match m;
    if (!matchValue(value, lowered, tokens, m)) {
        return false;
    }
    // Nothing after the date but signs ("March 2, 1984.") or a time of day.
    if (!timeAt(tokens, m.last)) {
        for (std::size_t i = m.last; i < tokens.size(); ++i) {
            if (tokens[i].type != Token::Type::sign) {
                return false;
            }
        }
    }
    FoundDate date;
    // No order is passed: "03/05/1980" is undecided and refused, while "25/12/1980" becomes
    // 1980-12-25. `out` is written only after this last test.
    if (readMatch(m, nullptr, kAnyYear, date) != Reading::date) {
        return false;
    }
    out = isoDate(date.year, date.month, date.day);
    return true;
}

bool startsWithDateAndTime(std::string_view value) {
    std::string lowered;
    std::vector<Token> tokens;
    Match m;
    // The cut to 64 bytes bounds the work on a long value, since the tokenizer goes through all it
    // is given.
    if (!matchValue(value.substr(0, 64), lowered, tokens, m) || !timeAt(tokens, m.last)) {
        return false;
    }
    // Either way round: only whether it is a date at all matters here.
    const DateOrder anyOrder;
    FoundDate date;
    return readMatch(m, &anyOrder, kAnyYear, date) != Reading::none;
}

// Does no checking of its own; month and day are expected to have passed valid(). They are padded
// to two digits, so 1980, 3, 5 gives "1980-03-05", which fits the buffer with room to spare.
std::string isoDate(int year, int month, int day) {
    char text[16];
    if (year != 0) {
        (void)std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    } else {
        (void)std::snprintf(text, sizeof text, "--%02d-%02d", month, day);
    }
    return text;
}

}  // namespace text
