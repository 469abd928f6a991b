#include "interchange/export.h"

#include "interchange/encoding.h"
#include "interchange/text_fields.h"

#ifndef QUORVELIN_VERSION
#error "QUORVELIN_VERSION comes from the build (the project's version)"
#endif

namespace interchange {

namespace {

constexpr std::size_t kFoldAt = 75;  // octets in a content line, CRLF not counted

bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\n' && c != '\t') || u == 0x7F;
}

// A text value escaped: backslash, comma, semicolon and line feed. Control bytes either go
// as \r and \xHH (`bytes`) or are left out.
void appendEscaped(std::string& out, std::string_view value, bool bytes = false) {
    std::size_t i = 0;
    while (i < value.size()) {
        // Ordinary bytes go in runs.
        std::size_t run = i;
        while (run < value.size()) {
            const char c = value[run];
            if (c == '\\' || c == ',' || c == ';' || c == '\n' || isControl(c)) {
                break;
            }
            ++run;
        }
        out.append(value, i, run - i);
        if (run == value.size()) {
            return;
        }
        const char c = value[run];
        i = run + 1;
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case ',':
                out += "\\,";
                break;
            case ';':
                out += "\\;";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (bytes && c == '\r') {
                    out += "\\r";
                } else if (bytes) {
                    static const char hex[] = "0123456789ABCDEF";
                    const auto u = static_cast<unsigned char>(c);
                    out += "\\x";
                    out += hex[u >> 4];
                    out += hex[u & 0xF];
                }
        }
    }
}

bool isDate(std::string_view v) {
    const auto digits = [&](std::size_t from, std::size_t n) {
        for (std::size_t i = from; i < from + n; ++i) {
            if (v[i] < '0' || v[i] > '9') {
                return false;
            }
        }
        return true;
    };
    if (v.size() == 10) {
        return digits(0, 4) && v[4] == '-' && digits(5, 2) && v[7] == '-' && digits(8, 2);
    }
    return v.size() == 8 && digits(0, 8);
}

// The date of the first "Birthday:" line, when it is one that BDAY can hold.
std::string_view birthday(std::string_view text) {
    constexpr std::string_view kLabel = "Birthday:";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        if (line.substr(0, kLabel.size()) == kLabel) {
            const std::string_view value = detail::trimmed(line.substr(kLabel.size()));
            return isDate(value) ? value : std::string_view();
        }
        start = end + 1;
    }
    return {};
}

void appendCsvCell(std::string& out, std::string_view cell) {
    const bool quote = cell.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t' ||
                                          cell.back() == ' ' || cell.back() == '\t'));
    if (!quote) {
        out.append(cell);
        return;
    }
    out += '"';
    for (const char c : cell) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

void appendJoined(std::string& out, const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) {
        joined += joined.empty() ? "" : " ::: ";
        joined += item;
    }
    appendCsvCell(out, joined);
}

}  // namespace

std::string productId() {
    return "-//Quorvelin//Quorvelin " QUORVELIN_VERSION "//EN";
}

ContactWriter::ContactWriter(std::ostream& out, Format format) : out_(out), format_(format) {}

const ExportCounts& ContactWriter::counts() const {
    return counts_;
}

void ContactWriter::add(std::string_view friendText) {
    ++counts_.friends;
    text_.clear();
    if (!detail::appendAsUtf8(friendText, text_)) {
        ++counts_.notUtf8;
    }
    card_.clear();
    const std::string name = firstLine(text_);
    const std::vector<std::string> emails = findEmailAddresses(text_);
    const std::vector<std::string> phones = findPhoneNumbers(text_);
    if (format_ == Format::csv) {
        if (!headerWritten_) {
            card_ = "Name,E-mail Address,Phone,";
            card_.append(kTextColumn);
            card_ += "\r\n";
            headerWritten_ = true;
        }
        appendCsvCell(card_, name);
        card_ += ',';
        appendJoined(card_, emails);
        card_ += ',';
        appendJoined(card_, phones);
        card_ += ',';
        appendCsvCell(card_, text_);
        card_ += "\r\n";
        out_.write(card_.data(), static_cast<std::streamsize>(card_.size()));
        return;
    }
    // One content line, folded: at most 75 octets a line, never inside a UTF-8 character.
    const auto put = [this] {
        std::size_t pos = 0;
        std::size_t room = kFoldAt;
        for (;;) {
            std::size_t take = std::min(room, line_.size() - pos);
            if (pos + take < line_.size()) {
                while (take > 1 && (static_cast<unsigned char>(line_[pos + take]) & 0xC0) == 0x80) {
                    --take;
                }
            }
            card_.append(line_, pos, take);
            card_ += "\r\n";
            pos += take;
            if (pos >= line_.size()) {
                return;
            }
            card_ += ' ';
            room = kFoldAt - 1;
        }
    };
    card_ += "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:";
    card_ += productId();
    card_ += "\r\n";
    line_ = "FN:";
    appendEscaped(line_, name);
    put();
    // N as well as a name line tells it: "Family, Given" or "Given Middle Family".
    std::string parts[3];  // family, given, additional
    const bool looksLikeName = name.find_first_of("@0123456789") == std::string::npos;
    const std::size_t comma = name.find(',');
    if (!looksLikeName) {
        parts[0] = name;
    } else if (comma != std::string::npos) {
        parts[0] = detail::trimmed(std::string_view(name).substr(0, comma));
        parts[1] = detail::trimmed(std::string_view(name).substr(comma + 1));
    } else {
        const std::size_t first = name.find(' ');
        const std::size_t last = name.rfind(' ');
        if (first == std::string::npos) {
            parts[1] = name;
        } else {
            parts[1] = name.substr(0, first);
            parts[0] = name.substr(last + 1);
            parts[2] = detail::trimmed(std::string_view(name).substr(first, last - first));
        }
    }
    line_ = "N:";
    appendEscaped(line_, parts[0]);
    line_ += ';';
    appendEscaped(line_, parts[1]);
    line_ += ';';
    appendEscaped(line_, parts[2]);
    line_ += ";;";
    put();
    for (const std::string& email : emails) {
        line_ = "EMAIL;TYPE=INTERNET:";
        appendEscaped(line_, email);
        put();
    }
    for (const std::string& phone : phones) {
        line_ = "TEL:";
        appendEscaped(line_, phone);
        put();
    }
    const std::string_view bday = birthday(text_);
    if (!bday.empty()) {
        line_ = "BDAY:";
        line_.append(bday);
        put();
    }
    line_ = "NOTE:";
    appendEscaped(line_, text_);
    put();
    bool exact = true;
    for (const char c : text_) {
        exact = exact && !isControl(c);
    }
    if (!exact) {
        line_ = kTextProperty;
        line_ += ':';
        appendEscaped(line_, text_, true);
        put();
    }
    card_ += "END:VCARD\r\n";
    out_.write(card_.data(), static_cast<std::streamsize>(card_.size()));
}

void ContactWriter::finish() {
    if (format_ == Format::csv && !headerWritten_) {
        card_ = "Name,E-mail Address,Phone,";
        card_.append(kTextColumn);
        card_ += "\r\n";
        out_.write(card_.data(), static_cast<std::streamsize>(card_.size()));
        headerWritten_ = true;
    }
    out_.flush();
}

}  // namespace interchange
