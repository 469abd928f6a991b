// Properties of the contact import and export that the fuzzers check, kept apart from
// libFuzzer so that the regular tests replay the committed inputs through the same checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_checks {

// Turns one fuzz input into a contact file. vCard: the input, behind "BEGIN:VCARD" when it
// does not start with one. CSV: the first byte picks a header row put before the rest (0 mod
// 4 a Google one, 1 mod 4 Quorvelin's own, otherwise none: the rest's first line is read as
// the header).
std::string vcardFromInput(const std::uint8_t* data, std::size_t size);
std::string csvFromInput(const std::uint8_t* data, std::size_t size);
// LDIF: the input, behind a first "dn:" line when it starts with neither "dn:" nor "version:".
std::string ldifFromInput(const std::uint8_t* data, std::size_t size);

// Reads `file`, checks that every friend text is non-empty, without '|' and NUL, that a UID
// comes only from a card and has no blanks around it, that nothing is handed out when the file
// is refused, and that exporting the friends (as vCard and as CSV) and reading the export again
// gives the same texts. Empty when all holds, else what went wrong.
std::string checkContactImport(const std::string& file);

}  // namespace fuzz_checks
