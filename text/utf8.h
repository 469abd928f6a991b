// The UTF-8 of a friend's text: the one check that bytes are UTF-8 (for the import, the export,
// the book's check and query), bytes that are not read as Windows-1252, and the one rule of the
// data file that a text must keep: no '|', which closes a friend.
#pragma once

#include <string>
#include <string_view>

namespace text {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF. The one UTF-8 check of the import, the export and the book's check.
bool isUtf8(std::string_view bytes);

// Appends `bytes` to `out` as UTF-8: well-formed UTF-8 sequences are kept as they are, every
// other byte is read as Windows-1252. Returns false when some byte had to be read that way.
bool appendAsUtf8(std::string_view bytes, std::string& out);

// Writes each '|' of `text`, which would close the friend in the data file, as U+00A6 (the
// broken bar); returns whether there was one.
bool replacePipes(std::string& text);

}  // namespace text
