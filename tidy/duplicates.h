// Friends that are probably one person: the same e-mail address, the same telephone number or
// the same name (tidy/keys.h). Nothing is changed here; a merge is the user's choice
// (tidy/merge.h).
//
// The book is read once, by the one reading rule (store/record_stream.h). While it is read,
// only a hash of each key is kept, with the record it came from, and where each record lies in
// the file: some 16 bytes a key and 16 a friend, never the texts. The keys are then sorted so
// that equal hashes lie side by side; only the friends of a run of equal hashes are read again,
// at their places, in the file's order and a block at a time, to show them and to make sure
// that their keys are equal and not only their hashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/folder.h"
#include "store/record_stream.h"

namespace tidy {

// A friend of a group: its number as RecordStream counts the records (from 1), and its first
// line.
struct Member {
    std::uint64_t number = 0;
    std::string firstLine;
    bool operator==(const Member& other) const { return number == other.number; }
};

// Why friends are in a group together.
enum class Reason { email, telephone, name };
struct Why {
    Reason reason = Reason::email;
    std::string key;  // the address, the number as the first friend writes it, the name
};

// Friends that are probably one person, in the book's order, with every reason they share.
struct Group {
    std::vector<Member> members;
    std::vector<Why> why;
};

struct Duplicates {
    std::vector<Group> groups;  // ordered by their first friend
    std::uint64_t friends = 0;  // friends read
    int error = 0;              // the errno of a failed read (0: read, or no book yet)
};

// Reads the records of the open stream `records` (through `fs`) and groups them.
Duplicates findDuplicates(store::RecordStream& records, store::FileSystem& fs);
// The same for the book in `book`'s folder; a missing data file is an empty book.
Duplicates findDuplicates(const store::Folder& book);

// "the same e-mail address ann@example.org", and the like.
std::string whyText(const Why& why);

// The groups as quorvelin-cli duplicates prints them: for each, its reasons and then each friend
// as "  N  first line".
std::string duplicatesText(const Duplicates& found);
// The same as JSON: {"groups": [{"why": [{"reason": "email", "key": "..."}],
// "friends": [{"number": 3, "first_line": "..."}]}]}.
std::string duplicatesJson(const Duplicates& found);

}  // namespace tidy
