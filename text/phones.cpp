#include "text/phones.h"

#include <algorithm>

#include "text/dates.h"
#include "text/lines.h"
#include "text/words.h"

namespace text {

namespace {

bool isLetterOrDigit(char c) {
    return isDigit(c) || isAsciiLetter(c);
}
bool isPhoneSeparator(char c) {
    return c == ' ' || c == '-' || c == '.' || c == '/' || c == '(' || c == ')';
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
    endGroup();
    return groups == 3 && fours == 1 && small == 2;
}

}  // namespace

std::vector<std::string> findPhoneNumbers(std::string_view text) {
    std::vector<std::string_view> found;
    findPhoneNumbers(text, found);
    return std::vector<std::string>(found.begin(), found.end());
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
        if (!starts || isLetterOrDigit(before) || before == '@' || before == '_' || before == '.' ||
            before == '+' || before == '-' || before == '/') {
            ++i;
            continue;
        }
        if (!lineKnown || i > lineEnd) {
            const std::size_t newline = text.rfind('\n', i);
            const std::size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
            lineEnd = std::min(text.find('\n', i), text.size());
            lineKnown = true;
            datedLine = holdsDate(text.substr(lineStart, lineEnd - lineStart));
        }
        if (datedLine) {
            i = lineEnd;
            continue;
        }
        // The run: digits with at most two separators in a row, ending at a digit.
        std::size_t end = i + 1;
        std::size_t lastDigit = isDigit(c) ? i : std::string_view::npos;
        std::size_t digits = isDigit(c) ? 1 : 0;
        std::size_t separators = 0;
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
        std::size_t stop = lastDigit + 1;
        // A closing parenthesis right after the last digit belongs to it when one was opened.
        const std::string_view run = text.substr(i, stop - i);
        const char after = stop < text.size() ? text[stop] : ' ';
        const bool glued =
            isLetterOrDigit(after) || after == '@' || after == '_' ||
            (after == '.' && stop + 1 < text.size() && isLetterOrDigit(text[stop + 1]));
        // "2009-08-08 14:30": a date and the hour of a time, which its ':' goes on.
        const bool moment = after == ':' && startsWithDateAndTime(text.substr(i, lineEnd - i));
        if (digits >= 7 && digits <= 15 && !glued && !moment && !looksLikeDate(run) &&
            std::count(run.begin(), run.end(), '(') == std::count(run.begin(), run.end(), ')')) {
            once.add(run);
        }
        i = end > i ? end : i + 1;
    }
}

}  // namespace text
