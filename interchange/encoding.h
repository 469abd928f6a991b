// Byte-level helpers shared by the readers and the writers: UTF-8 checks, Windows-1252,
// quoted-printable, base64, other character sets through iconv, and the rules of a friend's text
// as the data file holds it. The ASCII helpers are text/characters.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/import.h"
#include "text/characters.h"

namespace interchange::detail {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF. The one UTF-8 check of the import, the export and the book's check.
bool isUtf8(std::string_view bytes);

// Appends `bytes` to `out` as UTF-8: well-formed UTF-8 sequences are kept as they are, every
// other byte is read as Windows-1252. Returns false when some byte had to be read that way.
bool appendAsUtf8(std::string_view bytes, std::string& out);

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

// Writes each '|' of `text`, which would close the friend in the data file, as U+00A6 (the
// broken bar); returns whether there was one.
bool replacePipes(std::string& text);

// Makes a friend's text of `text` as the data file can hold it: each '|' becomes U+00A6, NUL
// bytes are left out, bytes that are not UTF-8 are read as Windows-1252, each counted. Returns
// false when nothing is left.
bool finishFriendText(std::string& text, ImportCounts& counts);

// The value of a hex digit (0-9, A-F, a-f), -1 for any other byte; and the digits to write.
int hexValue(char c);
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The ASCII helpers of the friend's text, as every reader here writes them.
using text::appendLower;
using text::appendUpper;
using text::asciiLower;
using text::asciiUpper;
using text::containsIgnoringCase;
using text::equalsIgnoringCase;
using text::startsWithIgnoringCase;
using text::trimmed;

}  // namespace interchange::detail
