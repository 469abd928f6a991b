#include "interchange/vcard_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "interchange/encoding.h"
#include "text/friend_text.h"
#include "text/lines.h"

namespace interchange::detail {

namespace {

constexpr std::size_t kFoldAt = 75;  // octets in a content line, CRLF not counted

// What each byte becomes in a text value: itself, a backslash escape, or a control byte
// (any below 0x20 but LF and tab, and DEL), which either goes as \r and \xHH or is left out.
enum ByteKind : std::uint8_t { plain, escaped, lineFeed, control };

constexpr std::array<std::uint8_t, 256> makeByteKinds() {
    std::array<std::uint8_t, 256> kinds{};
    for (std::size_t c = 0; c < 0x20; ++c) {
        kinds[c] = control;
    }
    kinds['\t'] = plain;
    kinds['\n'] = lineFeed;
    kinds[0x7F] = control;
    kinds['\\'] = escaped;
    kinds[','] = escaped;
    kinds[';'] = escaped;
    return kinds;
}
constexpr std::array<std::uint8_t, 256> kByteKinds = makeByteKinds();

std::uint8_t kindOf(char c) {
    return kByteKinds[static_cast<unsigned char>(c)];
}

// Eight bytes at a time: whether any may need more than itself (below 0x20, DEL, a backslash,
// a comma, a semicolon). A tab passes as such a byte and is then found plain one by one.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
bool hasZeroByte(std::uint64_t x) {
    return ((x - kOnes) & ~x & kHighs) != 0;
}
bool mayNeedEscape(std::uint64_t x) {
    return ((x - kOnes * 0x20) & ~x & kHighs) != 0 || hasZeroByte(x ^ (kOnes * 0x7F)) ||
           hasZeroByte(x ^ (kOnes * '\\')) || hasZeroByte(x ^ (kOnes * ',')) ||
           hasZeroByte(x ^ (kOnes * ';'));
}

// Where the run of plain bytes that starts at `i` ends.
std::size_t endOfPlain(std::string_view v, std::size_t i) {
    for (;;) {
        while (i + 8 <= v.size()) {
            std::uint64_t x = 0;
            std::memcpy(&x, v.data() + i, 8);
            if (mayNeedEscape(x)) {
                break;
            }
            i += 8;
        }
        const std::size_t stop = std::min(i + 8, v.size());
        while (i < stop && kindOf(v[i]) == plain) {
            ++i;
        }
        if (i < stop || i == v.size()) {
            return i;
        }
    }
}

// A content line written straight into the output and folded as it goes: at most 75 octets a
// line (the blank that starts a folded line counted), never inside a UTF-8 character. Every
// piece appended is whole UTF-8 characters.
class Folded {
  public:
    explicit Folded(std::string& out) : out_(out), lineStart_(out.size()) {}
    Folded(const Folded&) = delete;
    Folded& operator=(const Folded&) = delete;
    ~Folded() { out_ += "\r\n"; }

    void append(std::string_view bytes) {
        for (;;) {
            const std::size_t room = kFoldAt - (out_.size() - lineStart_);
            if (bytes.size() <= room) {
                out_.append(bytes);
                return;
            }
            std::size_t take = room;
            while (take > 0 && (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80) {
                --take;
            }
            if (take == 0 && room + 1 >= kFoldAt) {
                take = room;  // no character boundary on a whole line: bytes that are no UTF-8
            }
            out_.append(bytes.data(), take);
            out_ += "\r\n ";
            lineStart_ = out_.size() - 1;
            bytes.remove_prefix(take);
        }
    }

  private:
    std::string& out_;
    std::size_t lineStart_;  // where the line being written starts in out_
};

// A text value escaped: backslash, comma, semicolon and line feed. Control bytes go as \r and
// \xHH with `bytes`, else are left out. Returns false when the value held a control byte.
bool appendEscaped(Folded& out, std::string_view value, bool bytes = false) {
    bool exact = true;
    std::size_t i = 0;
    while (i < value.size()) {
        // Ordinary bytes go in runs.
        const std::size_t run = endOfPlain(value, i);
        out.append(value.substr(i, run - i));
        if (run == value.size()) {
            break;
        }
        const char c = value[run];
        i = run + 1;
        switch (kindOf(c)) {
            case escaped: {
                const char pair[] = {'\\', c};
                out.append(std::string_view(pair, 2));
                break;
            }
            case lineFeed:
                out.append("\\n");
                break;
            default:
                exact = false;
                if (bytes && c == '\r') {
                    out.append("\\r");
                } else if (bytes) {
                    const auto u = static_cast<unsigned char>(c);
                    const char hex[] = {'\\', 'x', kHexDigits[u >> 4], kHexDigits[u & 0xF]};
                    out.append(std::string_view(hex, 4));
                }
        }
    }
    return exact;
}

}  // namespace

VcardWriter::VcardWriter(const text::DateOrder& order, int latestYear) {
    fields_.dateOrder = order;
    fields_.latestYear = latestYear;
}

void VcardWriter::appendProperty(std::string& out, std::string_view name, std::string_view types,
                                 std::initializer_list<std::string_view> values) {
    Folded line(out);
    line.append(name);
    if (!types.empty()) {
        line.append(";TYPE=");
        line.append(types);
    }
    line.append(":");
    bool first = true;
    for (const std::string_view value : values) {
        if (!first) {
            line.append(";");
        }
        appendEscaped(line, value);
        first = false;
    }
}

void VcardWriter::appendDate(std::string& out, std::string_view name, std::string_view date) {
    if (date.empty()) {
        return;
    }
    Folded line(out);
    line.append(name);
    if (date.substr(0, 2) == "--") {
        // vCard 3.0 has no date without a year, and its readers refuse "--12-24": Apple's
        // form, a leap year that stands for none.
        line.append(";X-APPLE-OMIT-YEAR=1604:1604");
        line.append(date.substr(1));
    } else {
        line.append(":");
        line.append(date);
    }
}

void VcardWriter::appendFriend(std::string_view text, const CardStamp& stamp, std::string& out) {
    fields_.parse(text);
    out += "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:";
    out += productId_;
    out += "\r\n";
    if (!stamp.uid.empty()) {
        appendProperty(out, "UID", {}, {stamp.uid});
    }
    appendProperty(out, "FN", {}, {text::firstLineOf(text)});
    const text::NameParts& n = fields_.name;
    appendProperty(out, "N", {}, {n.family, n.given, n.middle, n.prefix, n.suffix});
    for (const std::string_view nickname : fields_.nicknames) {
        appendProperty(out, "NICKNAME", {}, {nickname});
    }
    if (!fields_.department.empty()) {
        appendProperty(out, "ORG", {}, {fields_.organisation, fields_.department});
    } else if (!fields_.organisation.empty()) {
        appendProperty(out, "ORG", {}, {fields_.organisation});
    }
    if (!fields_.title.empty()) {
        appendProperty(out, "TITLE", {}, {fields_.title});
    }
    for (const text::Typed& email : fields_.emails) {
        types_ = "INTERNET";
        if (email.types != 0) {
            types_ += ',';
            text::appendTypeNames(email.types, types_);
        }
        appendProperty(out, "EMAIL", types_, {email.value});
    }
    for (const text::Typed& phone : fields_.phones) {
        types_.clear();
        text::appendTypeNames(phone.types, types_);
        appendProperty(out, "TEL", types_, {phone.value});
    }
    for (const text::AddressFields& a : fields_.addresses) {
        types_.clear();
        text::appendTypeNames(a.types, types_);
        appendProperty(
            out, "ADR", types_,
            {a.poBox, a.extended, a.street, a.locality, a.region, a.postalCode, a.country});
    }
    for (const std::string_view url : fields_.urls) {
        // Escaped as text, as readers take it: a comma unescaped splits it.
        appendProperty(out, "URL", {}, {url});
    }
    appendDate(out, "BDAY", fields_.birthday);
    appendDate(out, "X-ANNIVERSARY", fields_.anniversary);
    bool exact = true;
    {
        Folded line(out);
        line.append("NOTE:");
        exact = appendEscaped(line, text);
    }
    if (!exact) {
        Folded line(out);
        line.append(kTextProperty);
        line.append(":");
        appendEscaped(line, text, true);
    }
    if (!stamp.revision.empty()) {
        appendProperty(out, "REV", {}, {stamp.revision});
    }
    out += "END:VCARD\r\n";
}

}  // namespace interchange::detail
