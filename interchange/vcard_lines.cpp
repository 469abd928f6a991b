/*
 * Turns the physical lines of a buffered input into logical vCard lines, looking one physical line
 * ahead to learn whether the current one goes on. next() keeps that lookahead in pending_ as
 * offsets, not pointers, so it survives a move of the buffer. A caller takes lines with next(),
 * calls release() when it is done with them, and after `moved` calls rewind() and takes the same
 * lines again.
 */
#include "interchange/vcard_lines.h"

#include <cstring>

#include "interchange/encoding.h"

namespace interchange::detail {

namespace {

// A quoted-printable value whose line ends in '=' goes on in the next line.
bool softBreak(std::string_view line) {
    if (line.empty() || line.back() != '=') {
        return false;
    }
    // The encoding has to stand before the first colon, among the parameters: a value that merely
    // contains the word and ends in '=' is complete.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    return containsIgnoringCase(line.substr(0, colon), "QUOTED-PRINTABLE");
}

bool isFold(std::string_view line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

}  // namespace

bool VcardLines::scan(std::size_t from, Span& span) {
    std::size_t searched = from;
    for (;;) {
        const std::string_view window = input_.buffered();
        const void* nl = searched < window.size()
                             ? std::memchr(window.data() + searched, '\n', window.size() - searched)
                             : nullptr;
        std::size_t end = 0;
        if (nl != nullptr) {
            end = static_cast<std::size_t>(static_cast<const char*>(nl) - window.data());
            span.next = end + 1;
        } else {
            // The bytes up to here hold no LF, so after more() the search goes on with the new
            // ones instead of starting at `from` again.
            searched = window.size();
            const char* before = window.data();
            if (input_.more()) {
                // Views handed out since the last release() point into the old place.
                moved_ = moved_ || (handedOut_ && input_.buffered().data() != before);
                continue;
            }
            if (from == window.size()) {
                return false;
            }
            end = window.size();
            span.next = end;
        }
        span.begin = from;
        // For "TEL:1\r\n" at 0 the LF is at 6, so next is 7 and end is 5. The test end > from
        // keeps an empty line from looking at the byte before it.
        span.end = end > from && window[end - 1] == '\r' ? end - 1 : end;
        return true;
    }
}

std::string& VcardLines::joinedLine() {
    if (joinedUsed_ == joined_.size()) {
        joined_.emplace_back();
    }
    return joined_[joinedUsed_++];
}

VcardLines::Got VcardLines::next(std::string_view& line, std::uint64_t& number) {
    if (state_ == State::unscanned) {
        state_ = scan(0, pending_) ? State::pending : State::ended;
    }
    if (state_ == State::ended) {
        return Got::end;
    }
    const Span first = pending_;
    number = pendingNumber_;
    std::string* joined = nullptr;
    for (;;) {
        Span after;
        const bool another = scan(pending_.next, after);
        ++pendingNumber_;
        if (!another) {
            state_ = State::ended;
            break;
        }
        // Taken afresh on each round, since scan() may have moved the buffer that an older view
        // pointed into.
        const std::string_view sofar = joined != nullptr ? *joined : view(first);
        const std::string_view following = view(after);
        // A soft break first: the line after it goes on with the value as it stands, a leading
        // blank included, which folding would drop.
        const bool soft = softBreak(sofar) && !equalsIgnoringCase(trimmed(following), "END:VCARD");
        if (!soft && !isFold(following)) {
            pending_ = after;
            break;
        }
        if (joined == nullptr) {
            joined = &joinedLine();
            joined->assign(sofar);
        }
        if (soft) {
            joined->pop_back();
            joined->append(following);
        } else {
            joined->append(following.substr(1));
        }
        pending_ = after;
    }
    if (moved_) {
        return Got::moved;
    }
    line = joined != nullptr ? std::string_view(*joined) : view(first);
    handedOut_ = true;
    return Got::line;
}

void VcardLines::release() {
    if (state_ == State::pending) {
        // Offsets count from the read position, which consume() advances by `done`; the waiting
        // line has to shift back by the same amount.
        const std::size_t done = pending_.begin;
        input_.consume(done);
        pending_.begin -= done;
        pending_.end -= done;
        pending_.next -= done;
    } else if (state_ == State::ended) {
        input_.consume(input_.buffered().size());
    }
    releasedNumber_ = pendingNumber_;
    joinedUsed_ = 0;
    handedOut_ = false;
    moved_ = false;
}

void VcardLines::rewind() {
    state_ = State::unscanned;
    pendingNumber_ = releasedNumber_;
    joinedUsed_ = 0;
    handedOut_ = false;
    moved_ = false;
}

}  // namespace interchange::detail
