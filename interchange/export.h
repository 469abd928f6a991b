// Writing friends as contact files (vCard or CSV).
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "interchange/import.h"

namespace interchange {

struct ExportCounts {
    std::uint64_t friends = 0;
    std::uint64_t notUtf8 = 0;  // friends whose text was not valid UTF-8 (read as Windows-1252)
};

// Writes friends one by one as vCard 3.0 (UTF-8, CRLF, folded at 75 octets) or as CSV (header
// row first, RFC 4180, UTF-8). Streams: nothing is kept between friends.
class ContactWriter {
  public:
    ContactWriter(std::ostream& out, Format format);
    void add(std::string_view friendText);  // one record of the data file, as read
    void finish();                          // writes what a format needs at its end (CSV header
                                            // of an empty book, etc.)
    const ExportCounts& counts() const;
};
}  // namespace interchange
