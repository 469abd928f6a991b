// Friends out as CSV.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interchange/export.h"

namespace interchange::detail {

// A header row, then one row for each friend (RFC 4180: CRLF, a cell quoted when it holds a
// comma, a quote, a line end, or blanks at either end): "Name" (the first non-blank line),
// "E-mail Address" and "Phone" (every address and number found in the text, " ::: " between
// them, as Google writes several values), and "Quorvelin Text", the whole text, which the
// import takes back. The stamp (UID, REV) has no column.
class CsvWriter : public FormatWriter {
  public:
    void appendStart(std::string& out) override;
    void appendFriend(std::string_view text, const CardStamp& stamp, std::string& out) override;

  private:
    std::vector<std::string_view> emails_;
    std::vector<std::string_view> phones_;
    std::string joined_;
};

}  // namespace interchange::detail
