// Friends that are probably one person: linked through the same e-mail address, the same
// telephone number or the same name (tidy/keys.h), and through each other, so that a person in
// the book three times is one group of three. Nothing is changed here; a merge is the user's
// choice (tidy/merge.h).
//
// A name is a weaker key than an address or a number: many people share a common one. So a name
// alone joins friends only when nothing else of theirs disagrees. The friends joined through
// addresses and numbers are first taken as people; a name then joins the people that hold it
// only when at most one of them has e-mail addresses and at most one has telephone numbers.
// Where two of them have addresses, none shared (or numbers), the name is two people's, and it
// joins only those of them with neither, who could be either, among themselves.
//
// The book is read once, by the one reading rule (store/record_stream.h). While it is read,
// only a hash of each key is kept, with the record it came from, and where each record lies in
// the file, and whether it has e-mail addresses and telephone numbers: some 16 bytes a key and 17
// a friend, never the texts (and 8 a friend more for the sets below). The keys are then sorted so
// that equal hashes lie side by side; only the friends of a run of equal hashes are read again,
// at their places, in the file's order and a block at a time: their first lines are kept to show
// them, and one text of each run's key, to make sure that the others' keys are equal to it and
// not only their hashes. The friends are then joined, a key at a time, in sets that are merged
// as they meet (union-find): the cost grows with the number of keys times its logarithm, never
// with the square of the friends.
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

// Why friends are in a group together: a key that some of them share.
enum class Reason { email, telephone, name };
struct Why {
    Reason reason = Reason::email;
    std::string key;  // the address, the number as the first friend writes it, the name
    std::vector<std::uint64_t> numbers;  // the friends of the group that hold it, in order
};

// Friends that are probably one person, in the book's order, and every key that two of them or
// more share (addresses first, then numbers, then names; each kind by its first friend): each
// friend is linked to each other one through these, one after the other.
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

// Whether `why` is held by every friend of `group`.
bool linksAll(const Group& group, const Why& why);

// "1 and 3", "1, 2 and 5": the friends that hold `why`.
std::string numbersText(const Why& why);

// The groups as quorvelin-cli duplicates prints them: for each, its reasons and then each friend
// as "  N  first line". A reason that only some of the friends hold names them: "the same
// e-mail address ann@example.org (1 and 3)".
std::string duplicatesText(const Duplicates& found);
// The same as JSON: {"groups": [{"why": [{"reason": "email", "key": "...", "numbers": [1, 3]}],
// "friends": [{"number": 3, "first_line": "..."}]}]}.
std::string duplicatesJson(const Duplicates& found);

}  // namespace tidy
