/*
 * Keeps the unread bytes, from pos_ to end_, in one buffer that fill() tops up from the stream.
 * firstContentLine leaves pos_ alone, so the buffer grows until it holds the line sought; readLine
 * and readChunk move pos_ on and hand out views into the buffer. As fill() shifts bytes and may
 * reallocate, pointers taken before it are stale afterwards.
 */
#include "interchange/input.h"

#include <cerrno>
#include <cstring>

namespace interchange::detail {

namespace {
constexpr std::size_t kChunk = 1 << 16;
}

ByteInput::ByteInput(std::istream& in) : in_(in), buffer_(kChunk) {}

bool ByteInput::fill() {
    if (atEnd_) {
        return false;
    }
    if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    // With 40000 unread bytes in a buffer of 65536, 25536 are free, fewer than 32768, so it
    // doubles to 131072.
    if (buffer_.size() - end_ < kChunk / 2) {
        buffer_.resize(buffer_.size() * 2);
    }
    errno = 0;
    in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
    const auto got = static_cast<std::size_t>(in_.gcount());
    end_ += got;
    // A short read at the end sets eofbit along with failbit, so failbit without eofbit is a real
    // error.
    if (in_.bad() || (in_.fail() && !in_.eof())) {
        failed_ = true;
        error_ = "cannot read the input";
        if (errno != 0) {
            error_ += std::string(": ") + std::strerror(errno);
        }
    }
    if (!in_) {
        atEnd_ = true;
    }
    // The last bytes still give true, even with atEnd_ set; the call after them gives false.
    return got > 0;
}

void ByteInput::skipByteOrderMark() {
    while (end_ - pos_ < 3 && fill()) {
    }
    if (end_ - pos_ >= 3 && std::memcmp(buffer_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) {
        pos_ += 3;
    }
}

std::string_view ByteInput::firstContentLine(bool skipComments) {
    // Counted from pos_, not from the start of the buffer, so it stays right when fill() shifts
    // the unread bytes.
    std::size_t from = 0;
    bool inComment = false;  // a comment goes on in the lines after it that start with a blank
    for (;;) {
        const char* base = buffer_.data() + pos_;
        const std::size_t have = end_ - pos_;
        const void* nl = from < have ? std::memchr(base + from, '\n', have - from) : nullptr;
        if (nl == nullptr && fill()) {
            continue;
        }
        const std::size_t lineEnd =
            nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) : have;
        std::string_view line(base + from, lineEnd - from);
        // Of the lines "#a", " b" and "c", the first two are comment and "c" is returned. An empty
        // line ends a comment.
        inComment =
            skipComments && !line.empty() && (line[0] == '#' || (inComment && line[0] == ' '));
        const bool comment = inComment;
        for (const char c : line) {
            if (!comment && c != ' ' && c != '\t' && c != '\r') {
                if (!line.empty() && line.back() == '\r') {
                    line.remove_suffix(1);
                }
                return line;
            }
        }
        if (nl == nullptr) {
            return {};
        }
        from = lineEnd + 1;
    }
}

bool ByteInput::readLine(std::string_view& line) {
    std::size_t from = pos_;
    for (;;) {
        const void* nl = std::memchr(buffer_.data() + from, '\n', end_ - from);
        if (nl != nullptr) {
            const auto at = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data());
            std::size_t stop = at;
            // The test against pos_ keeps an empty line from looking at a byte before its start.
            if (stop > pos_ && buffer_[stop - 1] == '\r') {
                --stop;
            }
            line = std::string_view(buffer_.data() + pos_, stop - pos_);
            pos_ = at + 1;
            ++line_;
            return true;
        }
        // These bytes hold no LF, so the search resumes behind them. Kept as a count because
        // fill() changes pos_.
        const std::size_t scanned = end_ - pos_;
        if (!fill()) {
            if (end_ == pos_) {
                return false;
            }
            std::size_t stop = end_;
            if (buffer_[stop - 1] == '\r') {
                --stop;
            }
            line = std::string_view(buffer_.data() + pos_, stop - pos_);
            pos_ = end_;
            ++line_;
            return true;
        }
        from = pos_ + scanned;
    }
}

bool ByteInput::readChunk(std::string_view& chunk) {
    if (pos_ == end_ && !fill()) {
        return false;
    }
    chunk = std::string_view(buffer_.data() + pos_, end_ - pos_);
    pos_ = end_;
    return true;
}

}  // namespace interchange::detail
