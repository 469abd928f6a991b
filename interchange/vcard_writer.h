// Friends out as vCard 3.0 cards.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "interchange/export.h"
#include "text/fields.h"

namespace interchange::detail {

// One card for each friend: UTF-8, CRLF, content lines folded at 75 octets (never inside a
// UTF-8 character). What a phone shows comes from the text read as fields (text/fields.h):
// FN is the first non-blank line, N the name in its places (from the "Name:" line the import
// writes below a full name, else from the first line), NICKNAME, ORG (with a department),
// TITLE, EMAIL and TEL with their types (every address and number found in the text, each
// once), ADR for each address block (a line it cannot place stays in the street), URL, and
// BDAY (the first birthday, read as birthdays reads it: a date that reads two ways in `order`,
// a year after `latestYear` none). NOTE holds the whole text; a text that NOTE cannot carry byte
// for byte (a CR or another control byte) also goes into X-QUORVELIN-TEXT, with \r and \xHH for
// those bytes. The PRODID names Quorvelin, so that the import takes the text back from those and
// passes over the rest. UID and REV come from the stamp.
class VcardWriter : public FormatWriter {
  public:
    VcardWriter(const text::DateOrder& order, int latestYear);
    void appendFriend(std::string_view text, const CardStamp& stamp, std::string& out) override;

  private:
    // "<name>[;TYPE=<types>]:" then each value escaped, ';' between them, as a folded line.
    void appendProperty(std::string& out, std::string_view name, std::string_view types,
                        std::initializer_list<std::string_view> values);
    // "<name>:YYYY-MM-DD" of a date as FriendFields gives it; nothing when it is empty.
    static void appendDate(std::string& out, std::string_view name, std::string_view date);

    const std::string productId_ = productId();
    std::string types_;  // the TYPE parameter's value
    text::FriendFields fields_;
};

}  // namespace interchange::detail
