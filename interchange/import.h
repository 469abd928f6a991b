// Reading contact files written by other programs (vCard, LDIF and CSV) into friend texts.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <string>
#include <string_view>

namespace interchange {

// A card, record or row that could not be read: named by where it starts, or by its line that
// could not be read.
struct Problem {
    std::uint64_t line = 0;  // 1-based line in the input of the card, record or row, or of the
                             // faulty line in it
    std::string reason;      // short, for a person: "the card has no END:VCARD"
};

// What an import changed or left out, for its summary.
struct ImportCounts {
    std::uint64_t friends = 0;        // friend texts handed out
    std::uint64_t unreadable = 0;     // cards, records or rows skipped as unreadable
    std::uint64_t pipesReplaced = 0;  // '|' written as U+00A6 (in how many friends)
    // Left out on purpose, by kind: "PHOTO", "LOGO", "SOUND", "KEY" (binary), "VERSION",
    // "PRODID", "REV", "UID", ... (bookkeeping); the count of values left out of each.
    std::map<std::string, std::uint64_t> leftOut;
    std::uint64_t nulsRemoved = 0;  // friends that had NUL bytes, which were left out
    std::uint64_t notUtf8 = 0;      // friends with text that was not UTF-8 (read as Windows-1252)
};

// The kind under which ImportCounts::leftOut counts the cards of kind group (a list of other
// cards, no person), which never become friends.
inline constexpr const char* kGroupCards = "group cards";

enum class Format { vcard, csv, ldif };  // export: vcard and csv

// The reason of a result that is no contact file.
inline constexpr const char* kNotAContactFile = "not a vCard, LDIF or CSV file with a header row";

struct ReadResult {
    bool ok = false;    // false: not a contact file, or a read error, or stopped by onProblem
    std::string error;  // when !ok: for a person (kNotAContactFile, "the file is empty", the
                        // stream's read error, ...)
    Format format = Format::vcard;
};

// What the import hands over for each friend: its text, and the UID the contact had in its own
// program (a card's UID property, decoded and trimmed; empty when the card has none, and for a
// CSV row). The UID is no part of the text.
using FriendHandler = std::function<void(std::string_view friendText, std::string_view uid)>;

// Reads a contact file from `in` (vCard 2.1/3.0/4.0, LDIF, or CSV with a header row,
// recognised from the content) and hands each friend to `onFriend` in input order. The text is
// never empty and holds no '|' and no NUL byte. Memory is bounded by the longest card, record or
// row, not by the input. One that cannot be read goes to `onProblem`; when that returns false the
// read stops and the result is not ok ("--strict"). When the content is none of the formats (an
// empty input included), nothing at all is handed to onFriend and the result is not ok.
// Quorvelin's own export (vCard or CSV) is recognised and gives back each friend's exact text.
// An LDIF record, as a CSV row, has no UID.
ReadResult readContacts(std::istream& in, const FriendHandler& onFriend,
                        const std::function<bool(const Problem&)>& onProblem, ImportCounts& counts);

}  // namespace interchange
