// Buffered reading of an input stream: by lines, by chunks, or in place, where a reader looks at
// the bytes in the buffer and says how many it is done with.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace interchange::detail {

class ByteInput {
  public:
    explicit ByteInput(std::istream& in);

    // Skips a UTF-8 byte-order mark at the very start.
    void skipByteOrderMark();
    // The first line that holds more than blanks (and, with `skipComments`, is no comment: a
    // line that starts with '#' and the lines after it that start with a blank), without
    // consuming anything; empty when there is none.
    std::string_view firstContentLine(bool skipComments = false);
    // The next line without its LF (and a CR before it); false at the end of the input. The
    // view stays valid until the next call.
    bool readLine(std::string_view& line);
    std::uint64_t lineNumber() const { return line_; }  // of the line last read
    // The next bytes as they are; false at the end of the input.
    bool readChunk(std::string_view& chunk);

    // In place: the bytes read but not passed over yet. The view stays valid until more() or
    // consume().
    std::string_view buffered() const { return {buffer_.data() + pos_, end_ - pos_}; }
    // Reads more bytes behind the buffered ones, which stay; they may move in memory (then
    // buffered().data() changes). False when nothing more came: the end of the input.
    bool more() { return fill(); }
    // Passes over the first `n` buffered bytes. Lines passed over this way are not counted.
    void consume(std::size_t n) { pos_ += n; }

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

  private:
    bool fill();  // more bytes behind end_; false when none came

    std::istream& in_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
    std::string error_;
    std::uint64_t line_ = 0;
};

}  // namespace interchange::detail
