// Text from friends' cards on a terminal: every control shown, never obeyed; other bytes kept.
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(TerminalText, ControlsAreShownEscapedAndEveryOtherByteKept) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"Ann Smith\n\t+1 555 0100", "Ann Smith\n\t+1 555 0100"},
        {"\x1b[2JAnn", "^[[2JAnn"},  // clears the screen
        {"\x1b]0;owned\x07"
         "Ann",
         "^[]0;owned^GAnn"},                                 // sets the window's title
        {"secret\b\b\b\b\b\bAnn", "secret^H^H^H^H^H^HAnn"},  // writes over what came before
        {"Ann\r\nBob\x7f", "Ann^M\nBob^?"},
        {std::string("a\0b", 3), "a^@b"},
        {"\xc2\x9b"
         "2J",
         "\\u009b2J"},  // the one-byte CSI, in UTF-8
        {"\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
        {"\xc2\xa0J\xc3\xb6rg M\xc3\xbcller \xc2", "\xc2\xa0J\xc3\xb6rg M\xc3\xbcller \xc2"},
        {"\xc2\xc2\x9b", "\xc2\\u009b"},
        {"\x9b\xff", "\x9b\xff"},  // not UTF-8, and no control in UTF-8 either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(cli::terminalSafe(c.text), c.shown);
        EXPECT_EQ(cli::holdsTerminalControls(c.text),
                  c.shown != c.text && c.text != std::string("a\0b", 3));
    }
}

// A C1 control's two bytes may come in two writes, with a flush between them: the terminal
// reads one stream of bytes and would take them as one control all the same.
TEST(TerminalText, TheStreamEscapesAcrossWritesFlushesAndItsBuffer) {
    std::ostringstream target;
    {
        cli::TerminalSafeBuffer safe(target.rdbuf());
        std::ostream out(&safe);
        out << "Ann \xc2" << std::flush
            << "\x9b"
               "2J \x1b"
            << std::flush << "[H";
        out << std::string(20000, 'x') + "\x1b" + std::string(20000, 'y') << "\xc2";
        out.flush();
        EXPECT_EQ(target.str().find('\x1b'), std::string::npos);
    }
    EXPECT_EQ(target.str(), "Ann \\u009b2J ^[[H" + std::string(20000, 'x') + "^[" +
                                std::string(20000, 'y') + "\xc2");
}

}  // namespace
