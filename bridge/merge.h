// Merging two changes of one friend's text, line by line, against the text both started from.
#pragma once

#include <string>
#include <string_view>

namespace bridge {

struct Merged {
    std::string text;
    // Both sides changed the same lines, each in its own way: there `ours` stays, and the other
    // side's version is not in `text`.
    bool conflict = false;
};

// The text with the changes `ours` and `theirs` each made to `base`: lines that one side changed
// and the other did not take the change; lines both changed alike are taken once. A line is
// its bytes up to and with its line feed (the last may have none).
Merged mergeLines(std::string_view base, std::string_view ours, std::string_view theirs);

}  // namespace bridge
