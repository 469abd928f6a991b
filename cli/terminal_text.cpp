#include "cli/terminal_text.h"

namespace cli {

namespace {

constexpr unsigned char lead = 0xC2;  // the first byte of U+0080 to U+00BF in UTF-8

bool isC0OrDel(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

bool isC1Second(unsigned char c) {
    return c >= 0x80 && c <= 0x9F;
}

// Appends the caret notation of a C0 control or DEL.
void appendCaret(std::string& out, unsigned char c) {
    out += '^';
    out += static_cast<char>(c ^ 0x40);
}

// Appends \u0080 to \u009f for the C1 control whose second UTF-8 byte is `second`.
void appendC1(std::string& out, unsigned char second) {
    constexpr char hex[] = "0123456789abcdef";
    out += "\\u00";
    out += hex[second >> 4];
    out += hex[second & 0xF];
}

// Escapes `text` onto `out`; `leadPending` carries a C2 at the end over to the next piece (it
// is not in `out` yet) and takes one from the piece before.
void escapeInto(std::string& out, std::string_view text, bool& leadPending) {
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (leadPending) {
            leadPending = false;
            if (isC1Second(c)) {
                appendC1(out, c);
                continue;
            }
            out += static_cast<char>(lead);
        }
        if (c == lead) {
            leadPending = true;
        } else if (isC0OrDel(c)) {
            appendCaret(out, c);
        } else {
            out += byte;
        }
    }
}

}  // namespace

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool leadPending = false;
    escapeInto(out, text, leadPending);
    if (leadPending) {
        out += static_cast<char>(lead);
    }
    return out;
}

bool holdsTerminalControls(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c != 0 && isC0OrDel(c)) || (c == lead && i + 1 < text.size() &&
                                         isC1Second(static_cast<unsigned char>(text[i + 1])))) {
            return true;
        }
    }
    return false;
}

TerminalSafeBuffer::TerminalSafeBuffer(std::streambuf* target) : target_(target) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

TerminalSafeBuffer::~TerminalSafeBuffer() {
    // A C2 still held back is no control: nothing follows it.
    if (pass() && leadPending_) {
        const char c = static_cast<char>(lead);
        target_->sputn(&c, 1);
    }
    target_->pubsync();
}

bool TerminalSafeBuffer::pass() {
    std::string out;
    escapeInto(out, std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())),
               leadPending_);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return target_->sputn(out.data(), static_cast<std::streamsize>(out.size())) ==
           static_cast<std::streamsize>(out.size());
}

TerminalSafeBuffer::int_type TerminalSafeBuffer::overflow(int_type c) {
    if (!pass()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int TerminalSafeBuffer::sync() {
    // A C2 at the end stays held back even here: the terminal reads one stream of bytes, so
    // the byte that the next write begins with may still make a C1 control of it.
    if (!pass()) {
        return -1;
    }
    return target_->pubsync();
}

}  // namespace cli
