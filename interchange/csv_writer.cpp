/*
 * Turns each friend's text into one CSV row, appended to the caller's string. appendStart writes
 * the column names; appendFriend has the text searched for addresses and numbers, then builds the
 * four cells, which all pass through appendCell for quoting. The member vectors and joined_ are
 * scratch space for these steps, so one writer builds one row at a time.
 */
#include "interchange/csv_writer.h"

#include <cstring>

#include "text/email.h"
#include "text/lines.h"
#include "text/phones.h"

namespace interchange::detail {

namespace {

// Ends in a comma because appendStart adds kTextColumn as the fourth name.
constexpr std::string_view kHeader = "Name,E-mail Address,Phone,";

bool needsQuotes(std::string_view cell) {
    if (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t' || cell.back() == ' ' ||
                          cell.back() == '\t')) {
        return true;
    }
    for (const char c : cell) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

void appendCell(std::string& out, std::string_view cell) {
    if (!needsQuotes(cell)) {
        out.append(cell);
        return;
    }
    out += '"';
    // Each quote doubled: the runs between quotes go at once.
    for (;;) {
        const void* quote = std::memchr(cell.data(), '"', cell.size());
        if (quote == nullptr) {
            out.append(cell);
            break;
        }
        // For a"b, upTo is 1: a and the quote go out, a second quote follows, and b is left for
        // the next round.
        const auto upTo = static_cast<std::size_t>(static_cast<const char*>(quote) - cell.data());
        out.append(cell.substr(0, upTo + 1));
        out += '"';
        cell.remove_prefix(upTo + 1);
    }
    out += '"';
}

void appendJoined(std::string& out, const std::vector<std::string_view>& items,
                  std::string& joined) {
    joined.clear();
    for (const std::string_view item : items) {
        joined += joined.empty() ? "" : " ::: ";
        joined.append(item);
    }
    // Quoted after joining, so a comma in one item puts the whole cell in quotes.
    appendCell(out, joined);
}

}  // namespace

void CsvWriter::appendStart(std::string& out) {
    out.append(kHeader);
    out.append(kTextColumn);
    out += "\r\n";
}

void CsvWriter::appendFriend(std::string_view text, const CardStamp& /*stamp*/, std::string& out) {
    text::findEmailAddresses(text, emails_);
    text::findPhoneNumbers(text, phones_);
    appendCell(out, text::firstLineOf(text));
    out += ',';
    appendJoined(out, emails_, joined_);
    out += ',';
    appendJoined(out, phones_, joined_);
    out += ',';
    appendCell(out, text);
    out += "\r\n";
}

}  // namespace interchange::detail
