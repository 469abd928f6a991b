// Runs the import over bytes held in memory and keeps everything it hands out.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "interchange/import.h"

namespace interchange_testing {

struct Read {
    interchange::ReadResult result;
    std::vector<std::string> friends;
    std::vector<interchange::Problem> problems;
    interchange::ImportCounts counts;
};

inline Read readBytes(const std::string& bytes, bool stopAtProblem = false) {
    Read read;
    std::istringstream in(bytes);
    read.result = interchange::readContacts(
        in, [&](std::string_view text) { read.friends.emplace_back(text); },
        [&](const interchange::Problem& p) {
            read.problems.push_back(p);
            return !stopAtProblem;
        },
        read.counts);
    return read;
}

// Every friend text: not empty, no '|', no NUL.
inline std::string badFriendText(const Read& read) {
    for (const std::string& text : read.friends) {
        if (text.empty() || text.find('|') != std::string::npos ||
            text.find('\0') != std::string::npos) {
            return "friend text \"" + text + "\"";
        }
    }
    return "";
}

}  // namespace interchange_testing
