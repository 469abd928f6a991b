/*
 * Picks the first line with content, the e-mail addresses and the phone numbers out of a friend
 * text. Both finders scan from left to right, grow a candidate around an '@' or from the start of
 * a number, and test it before adding it. The line a candidate stands on is judged first, as a
 * messaging line or a dated one, and its end is remembered so that the verdict serves the whole
 * line. The views found point into the caller's text, which must outlive them; the overloads that
 * return strings copy them.
 */
#include "interchange/text_fields.h"

#include <algorithm>

#include "interchange/encoding.h"
#include "text/dates.h"

namespace interchange {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetterOrDigit(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// ASCII only: a blank, a quote or a byte of a UTF-8 sequence ends the part before the '@'.
bool isLocalChar(char c) {
    return isLetterOrDigit(c) ||
           std::string_view("!#$%&'*+/=?^_`{}~.-").find(c) != std::string_view::npos;
}
bool isDomainChar(char c) {
    return isLetterOrDigit(c) || c == '.' || c == '-';
}
// No line break or tab is among these, so a run of digits cannot go on into the next line.
bool isPhoneSeparator(char c) {
    return c == ' ' || c == '-' || c == '.' || c == '/' || c == '(' || c == ')';
}

// A messaging address as import writes it ("IM (Jabber): ann@jabber.example", "IM: ..."): what
// the line holds looks like an e-mail address but is none.
bool isMessagingLine(std::string_view line) {
    line = detail::trimmed(line);
    if (line.size() < 3 || !detail::equalsIgnoringCase(line.substr(0, 2), "IM")) {
        return false;
    }
    std::size_t at = 2;
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    if (at < line.size() && line[at] == '(') {
        at = line.find(')', at);
        if (at == std::string_view::npos) {
            return false;
        }
        ++at;
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
    }
    return at < line.size() && line[at] == ':';
}

std::vector<std::string> copied(const std::vector<std::string_view>& views) {
    return std::vector<std::string>(views.begin(), views.end());
}

// Three groups of digits with one of four digits and two of at most two: a date, not a
// number to call.
bool looksLikeDate(std::string_view run) {
    std::size_t groups = 0;
    std::size_t fours = 0;
    std::size_t small = 0;
    std::size_t length = 0;
    const auto endGroup = [&] {
        if (length > 0) {
            ++groups;
            fours += length == 4 ? 1 : 0;
            small += length <= 2 ? 1 : 0;
            length = 0;
        }
    };
    for (const char c : run) {
        if (isDigit(c)) {
            ++length;
        } else {
            endGroup();
        }
    }
    // The last group has no separator after it to close it. "2009-08-08" counts three groups, one
    // of four digits and two small; "555-12-3456" has only one small group and is no date.
    endGroup();
    return groups == 3 && fours == 1 && small == 2;
}

}  // namespace

std::string_view firstLineOf(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = detail::trimmed(text.substr(start, end - start));
        if (!line.empty()) {
            return line;
        }
        // May step one past the size when the last line has no line break; the loop condition ends
        // the search before substr sees that position.
        start = end + 1;
    }
    return {};
}

std::string firstLine(std::string_view text) {
    return std::string(firstLineOf(text));
}

std::vector<std::string> findEmailAddresses(std::string_view text) {
    std::vector<std::string_view> found;
    findEmailAddresses(text, found);
    return copied(found);
}

std::vector<std::string> findPhoneNumbers(std::string_view text) {
    std::vector<std::string_view> found;
    findPhoneNumbers(text, found);
    return copied(found);
}

void findEmailAddresses(std::string_view text, std::vector<std::string_view>& found) {
    AddedOnce<std::string_view> once(found);
    std::size_t at = text.find('@');
    std::size_t lineEnd = 0;  // the end of the line of the '@' before; each line looked at once
    bool lineKnown = false;
    while (at != std::string_view::npos) {
        // lineEnd is the place of the line break, so an '@' beyond it is on a later line. The flag
        // is needed because an '@' at position 0 is not greater than the initial 0.
        if (!lineKnown || at > lineEnd) {
            const std::size_t newline = text.rfind('\n', at);
            const std::size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
            // find gives npos on the last line, the largest value of its type, and min turns that
            // into the size of the text.
            lineEnd = std::min(text.find('\n', at), text.size());
            lineKnown = true;
            if (isMessagingLine(text.substr(lineStart, lineEnd - lineStart))) {
                // Goes to the next '@' after this line, so that no part of a messaging address is
                // offered as e-mail.
                at = text.find('@', lineEnd);
                continue;
            }
        }
        std::size_t begin = at;
        while (begin > 0 && isLocalChar(text[begin - 1])) {
            --begin;
        }
        while (begin < at && text[begin] == '.') {
            ++begin;
        }
        std::size_t end = at + 1;
        while (end < text.size() && isDomainChar(text[end])) {
            ++end;
        }
        while (end > at + 1 && (text[end - 1] == '.' || text[end - 1] == '-')) {
            --end;
        }
        const std::string_view domain = text.substr(at + 1, end - at - 1);
        const std::size_t dot = domain.rfind('.');
        // The order matters: an empty domain has no dot, which ends the test before front() is
        // called on it. The dot may not come first, and at least two characters must follow the
        // last one.
        bool ok = begin < at && dot != std::string_view::npos && dot > 0 &&
                  domain.size() - dot - 1 >= 2 && domain.find("..") == std::string_view::npos &&
                  domain.front() != '-';
        if (ok) {
            for (const char c : domain.substr(dot + 1)) {
                ok = ok && !isDigit(c) && c != '-';
            }
        }
        if (ok) {
            once.add(text.substr(begin, end - begin));
        }
        at = text.find('@', at + 1);
    }
}

void findPhoneNumbers(std::string_view text, std::vector<std::string_view>& found) {
    AddedOnce<std::string_view> once(found);
    // The line of the number looked at, and whether it holds a birthday or an anniversary: a
    // date is never a number to call. Each line is looked at once.
    std::size_t lineEnd = 0;
    bool lineKnown = false;
    bool datedLine = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const bool starts = isDigit(c) ||
                            (c == '+' && i + 1 < text.size() && isDigit(text[i + 1])) ||
                            (c == '(' && i + 1 < text.size() && isDigit(text[i + 1]));
        const char before = i > 0 ? text[i - 1] : ' ';
        // A number may not begin inside a word, an address or a longer number, so the digits of
        // "x1234567" are passed over one by one.
        if (!starts || isLetterOrDigit(before) || before == '@' || before == '_' || before == '.' ||
            before == '+' || before == '-' || before == '/') {
            ++i;
            continue;
        }
        // As with the '@' above, the flag covers position 0, and a start beyond lineEnd means a
        // new line to judge.
        if (!lineKnown || i > lineEnd) {
            const std::size_t newline = text.rfind('\n', i);
            const std::size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
            lineEnd = std::min(text.find('\n', i), text.size());
            lineKnown = true;
            datedLine = text::holdsDate(text.substr(lineStart, lineEnd - lineStart));
        }
        if (datedLine) {
            // Lands on the line break, which starts no number, so the scan moves on and judges the
            // next line afresh.
            i = lineEnd;
            continue;
        }
        // The run: digits with at most two separators in a row, ending at a digit.
        std::size_t end = i + 1;
        std::size_t lastDigit = isDigit(c) ? i : std::string_view::npos;
        std::size_t digits = isDigit(c) ? 1 : 0;
        std::size_t separators = 0;
        // Two separators in a row are needed for forms such as "+49 (30) 1234567", where a blank
        // and a parenthesis meet; a third ends the run. The count starts again at each digit.
        while (end < text.size()) {
            const char d = text[end];
            if (isDigit(d)) {
                ++digits;
                lastDigit = end;
                separators = 0;
            } else if (isPhoneSeparator(d) && separators < 2) {
                ++separators;
            } else {
                break;
            }
            ++end;
        }
        if (lastDigit == std::string_view::npos) {
            ++i;
            continue;
        }
        // Leaves out separators read after the last digit, such as the blank or full stop before
        // the next word.
        std::size_t stop = lastDigit + 1;
        // A closing parenthesis right after the last digit belongs to it when one was opened.
        const std::string_view run = text.substr(i, stop - i);
        const char after = stop < text.size() ? text[stop] : ' ';
        // A dot counts as glued only when a letter or digit follows, so "1234567." at the end of a
        // sentence passes and "1234567.example" does not.
        const bool glued =
            isLetterOrDigit(after) || after == '@' || after == '_' ||
            (after == '.' && stop + 1 < text.size() && isLetterOrDigit(text[stop + 1]));
        // "2009-08-08 14:30": a date and the hour of a time, which its ':' goes on.
        const bool moment =
            after == ':' && text::startsWithDateAndTime(text.substr(i, lineEnd - i));
        // Fifteen digits is the most an international number has (E.164). The parentheses inside
        // the run must be equal in number.
        if (digits >= 7 && digits <= 15 && !glued && !moment && !looksLikeDate(run) &&
            std::count(run.begin(), run.end(), '(') == std::count(run.begin(), run.end(), ')')) {
            once.add(run);
        }
        // Goes past the whole run, taken or refused, so that the tail of a refused one is not
        // tried as a number of its own.
        i = end > i ? end : i + 1;
    }
}

}  // namespace interchange
