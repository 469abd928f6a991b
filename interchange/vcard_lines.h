// The first layer of the vCard reader: the content lines of a file, unfolded.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "interchange/input.h"

namespace interchange::detail {

// Reads logical content lines over ByteInput. A line that starts with a blank or a tab goes on
// with the line before it, without that blank (folding, CRLF or LF). A quoted-printable value
// whose line ends in "=" goes on with the next line as it stands (a soft break, which comes
// before folding: a leading blank of that line is part of the value), unless that line is
// END:VCARD. Line ends (LF, or CR LF) are not part of a line.
//
// The lines are read in place: a line of one physical line is a view into the input's buffer,
// and only a line joined from several is copied. So that a card's lines can be kept as views
// until the card is done, every view handed out stays valid until release(), unless next()
// says `moved`: the buffer had to move to take more of the input, and the reader starts again
// at the last release() with rewind().
class VcardLines {
  public:
    explicit VcardLines(ByteInput& input) : input_(input) {}

    enum class Got : std::uint8_t { line, end, moved };

    // The next logical line and the number of its first physical line.
    Got next(std::string_view& line, std::uint64_t& number);
    // The lines handed out so far are done with: the input passes over them.
    void release();
    // Goes back to the line after the last release(), after `moved`.
    void rewind();

  private:
    // A physical line: [begin, end) without its line end, `next` where the one after starts;
    // offsets from the input's read position.
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t next = 0;
    };
    // The physical line that starts at `from`; false at the end of the input.
    bool scan(std::size_t from, Span& span);
    std::string_view view(const Span& span) const {
        return input_.buffered().substr(span.begin, span.end - span.begin);
    }
    std::string& joinedLine();

    ByteInput& input_;
    // pending_ is the next physical line; or it is still to be found at offset 0; or the input
    // has ended.
    enum class State : std::uint8_t { pending, unscanned, ended };
    State state_ = State::unscanned;
    Span pending_;
    std::uint64_t pendingNumber_ = 1;
    std::uint64_t releasedNumber_ = 1;  // the number of the line after the last release()
    bool handedOut_ = false;            // views were handed out since the last release()
    bool moved_ = false;
    // Lines joined from several physical ones since the last release(). A deque: the strings
    // stay where they are while others are added.
    std::deque<std::string> joined_;
    std::size_t joinedUsed_ = 0;
};

}  // namespace interchange::detail
