// vCard 2.1, 3.0 and 4.0 cards into friend texts.
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/encoding.h"
#include "interchange/export.h"
#include "interchange/readers.h"

namespace interchange::detail {

namespace {

struct Property {
    std::string group;     // lower case, empty when none
    std::string name;      // upper case
    std::string types;     // lower case, ", " between them, without pref/internet/voice
    std::string encoding;  // upper case
    std::string charset;   // as written
    std::string label;     // the LABEL parameter of a 4.0 address
    std::string value;     // as in the file, unfolded
    int known = -1;        // index into kNames, -1 for any other name
    std::uint64_t line = 0;
};

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
bool isUtf8Charset(std::string_view name) {
    return equalsIgnoringCase(name, "UTF-8") || equalsIgnoringCase(name, "UTF8") ||
           equalsIgnoringCase(name, "US-ASCII") || equalsIgnoringCase(name, "ASCII");
}
bool isBinaryEncoding(std::string_view encoding) {
    return encoding == "B" || encoding == "BASE64";
}

// The property names this reader knows: the label a person reads before such a value, and
// whether it only keeps the file in order (bookkeeping, left out).
enum Known : int {
    kFn,
    kN,
    kOrg,
    kTitle,
    kAdr,
    kAbLabel,
    kProdId,
    kNote,
    kText,
    kTel,
    kEmail,
    kPhoto,
    kLogo,
    kSound,
    kKey,
    kOther,  // the labelled values from here on
};

struct KnownName {
    std::string_view name;
    std::string_view label;
    bool bookkeeping;
};

constexpr KnownName kNames[] = {
    {"FN", "Name", false},
    {"N", "Name", false},
    {"ORG", "Organisation", false},
    {"TITLE", "Title", false},
    {"ADR", "Address", false},
    {"X-ABLABEL", "Label", false},
    {"PRODID", "", true},
    {"NOTE", "Note", false},
    {kTextProperty, "Text", false},
    {"TEL", "Phone", false},
    {"EMAIL", "E-mail", false},
    {"PHOTO", "Photo", false},
    {"LOGO", "Logo", false},
    {"SOUND", "Sound", false},
    {"KEY", "Key", false},
    {"URL", "Web", false},
    {"BDAY", "Birthday", false},
    {"ANNIVERSARY", "Anniversary", false},
    {"NICKNAME", "Nickname", false},
    {"ROLE", "Role", false},
    {"CATEGORIES", "Categories", false},
    {"IMPP", "Messaging", false},
    {"GEO", "Location", false},
    {"TZ", "Time zone", false},
    {"LANG", "Language", false},
    {"GENDER", "Gender", false},
    {"LABEL", "Address label", false},
    {"MAILER", "Mailer", false},
    {"FBURL", "Free/busy", false},
    {"CALURI", "Calendar", false},
    {"CALADRURI", "Calendar requests", false},
    {"RELATED", "Related", false},
    {"MEMBER", "Member", false},
    {"AGENT", "Agent", false},
    {"X-ABDATE", "Date", false},
    {"X-ABRELATEDNAMES", "Related", false},
    {"X-AIM", "AIM", false},
    {"X-ICQ", "ICQ", false},
    {"X-MSN", "MSN", false},
    {"X-SKYPE", "Skype", false},
    {"X-GOOGLE-TALK", "Google Talk", false},
    {"VERSION", "", true},
    {"REV", "", true},
    {"UID", "", true},
    {"CLASS", "", true},
    {"SORT-STRING", "", true},
    {"KIND", "", true},
    {"CLIENTPIDMAP", "", true},
    {"SOURCE", "", true},
    {"NAME", "", true},
    {"PROFILE", "", true},
    {"XML", "", true},
    {"X-ABUID", "", true},
    {"X-ABSHOWAS", "", true},
    {"X-ABADR", "", true},
};

int knownIndex(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (kNames[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The label of any other name: "X-PHONETIC-FIRST-NAME" reads "Phonetic first name".
void otherLabel(std::string_view name, std::string& label) {
    label.clear();
    std::string_view rest = name;
    if (rest.size() > 2 && rest.substr(0, 2) == "X-") {
        rest.remove_prefix(2);
    }
    for (const char c : rest) {
        label += label.empty() ? upper(c) : (c == '-' || c == '_' ? ' ' : lower(c));
    }
    if (label.empty()) {
        label = name;
    }
}

// Appends `text` with its line ends made LF.
void appendLines(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t cr = text.find('\r', i);
        if (cr == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, cr - i));
        out += '\n';
        i = cr + 1;
        if (i < text.size() && text[i] == '\n') {
            ++i;
        }
    }
}

// Splits at each `sep` that no backslash escapes.
void splitUnescaped(std::string_view text, char sep, std::vector<std::string_view>& parts) {
    parts.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == sep) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
}

// Undoes the escapes of a text value: \n and \N, \\, \, \; and \:. With `bytes` also \r and
// \xHH, which Quorvelin's own export writes for control bytes.
void appendUnescaped(std::string_view text, std::string& out, bool bytes = false) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t bs = text.find('\\', i);
        if (bs == std::string_view::npos || bs + 1 == text.size()) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, bs - i));
        const char c = text[bs + 1];
        i = bs + 2;
        if (c == 'n' || c == 'N') {
            out += '\n';
        } else if (c == '\\' || c == ',' || c == ';' || c == ':') {
            out += c;
        } else if (bytes && c == 'r') {
            out += '\r';
        } else if (bytes && c == 'x' && i + 2 <= text.size() && hexDigit(text[i]) >= 0 &&
                   hexDigit(text[i + 1]) >= 0) {
            out += static_cast<char>(hexDigit(text[i]) * 16 + hexDigit(text[i + 1]));
            i += 2;
        } else {
            out += '\\';
            out += c;
        }
    }
}

class CardReader {
  public:
    CardReader(ByteInput& input, ImportCounts& counts) : input_(input), counts_(counts) {}

    bool run(const FriendSink& onFriend, const ProblemSink& onProblem) {
        bool inCard = false;
        bool broken = false;       // the card holds a line that is not a property
        bool outsideText = false;  // already told about text outside the cards here
        std::uint64_t cardStart = 0;
        std::uint64_t brokenLine = 0;
        std::string line;
        std::uint64_t lineNo = 0;
        auto problem = [&](std::uint64_t at, std::string reason) {
            ++counts_.unreadable;
            return onProblem(Problem{at, std::move(reason)});
        };
        auto noEnd = [&] { return problem(cardStart, "the card has no END:VCARD"); };
        prime();
        while (nextLogicalLine(line, lineNo)) {
            const std::string_view t = trimmed(line);
            const bool begin = equalsIgnoringCase(t, "BEGIN:VCARD");
            if (!inCard) {
                if (t.empty()) {
                    continue;
                }
                if (!begin) {
                    if (!outsideText && !problem(lineNo, "text outside a card is not read")) {
                        return false;
                    }
                    outsideText = true;
                    continue;
                }
            }
            if (begin) {
                if (inCard && !noEnd()) {
                    return false;
                }
                inCard = true;
                broken = false;
                outsideText = false;
                cardStart = lineNo;
                used_ = 0;
                continue;
            }
            if (equalsIgnoringCase(t, "END:VCARD")) {
                inCard = false;
                if (broken) {
                    if (!problem(cardStart, "line " + std::to_string(brokenLine) +
                                                " of the card is not a vCard property")) {
                        return false;
                    }
                    continue;
                }
                if (!finishCard(onFriend) &&
                    !problem(cardStart, "the card holds nothing readable")) {
                    return false;
                }
                continue;
            }
            if (broken || t.empty()) {
                continue;
            }
            if (used_ == props_.size()) {
                props_.emplace_back();
            }
            Property& p = props_[used_];
            if (parseProperty(line, p)) {
                p.line = lineNo;
                ++used_;
            } else if (used_ > 0 && isBinaryEncoding(props_[used_ - 1].encoding) &&
                       line.find(':') == std::string::npos) {
                // 2.1 lets base64 data run on over lines that are not indented.
            } else {
                broken = true;
                brokenLine = lineNo;
            }
        }
        if (inCard && !noEnd()) {
            return false;
        }
        return true;
    }

  private:
    void prime() {
        std::string_view first;
        hasPending_ = input_.readLine(first);
        if (hasPending_) {
            pending_.assign(first);
            pendingLine_ = input_.lineNumber();
        }
    }

    // A quoted-printable value whose line ends in '=' goes on in the next line.
    static bool softBreak(const std::string& line) {
        if (line.empty() || line.back() != '=') {
            return false;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            return false;
        }
        const std::string_view head(line.data(), colon);
        for (std::size_t i = 0; i + 16 <= head.size(); ++i) {
            if (equalsIgnoringCase(head.substr(i, 16), "QUOTED-PRINTABLE")) {
                return true;
            }
        }
        return false;
    }

    bool nextLogicalLine(std::string& line, std::uint64_t& lineNo) {
        if (!hasPending_) {
            return false;
        }
        line.swap(pending_);
        lineNo = pendingLine_;
        hasPending_ = false;
        std::string_view next;
        while (input_.readLine(next)) {
            // A soft break first: the line after it goes on with the value as it stands, a
            // leading blank included, which folding would drop.
            if (softBreak(line) && !equalsIgnoringCase(trimmed(next), "END:VCARD")) {
                line.pop_back();
                line.append(next);
                continue;
            }
            if (!next.empty() && (next[0] == ' ' || next[0] == '\t')) {
                line.append(next.substr(1));
                continue;
            }
            pending_.assign(next);
            pendingLine_ = input_.lineNumber();
            hasPending_ = true;
            break;
        }
        return true;
    }

    static void addTypes(std::string_view list, Property& p) {
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t comma = list.find(',', start);
            if (comma == std::string_view::npos) {
                comma = list.size();
            }
            std::string_view t = trimmed(list.substr(start, comma - start));
            while (!t.empty() && t.front() == '"') {
                t.remove_prefix(1);
            }
            while (!t.empty() && t.back() == '"') {
                t.remove_suffix(1);
            }
            start = comma + 1;
            if (t.empty() || equalsIgnoringCase(t, "pref") || equalsIgnoringCase(t, "internet") ||
                equalsIgnoringCase(t, "voice")) {
                continue;
            }
            if (!p.types.empty()) {
                p.types += ", ";
            }
            for (const char c : t) {
                p.types += lower(c);
            }
        }
    }

    static void addParameter(std::string_view key, std::string_view value, bool bare, Property& p) {
        if (bare) {
            if (equalsIgnoringCase(key, "QUOTED-PRINTABLE") || equalsIgnoringCase(key, "BASE64") ||
                equalsIgnoringCase(key, "8BIT") || equalsIgnoringCase(key, "7BIT")) {
                for (const char c : key) {
                    p.encoding += upper(c);
                }
            } else {
                addTypes(key, p);
            }
            return;
        }
        std::string_view unquoted = value;
        if (unquoted.size() >= 2 && unquoted.front() == '"' && unquoted.back() == '"') {
            unquoted = unquoted.substr(1, unquoted.size() - 2);
        }
        if (equalsIgnoringCase(key, "TYPE")) {
            addTypes(value, p);
        } else if (equalsIgnoringCase(key, "ENCODING")) {
            p.encoding.clear();
            for (const char c : unquoted) {
                p.encoding += upper(c);
            }
        } else if (equalsIgnoringCase(key, "CHARSET")) {
            p.charset.assign(unquoted);
        } else if (equalsIgnoringCase(key, "LABEL")) {
            p.label.assign(unquoted);
        }
    }

    // [group.]name *(;parameter) : value. False when the line is no property.
    static bool parseProperty(std::string_view line, Property& p) {
        std::size_t i = 0;
        std::size_t nameStart = 0;
        while (i < line.size() && (isNameChar(line[i]) || line[i] == '.')) {
            if (line[i] == '.') {
                nameStart = i + 1;
            }
            ++i;
        }
        if (i == line.size() || (line[i] != ':' && line[i] != ';') || nameStart == i) {
            return false;
        }
        p.group.clear();
        p.name.clear();
        p.types.clear();
        p.encoding.clear();
        p.charset.clear();
        p.label.clear();
        if (nameStart > 0) {
            for (const char c : line.substr(0, nameStart - 1)) {
                p.group += lower(c);
            }
        }
        for (const char c : line.substr(nameStart, i - nameStart)) {
            p.name += upper(c);
        }
        p.known = knownIndex(p.name);
        while (i < line.size() && line[i] == ';') {
            const std::size_t start = ++i;
            std::size_t eq = std::string_view::npos;
            bool quoted = false;
            while (i < line.size()) {
                const char c = line[i];
                if (c == '"') {
                    quoted = !quoted;
                } else if (!quoted && (c == ';' || c == ':')) {
                    break;
                } else if (!quoted && c == '=' && eq == std::string_view::npos) {
                    eq = i;
                }
                ++i;
            }
            if (i == line.size()) {
                return false;
            }
            if (eq == std::string_view::npos) {
                addParameter(trimmed(line.substr(start, i - start)), {}, true, p);
            } else {
                addParameter(trimmed(line.substr(start, eq - start)),
                             trimmed(line.substr(eq + 1, i - eq - 1)), false, p);
            }
        }
        p.value.assign(line.substr(i + 1));
        return true;
    }

    // The value in UTF-8, still escaped: quoted-printable decoded, the character set converted.
    std::string_view decoded(const Property& p) {
        std::string_view raw = p.value;
        if (p.encoding == "QUOTED-PRINTABLE") {
            qp_.clear();
            appendQuotedPrintable(raw, qp_);
            raw = qp_;
        }
        decoded_.clear();
        if (!p.charset.empty() && !isUtf8Charset(p.charset) &&
            charsets_.appendConverted(p.charset, raw, decoded_)) {
            return decoded_;
        }
        if (!appendAsUtf8(raw, decoded_)) {
            notUtf8_ = true;
        }
        return decoded_;
    }

    // The value decoded and unescaped, trimmed, in `out`.
    void textValue(const Property& p, std::string& out) {
        out.clear();
        const std::string_view d = decoded(p);
        unescaped_.clear();
        appendUnescaped(d, unescaped_);
        const std::string_view t = trimmed(unescaped_);
        appendLines(out, t);
    }

    // The components of a structured value, each decoded, unescaped and trimmed.
    void components(const Property& p, std::vector<std::string>& out) {
        const std::string_view d = decoded(p);
        splitUnescaped(d, ';', parts_);
        if (out.size() < parts_.size()) {
            out.resize(parts_.size());
        }
        for (std::size_t k = 0; k < out.size(); ++k) {
            out[k].clear();
            if (k < parts_.size()) {
                unescaped_.clear();
                appendUnescaped(parts_[k], unescaped_);
                appendLines(out[k], trimmed(unescaped_));
            }
        }
        componentCount_ = parts_.size();
    }

    void newLine() {
        if (!text_.empty()) {
            text_ += '\n';
        }
    }

    void labelled(std::string_view kind, std::string_view type, std::string_view value) {
        if (value.empty()) {
            return;
        }
        newLine();
        text_.append(kind);
        if (!type.empty()) {
            text_ += " (";
            text_.append(type);
            text_ += ')';
        }
        text_ += ": ";
        text_.append(value);
    }

    // The name in N put together in natural order: prefix, given, additional, family, suffix.
    void naturalName(const Property& p, std::string& out) {
        components(p, comps_);
        out.clear();
        const std::size_t order[] = {3, 1, 2, 0};
        for (const std::size_t k : order) {
            if (k < componentCount_ && !comps_[k].empty()) {
                if (!out.empty()) {
                    out += ' ';
                }
                for (const char c : comps_[k]) {
                    out += c == ',' ? ' ' : c;
                }
            }
        }
        if (componentCount_ > 4 && !comps_[4].empty()) {
            out += out.empty() ? "" : ", ";
            const std::string& suffixes = comps_[4];
            for (std::size_t i = 0; i < suffixes.size(); ++i) {
                out += suffixes[i];
                if (suffixes[i] == ',' && i + 1 < suffixes.size() && suffixes[i + 1] != ' ') {
                    out += ' ';
                }
            }
        }
    }

    void joinedOrganisation(const Property& p, std::string& out) {
        components(p, comps_);
        out.clear();
        for (std::size_t k = 0; k < componentCount_; ++k) {
            if (!comps_[k].empty()) {
                out += out.empty() ? "" : ", ";
                out += comps_[k];
            }
        }
    }

    std::string_view typeOf(const Property& p) {
        if (!p.group.empty()) {
            for (const auto& [group, label] : groupLabels_) {
                if (group == p.group) {
                    return label;
                }
            }
        }
        return p.types;
    }

    void address(const Property& p) {
        components(p, comps_);
        std::string& block = scratch2_;
        block.clear();
        auto line = [&](std::string_view s) {
            if (!s.empty()) {
                block += '\n';
                block.append(s);
            }
        };
        const auto comp = [&](std::size_t k) -> const std::string& {
            static const std::string none;
            return k < componentCount_ ? comps_[k] : none;
        };
        line(comp(0));
        line(comp(1));
        line(comp(2));
        std::string city = comp(3);
        if (!comp(4).empty()) {
            city += city.empty() ? "" : ", ";
            city += comp(4);
        }
        if (!comp(5).empty()) {
            city += city.empty() ? "" : " ";
            city += comp(5);
        }
        line(city);
        line(comp(6));
        if (block.empty() && !p.label.empty()) {
            unescaped_.clear();
            appendUnescaped(p.label, unescaped_);
            line(trimmed(unescaped_));
        }
        if (block.empty()) {
            return;
        }
        newLine();
        text_ += "Address";
        const std::string_view type = typeOf(p);
        if (!type.empty()) {
            text_ += " (";
            text_.append(type);
            text_ += ')';
        }
        text_ += ':';
        text_ += block;
    }

    static bool isBinary(const Property& p) {
        if (isBinaryEncoding(p.encoding)) {
            return true;
        }
        const bool media =
            p.known == kPhoto || p.known == kLogo || p.known == kSound || p.known == kKey;
        return media && startsWithIgnoringCase(trimmed(p.value), "data:");
    }

    // Quorvelin's own card: the whole text as it was exported.
    bool ownText() {
        bool ours = false;
        for (std::size_t k = 0; k < used_; ++k) {
            if (props_[k].known == kProdId && props_[k].value.find("-//Quorvelin//") == 0) {
                ours = true;
            }
        }
        if (!ours) {
            return false;
        }
        const Property* note = nullptr;
        for (std::size_t k = 0; k < used_; ++k) {
            if (props_[k].known == kText) {
                note = &props_[k];
                break;
            }
            if (props_[k].known == kNote && note == nullptr) {
                note = &props_[k];
            }
        }
        if (note == nullptr) {
            return false;
        }
        text_.clear();
        appendUnescaped(decoded(*note), text_, note->known == kText);
        return !text_.empty();
    }

    void buildText() {
        text_.clear();
        groupLabels_.clear();
        for (std::size_t k = 0; k < used_; ++k) {
            const Property& p = props_[k];
            if (p.known == kAbLabel && !p.group.empty()) {
                textValue(p, scratch_);
                std::string_view label = scratch_;
                if (label.size() > 8 && label.substr(0, 4) == "_$!<" &&
                    label.substr(label.size() - 4) == ">!$_") {
                    label = label.substr(4, label.size() - 8);
                    std::string lowered;
                    for (const char c : label) {
                        lowered += lower(c);
                    }
                    groupLabels_.emplace_back(p.group, lowered);
                } else {
                    groupLabels_.emplace_back(p.group, std::string(label));
                }
            }
        }
        // The name: FN, else N, else ORG, else the first e-mail address.
        std::string& name = name_;
        name.clear();
        std::string& fromN = fromN_;
        fromN.clear();
        bool nameIsOrg = false;
        for (std::size_t k = 0; k < used_ && name.empty(); ++k) {
            if (props_[k].known == kFn) {
                textValue(props_[k], name);
            }
        }
        for (std::size_t k = 0; k < used_ && fromN.empty(); ++k) {
            if (props_[k].known == kN) {
                naturalName(props_[k], fromN);
            }
        }
        const bool nameFromFn = !name.empty();
        if (name.empty()) {
            name = fromN;
        }
        for (std::size_t k = 0; k < used_ && name.empty(); ++k) {
            if (props_[k].known == kOrg) {
                joinedOrganisation(props_[k], name);
                nameIsOrg = !name.empty();
            }
        }
        for (std::size_t k = 0; k < used_ && name.empty(); ++k) {
            if (props_[k].known == kEmail) {
                textValue(props_[k], name);
            }
        }
        text_ = name;
        if (nameFromFn && !fromN.empty() && fromN != name) {
            labelled("Name", {}, fromN);
        }
        for (std::size_t k = 0; k < used_; ++k) {
            if (props_[k].known == kOrg && !nameIsOrg) {
                joinedOrganisation(props_[k], scratch_);
                if (!scratch_.empty()) {
                    newLine();
                    text_ += scratch_;
                }
            }
            nameIsOrg = nameIsOrg && props_[k].known != kOrg;
        }
        for (std::size_t k = 0; k < used_; ++k) {
            if (props_[k].known == kTitle) {
                textValue(props_[k], scratch_);
                if (!scratch_.empty()) {
                    newLine();
                    text_ += scratch_;
                }
            }
        }
        for (std::size_t k = 0; k < used_; ++k) {
            if (props_[k].known == kAdr) {
                address(props_[k]);
            }
        }
        bool firstFn = true;
        for (std::size_t k = 0; k < used_; ++k) {
            const Property& p = props_[k];
            const int n = p.known;
            if (n == kN || n == kOrg || n == kTitle || n == kAdr) {
                continue;
            }
            if (n == kAbLabel && !p.group.empty()) {
                bool labelsSomething = false;
                for (std::size_t j = 0; j < used_; ++j) {
                    labelsSomething = labelsSomething || (j != k && props_[j].group == p.group);
                }
                if (labelsSomething) {
                    continue;
                }
            }
            if (isBinary(p) || (n >= 0 && kNames[n].bookkeeping)) {
                ++counts_.leftOut[p.name];
                continue;
            }
            if (n == kFn && firstFn) {
                firstFn = false;
                continue;
            }
            textValue(p, scratch_);
            std::string_view value = scratch_;
            if (n == kTel && startsWithIgnoringCase(value, "tel:")) {
                value.remove_prefix(4);
            } else if (n == kEmail && startsWithIgnoringCase(value, "mailto:")) {
                value.remove_prefix(7);
            }
            if (n >= 0) {
                labelled(kNames[n].label, typeOf(p), value);
            } else {
                otherLabel(p.name, label_);
                labelled(label_, typeOf(p), value);
            }
        }
    }

    bool finishCard(const FriendSink& onFriend) {
        notUtf8_ = false;
        if (!ownText()) {
            buildText();
        }
        if (notUtf8_) {
            ++counts_.notUtf8;
        }
        if (!finishFriendText(text_, counts_)) {
            return false;
        }
        ++counts_.friends;
        onFriend(text_);
        return true;
    }

    ByteInput& input_;
    ImportCounts& counts_;
    Charsets charsets_;
    std::string pending_;
    std::uint64_t pendingLine_ = 0;
    bool hasPending_ = false;
    std::vector<Property> props_;
    std::size_t used_ = 0;
    std::vector<std::pair<std::string, std::string>> groupLabels_;
    std::vector<std::string_view> parts_;
    std::vector<std::string> comps_;
    std::size_t componentCount_ = 0;
    std::string label_, qp_, decoded_, unescaped_, scratch_, scratch2_, name_, fromN_, text_;
    bool notUtf8_ = false;
};

}  // namespace

bool readVcards(ByteInput& input, const FriendSink& onFriend, const ProblemSink& onProblem,
                ImportCounts& counts) {
    CardReader reader(input, counts);
    return reader.run(onFriend, onProblem);
}

}  // namespace interchange::detail
