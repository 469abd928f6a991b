// Byte-level helpers shared by the readers and the writers: quoted-printable, base64, other
// character sets through iconv, and a friend's text made as the data file holds it. The UTF-8
// check and the ASCII helpers are text/utf8.h and text/characters.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/import.h"
#include "text/characters.h"
#include "text/utf8.h"

namespace interchange::detail {

// Appends the quoted-printable `bytes` decoded: "=XX" gives the byte, "=" at a line end joins
// the lines, an "=" not followed by two hex digits stays as it is.
void appendQuotedPrintable(std::string_view bytes, std::string& out);

// Appends the bytes that base64 `text` (RFC 4648, its padding optional) stands for. False when
// it holds anything else, or ends in a piece that stands for no byte.
bool appendBase64(std::string_view text, std::string& out);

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

// The value of a hex digit (0-9, A-F, a-f), -1 for any other byte; and the digits to write.
int hexValue(char c);
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The helpers of the friend's text (text/characters.h, text/utf8.h), as every reader here
// writes them.
using text::appendAsUtf8;
using text::appendLower;
using text::appendUpper;
using text::asciiLower;
using text::asciiUpper;
using text::containsIgnoringCase;
using text::equalsIgnoringCase;
using text::isUtf8;
using text::replacePipes;
using text::startsWithIgnoringCase;
using text::trimmed;

}  // namespace interchange::detail
