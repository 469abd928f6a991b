// Runs the import over bytes held in memory and keeps everything it hands out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/import.h"

namespace interchange_testing {

struct Read {
    interchange::ReadResult result;
    std::vector<std::string> friends;
    std::vector<std::string> uids;  // beside each friend
    std::vector<interchange::Problem> problems;
    interchange::ImportCounts counts;
};

inline Read readBytes(const std::string& bytes, bool stopAtProblem = false) {
    Read read;
    std::istringstream in(bytes);
    read.result = interchange::readContacts(
        in,
        [&](std::string_view text, std::string_view uid) {
            read.friends.emplace_back(text);
            read.uids.emplace_back(uid);
        },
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

// One contact file of a table of fixtures, with what it must give.
struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> friends;
    std::vector<std::uint64_t> problemLines;
    std::map<std::string, std::uint64_t> leftOut;
};

inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Reads the fixture and checks that it is taken as `format` and gives exactly its friends, its
// problems (each with a reason, at the lines given) and what it leaves out.
inline void expectGives(const Case& c, interchange::Format format) {
    const Read read = readBytes(c.input);
    EXPECT_TRUE(read.result.ok) << read.result.error;
    EXPECT_EQ(read.result.format, format);
    EXPECT_EQ(read.friends, c.friends);
    std::vector<std::uint64_t> lines;
    for (const auto& p : read.problems) {
        lines.push_back(p.line);
        EXPECT_FALSE(p.reason.empty());
    }
    EXPECT_EQ(lines, c.problemLines);
    EXPECT_EQ(read.counts.unreadable, c.problemLines.size());
    EXPECT_EQ(read.counts.friends, c.friends.size());
    EXPECT_EQ(read.counts.leftOut, c.leftOut);
}

}  // namespace interchange_testing
