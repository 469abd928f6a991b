// Friends made one: the first friend's text, then each line of the others that it does not
// already hold, in order. One change of the book (store/book_change.h): the merged text is written
// and the others leave the book together, or nothing changes. Their old texts go to the trash,
// so that Undo (store/undo.h) takes the merge back, and the merged friend keeps the first one's
// identity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/folder.h"
#include "store/outcome.h"

namespace tidy {

// The text of friends merged. A line is held when a line of the text so far is the same once
// blanks, tabs and CRs at both ends are left out; blank lines of the others are left out. The
// lines added follow the first text, each on a line of its own; the text ends in a line feed
// when the first one does.
std::string mergedText(const std::vector<std::string_view>& texts);

struct Merge {
    enum class Result {
        merged,
        notFriends,    // a number names no friend of the book (`missing`); the book has `friends`
        changedSince,  // the friends are no longer the texts that were shown
        failed,        // `outcome` tells why
    };
    Result result = Result::failed;
    store::Outcome outcome;
    std::uint64_t missing = 0;
    std::uint64_t friends = 0;
    std::string text;  // the merged friend's text
};

// Merges the friends `numbers` (as RecordStream counts the records, from 1; at least two, none
// twice) into the first of them. The texts are read while the folder's lock is held, so that
// they are the ones the change takes out; with `shown` (the texts in the same order, as a window
// showed them), nothing is changed unless they still are those texts.
Merge mergeFriends(const store::Folder& book, const std::vector<std::uint64_t>& numbers,
                   const std::vector<std::string>* shown = nullptr);

// The texts of the friends `numbers`, in that order, read in one pass; a number that names no
// friend gives an empty text. False, with `error` set, when the book cannot be read.
bool readFriends(const store::Folder& book, const std::vector<std::uint64_t>& numbers,
                 std::vector<std::string>& texts, int& error);

}  // namespace tidy
