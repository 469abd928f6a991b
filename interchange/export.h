// Writing friends as contact files that other programs read (vCard 3.0 and CSV).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "interchange/import.h"

namespace interchange {

struct ExportCounts {
    std::uint64_t friends = 0;
    std::uint64_t notUtf8 = 0;  // friends whose text was not valid UTF-8 (read as Windows-1252)
};

// Writes friends one by one as vCard 3.0 (UTF-8, CRLF, folded at 75 octets) or as CSV (header
// row first, RFC 4180, UTF-8). Streams: nothing is kept between friends.
//
// Each vCard holds FN (the first non-blank line), N made from it, EMAIL and TEL for every
// address and number found in the text, BDAY from a "Birthday:" line, and the whole text in
// NOTE. A text that NOTE cannot carry byte for byte (a CR or another control byte) also goes
// into X-QUORVELIN-TEXT. The PRODID names Quorvelin, so that the import takes the text back.
// The CSV columns are "Name", "E-mail Address", "Phone" and "Quorvelin Text" (the whole text).
class ContactWriter {
  public:
    ContactWriter(std::ostream& out, Format format);
    void add(std::string_view friendText);  // one record of the data file, as read
    void finish();                          // writes what a format needs at its end (CSV header
                                            // of an empty book, etc.)
    const ExportCounts& counts() const;

  private:
    std::ostream& out_;
    Format format_;
    ExportCounts counts_;
    bool headerWritten_ = false;
    std::string text_;  // the friend's text as UTF-8
    std::string card_;  // what one friend becomes, written at once
    std::string line_;  // one content line before folding
};

// The PRODID of Quorvelin's vCards, and the CSV header of the column with the whole text.
std::string productId();
inline constexpr std::string_view kTextColumn = "Quorvelin Text";
inline constexpr std::string_view kTextProperty = "X-QUORVELIN-TEXT";

}  // namespace interchange
