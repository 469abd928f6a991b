// Byte-level helpers shared by the readers and the writer: UTF-8 checks, Windows-1252,
// quoted-printable, other character sets through iconv, and the rules of a friend's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/import.h"

namespace interchange::detail {

bool isUtf8(std::string_view bytes);

// Appends `bytes` to `out` as UTF-8: well-formed UTF-8 sequences are kept as they are, every
// other byte is read as Windows-1252. Returns false when some byte had to be read that way.
bool appendAsUtf8(std::string_view bytes, std::string& out);

// Appends the quoted-printable `bytes` decoded: "=XX" gives the byte, "=" at a line end joins
// the lines, an "=" not followed by two hex digits stays as it is.
void appendQuotedPrintable(std::string_view bytes, std::string& out);

// Converts from named character sets to UTF-8 with iconv; the conversions opened are kept.
class Charsets {
  public:
    Charsets() = default;
    Charsets(const Charsets&) = delete;
    Charsets& operator=(const Charsets&) = delete;
    ~Charsets();
    // Appends `bytes` in `charset` converted to UTF-8. False (and nothing appended) when the
    // set is unknown or the bytes are not valid in it.
    bool appendConverted(std::string_view charset, std::string_view bytes, std::string& out);

  private:
    struct Open {
        std::string name;
        void* cd;     // iconv_t
        bool usable;  // false when iconv does not know the set
    };
    std::vector<Open> open_;
};

// Makes a friend's text of `text` as the data file can hold it: each '|' becomes U+00A6, NUL
// bytes are left out, bytes that are not UTF-8 are read as Windows-1252, each counted. Returns
// false when nothing is left.
bool finishFriendText(std::string& text, ImportCounts& counts);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
std::string_view trimmed(std::string_view text);  // blanks, tabs, CR and LF off both ends

}  // namespace interchange::detail
