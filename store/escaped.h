// Names and UIDs written as one field of a line in the files beside the book: every byte up to
// the blank, '%' and DEL written as %XX (two lower-case hexadecimal digits), every other byte as
// it is, so that a field holds no blank and no line feed whatever it names.
#pragma once

#include <string>
#include <string_view>

namespace store {

void appendEscaped(std::string& out, std::string_view field);

// One byte as two lower-case hexadecimal digits, as the files beside the book write them.
void appendHexByte(std::string& out, unsigned char byte);

// The value of one lower-case hexadecimal digit; -1 for any other character.
int lowerHexValue(char c);

// The field's bytes; false when it is not one as appendEscaped() writes them (or is empty).
bool unescapeField(std::string_view escaped, std::string& field);

}  // namespace store
