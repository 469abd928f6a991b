/*
 * Decodes contact data and brings the result into the form a friend's text must have. The
 * quoted-printable, base64 and character set functions append to a string the caller owns, while
 * finishFriendText works on the whole text in place. Charsets alone keeps state from call to call:
 * a list of iconv descriptors that its destructor closes.
 */
#include "interchange/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace interchange::detail {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

void appendQuotedPrintable(std::string_view bytes, std::string& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t eq = bytes.find('=', i);
        if (eq == std::string_view::npos) {
            out.append(bytes.substr(i));
            return;
        }
        out.append(bytes.substr(i, eq - i));
        // From here i stands past the '='. In =3D the digits give 3 * 16 + 13 = 61, itself a '=';
        // where no case fits, only the '=' is written and the bytes after it are read as ordinary
        // input.
        i = eq + 1;
        if (i < bytes.size() && bytes[i] == '\n') {
            i += 1;  // a soft line break
        } else if (i + 1 < bytes.size() && bytes[i] == '\r' && bytes[i + 1] == '\n') {
            i += 2;
        } else if (i + 1 < bytes.size() && hexValue(bytes[i]) >= 0 && hexValue(bytes[i + 1]) >= 0) {
            out += static_cast<char>(hexValue(bytes[i]) * 16 + hexValue(bytes[i + 1]));
            i += 2;
        } else {
            out += '=';
        }
    }
}

// Bytes decoded before a bad character stay in `out` when this returns false.
bool appendBase64(std::string_view text, std::string& out) {
    std::uint32_t bits = 0;
    int have = 0;  // bits waiting in `bits`
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '=') {
        --end;
    }
    if (text.size() - end > 2) {
        return false;
    }
    for (std::size_t i = 0; i < end; ++i) {
        const char c = text[i];
        int v = -1;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            v = c - '0' + 52;
        } else if (c == '+') {
            v = 62;
        } else if (c == '/') {
            v = 63;
        } else {
            return false;
        }
        // Older bits fall off the top of the unsigned word, but their bytes are already written.
        // For QQ, two values of 16 give 1040 in 12 bits; shifted right by 4 that is 65, the letter
        // A, and 4 bits are left over.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out += static_cast<char>((bits >> have) & 0xFF);
        }
    }
    return have < 6;  // one character alone stands for no byte
}

Charsets::~Charsets() {
    for (const Open& o : open_) {
        if (o.usable) {
            iconv_close(static_cast<iconv_t>(o.cd));
        }
    }
}

bool Charsets::appendConverted(std::string_view charset, std::string_view bytes, std::string& out) {
    std::string name;
    appendUpper(name, charset);
    const Open* found = nullptr;
    for (const Open& o : open_) {
        if (o.name == name) {
            found = &o;
        }
    }
    if (found == nullptr) {
        iconv_t opened = iconv_open("UTF-8", name.c_str());
        // iconv_open tells a failure by (iconv_t)-1.
        const bool usable =
            opened != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
        // A failed open is kept too, so an unknown name is not tried again. `found` points into
        // open_ and holds only until the next push_back.
        open_.push_back({name, opened, usable});
        found = &open_.back();
    }
    if (!found->usable) {
        return false;
    }
    void* cd = found->cd;
    auto* conv = static_cast<iconv_t>(cd);
    // Puts the kept descriptor back in its initial state, since an earlier call may have stopped
    // midway through a sequence.
    iconv(conv, nullptr, nullptr, nullptr, nullptr);
    const std::size_t start = out.size();
    std::string buffer(bytes);  // iconv wants a writable input pointer
    char* in = buffer.data();
    std::size_t inLeft = buffer.size();
    std::size_t used = start;
    out.resize(start + bytes.size() * 2 + 16);
    for (;;) {
        char* to = out.data() + used;
        std::size_t toLeft = out.size() - used;
        // iconv moves `in` and `to` even when it stops for lack of room, so the next round goes on
        // from there. `to` is worked out anew each round because resize may move the buffer.
        const std::size_t r = iconv(conv, &in, &inLeft, &to, &toLeft);
        used = static_cast<std::size_t>(to - out.data());
        if (r != static_cast<std::size_t>(-1)) {
            char* endTo = out.data() + used;
            std::size_t endLeft = out.size() - used;
            // A null input makes iconv write what it still holds back; if that lacks room, errno
            // is E2BIG and the buffer grows for this as well.
            if (iconv(conv, nullptr, nullptr, &endTo, &endLeft) != static_cast<std::size_t>(-1)) {
                used = static_cast<std::size_t>(endTo - out.data());
                out.resize(used);
                return true;
            }
        }
        if (errno != E2BIG) {
            out.resize(start);
            return false;
        }
        out.resize(out.size() * 2);
    }
}

namespace {

// What finishFriendText has to look at in `text`: a '|', a NUL, a byte that is not ASCII; in
// one pass, eight bytes at a time.
struct TextBytes {
    bool pipe = false;
    bool nul = false;
    bool notAscii = false;
};
TextBytes scanText(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // A zero byte becomes 0xFF in the subtraction and so shows its high bit; ~x rules out bytes
    // that had that bit before. A '|' is found the same way, as the XOR below turns it into zero.
    const auto hasZero = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
    TextBytes found;
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t high = 0;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        high |= word;
        found.nul = found.nul || hasZero(word);
        found.pipe = found.pipe || hasZero(word ^ (ones * '|'));
    }
    for (; n > 0; ++p, --n) {
        const auto c = static_cast<unsigned char>(*p);
        high |= c;
        found.nul = found.nul || c == 0;
        found.pipe = found.pipe || c == '|';
    }
    found.notAscii = (high & highs) != 0;
    return found;
}

}  // namespace

bool finishFriendText(std::string& text, ImportCounts& counts) {
    // One scan decides which steps run, so plain ASCII without '|' or NUL passes unchanged.
    const TextBytes found = scanText(text);
    if (found.pipe && replacePipes(text)) {
        ++counts.pipesReplaced;
    }
    if (found.nul) {
        ++counts.nulsRemoved;
        std::size_t kept = 0;
        for (const char c : text) {
            if (c != '\0') {
                text[kept++] = c;
            }
        }
        text.resize(kept);
    }
    if (found.notAscii && !isUtf8(text)) {  // bytes of a header or a parameter, as they stood
        ++counts.notUtf8;
        std::string repaired;
        appendAsUtf8(text, repaired);
        text.swap(repaired);
    }
    return !text.empty();
}

}  // namespace interchange::detail
