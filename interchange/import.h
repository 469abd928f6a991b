// Reading contact files (vCard and CSV) into friends' texts.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <string>
#include <string_view>

namespace interchange {

// A card or row that could not be read: named by where it starts.
struct Problem {
    std::uint64_t line = 0;  // 1-based line in the input where the card or row starts
    std::string reason;      // short, for a person: "the card has no END:VCARD"
};

// What an import changed or left out, for its summary.
struct ImportCounts {
    std::uint64_t friends = 0;        // friend texts handed out
    std::uint64_t unreadable = 0;     // cards or rows skipped as unreadable
    std::uint64_t pipesReplaced = 0;  // '|' written as U+00A6 (in how many friends)
    // Left out on purpose, by kind: "PHOTO", "LOGO", "SOUND", "KEY" (binary), "VERSION",
    // "PRODID", "REV", "UID", ... (bookkeeping); the count of values left out of each.
    std::map<std::string, std::uint64_t> leftOut;
};

enum class Format { vcard, csv };

struct ReadResult {
    bool ok = false;    // false: not a contact file, or a read error, or stopped by onProblem
    std::string error;  // when !ok: for a person ("not a vCard or CSV file with a header row",
                        // "the file is empty", the stream's read error, ...)
    Format format = Format::vcard;
};

// Reads a contact file from `in` (vCard 2.1/3.0/4.0, or CSV with a header row, recognised from
// the content) and hands each friend's text to `onFriend` in input order. The text is never
// empty and holds no '|' and no NUL byte. Memory is bounded by the longest card or row, not by
// the input. A card or row that cannot be read goes to `onProblem`; when that returns false the
// read stops and the result is not ok ("--strict"). When the content is neither format (an
// empty input included), nothing at all is handed to onFriend and the result is not ok.
// Quorvelin's own export (either format) is recognised and gives back each friend's exact text.
ReadResult readContacts(std::istream& in,
                        const std::function<void(std::string_view friendText)>& onFriend,
                        const std::function<bool(const Problem&)>& onProblem, ImportCounts& counts);
}  // namespace interchange
