// Text from friends' cards and files goes to a terminal shown, never obeyed: a control
// character in it (ESC of an escape sequence, a backspace, a bell, a carriage return) would make
// the terminal clear the screen, set its title, hide what came before or worse.
//
// On a terminal, quorvelin-cli shows each such byte escaped: the C0 controls but tab and line
// feed, and DEL, as the caret notation that terminals themselves use (ESC as ^[, backspace as
// ^H, DEL as ^?), and the C1 controls (U+0080 to U+009F, in UTF-8 two bytes from C2 80 to
// C2 9F) as \u0080 to \u009f. Every other byte goes out as it is. What goes to a file or a pipe
// keeps its bytes (an export is the card as it is; mutt reads the query's lines itself).
#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace cli {

// `text` as a terminal shows it safely.
std::string terminalSafe(std::string_view text);

// Whether `text` holds a control that terminalSafe escapes, NUL aside (a terminal passes over
// it, and check tells NUL bytes on their own).
bool holdsTerminalControls(std::string_view text);

// A stream buffer that hands everything written to it on to `target`, escaped as terminalSafe
// escapes it, also where a C1 control's two bytes come in two writes or with a flush between
// them (a C2 at the end of what was written waits for the next byte, or for the end).
class TerminalSafeBuffer : public std::streambuf {
  public:
    explicit TerminalSafeBuffer(std::streambuf* target);
    ~TerminalSafeBuffer() override;
    TerminalSafeBuffer(const TerminalSafeBuffer&) = delete;
    TerminalSafeBuffer& operator=(const TerminalSafeBuffer&) = delete;

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    // Escapes the bytes written so far into target_; false when target_ took them not all.
    bool pass();

    std::streambuf* target_;
    std::array<char, 8192> buffer_{};
    bool leadPending_ = false;  // the last byte passed was C2, which may begin a C1 control
};

}  // namespace cli
