// Lines broken to fit a window's width, measured here as one unit per character.
#include "gui/wrap_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

int characters(std::string_view text) {
    int count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return count;
}

TEST(WrapLine, BreaksAtBlanksThenInsideWordsThatAreTooLong) {
    struct Case {
        const char* line;
        int room;
        const char* indent;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Ann Smith", 20, "  ", {"Ann Smith"}},
        {"", 5, "  ", {""}},
        // The blanks inside a line stay; those where it is broken go.
        {"Mar 14     today", 16, "", {"Mar 14     today"}},
        {"one two three   four", 9, "  ", {"one two", "  three", "  four"}},
        {"aaaa  ", 4, "", {"aaaa"}},
        // A word longer than a line, alone and after others; no UTF-8 character is cut.
        {"abcdefghij", 4, "", {"abcd", "efgh", "ij"}},
        {"at /a/long/path:5: no", 8, " ", {"at", " /a/long", " /path:5", " : no"}},
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6",
         3,
         "",
         {"\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\xA4\xC3\xB6"}},
        // Narrower than a character: one on each line, and an end.
        {"abc", 0, "", {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(gui::wrapLine(c.line, c.room, characters, c.indent), c.lines);
    }
}

TEST(ShortenLine, KeepsWhatFitsOfTheStartWithAMark) {
    struct Case {
        const char* line;
        int room;
        const char* shown;
    };
    const Case cases[] = {
        {"Ann Smith", 9, "Ann Smith"},
        {"Ann Smith", 8, "Ann S..."},
        // Its own mark is not kept twice.
        {"Ann Smith...", 8, "Ann S..."},
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC", 5, "\xC3\xA4\xC3\xB6..."},
        {"Ann", 1, "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(gui::shortenLine(c.line, c.room, characters), c.shown);
    }
}

}  // namespace
