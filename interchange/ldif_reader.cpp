// LDIF files (RFC 2849) of address books into friend texts: the records of a file, their
// attributes as mail programs write them (the Mozilla address book's above all), laid out by
// the friend text builder (text/friend_text.h) as CSV rows are, so that the same contact exported
// by Thunderbird as LDIF or as CSV gives the same text.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/encoding.h"
#include "interchange/readers.h"
#include "text/dates.h"
#include "text/friend_text.h"
#include "text/labels.h"

namespace interchange::detail {

namespace {

enum class Role : std::uint8_t {
    other,         // a value under a label made of the attribute's name
    fullName,      // cn, displayName
    namePart,      // givenName, sn, ...: `field` tells which
    labelled,      // a labelled value of `field`, of the type `type`
    ownLabel,      // a labelled value under `label`
    organisation,  // o, company
    title,         // title
    address,       // a part of the home or the work address
    birthYear,
    birthMonth,
    birthDay,  // Mozilla's "birthday": the day of the month
    leftOut,   // how a directory keeps the entry, or binary data: counted
    changeType,
};

enum class Block : std::uint8_t { home, work };

// Parts of an address in the order they are written (ColumnPart of the CSV reader).
constexpr int kPoBox = 0;
constexpr int kStreet = 20;
constexpr int kLocality = 30;
constexpr int kRegion = 40;
constexpr int kPostalCode = 50;
constexpr int kCountry = 60;
constexpr int kFormatted = 70;

struct Attribute {
    std::string_view name;  // lower case
    Role role;
    text::Field field = text::Field::note;
    std::string_view type = {};  // or the label of ownLabel
    Block block = Block::work;
    int part = 0;
};

// The attributes that mail programs and directories write for a person, by their names in lower
// case (LDIF names are read ignoring case). Mozilla's (Thunderbird, SeaMonkey) are facts about
// its export; the others are LDAP's for a person (RFC 4519, inetOrgPerson).
constexpr Attribute kAttributes[] = {
    {"cn", Role::fullName},
    {"commonname", Role::fullName},
    {"displayname", Role::fullName},
    {"givenname", Role::namePart, text::Field::givenName},
    {"gn", Role::namePart, text::Field::givenName},
    {"sn", Role::namePart, text::Field::familyName},
    {"surname", Role::namePart, text::Field::familyName},
    {"personaltitle", Role::namePart, text::Field::namePrefix},
    {"generationqualifier", Role::namePart, text::Field::nameSuffix},
    {"initials", Role::ownLabel, text::Field::note, "Initials"},
    {"mozillanickname", Role::labelled, text::Field::nickname},
    {"xmozillanickname", Role::labelled, text::Field::nickname},
    {"mail", Role::labelled, text::Field::email},
    {"mozillasecondemail", Role::labelled, text::Field::email},
    {"xmozillasecondemail", Role::labelled, text::Field::email},
    {"telephonenumber", Role::labelled, text::Field::phone, "work"},
    {"homephone", Role::labelled, text::Field::phone, "home"},
    {"hometelephonenumber", Role::labelled, text::Field::phone, "home"},
    {"mobile", Role::labelled, text::Field::phone, "mobile"},
    {"mobiletelephonenumber", Role::labelled, text::Field::phone, "mobile"},
    {"cellphone", Role::labelled, text::Field::phone, "mobile"},
    {"facsimiletelephonenumber", Role::labelled, text::Field::phone, "fax"},
    {"fax", Role::labelled, text::Field::phone, "fax"},
    {"pager", Role::labelled, text::Field::phone, "pager"},
    {"pagertelephonenumber", Role::labelled, text::Field::phone, "pager"},
    {"mozillahomestreet", Role::address, text::Field::note, {}, Block::home, kStreet},
    {"mozillahomestreet2", Role::address, text::Field::note, {}, Block::home, kStreet + 1},
    {"mozillahomelocalityname", Role::address, text::Field::note, {}, Block::home, kLocality},
    {"mozillahomestate", Role::address, text::Field::note, {}, Block::home, kRegion},
    {"mozillahomepostalcode", Role::address, text::Field::note, {}, Block::home, kPostalCode},
    {"mozillahomecountryname", Role::address, text::Field::note, {}, Block::home, kCountry},
    {"homepostaladdress", Role::address, text::Field::note, {}, Block::home, kFormatted},
    {"postofficebox", Role::address, text::Field::note, {}, Block::work, kPoBox},
    {"street", Role::address, text::Field::note, {}, Block::work, kStreet},
    {"streetaddress", Role::address, text::Field::note, {}, Block::work, kStreet},
    {"mozillaworkstreet2", Role::address, text::Field::note, {}, Block::work, kStreet + 1},
    {"l", Role::address, text::Field::note, {}, Block::work, kLocality},
    {"localityname", Role::address, text::Field::note, {}, Block::work, kLocality},
    {"st", Role::address, text::Field::note, {}, Block::work, kRegion},
    {"stateorprovincename", Role::address, text::Field::note, {}, Block::work, kRegion},
    {"postalcode", Role::address, text::Field::note, {}, Block::work, kPostalCode},
    {"c", Role::address, text::Field::note, {}, Block::work, kCountry},
    {"countryname", Role::address, text::Field::note, {}, Block::work, kCountry},
    {"co", Role::address, text::Field::note, {}, Block::work, kCountry},
    {"friendlycountryname", Role::address, text::Field::note, {}, Block::work, kCountry},
    {"postaladdress", Role::address, text::Field::note, {}, Block::work, kFormatted},
    {"o", Role::organisation},
    {"company", Role::organisation},
    {"organizationname", Role::organisation},
    {"ou", Role::labelled, text::Field::department},
    {"department", Role::labelled, text::Field::department},
    {"organizationalunitname", Role::labelled, text::Field::department},
    {"title", Role::title},
    {"description", Role::labelled, text::Field::note},
    {"mozillaworkurl", Role::labelled, text::Field::web, "work"},
    {"workurl", Role::labelled, text::Field::web, "work"},
    {"mozillahomeurl", Role::labelled, text::Field::web, "home"},
    {"homeurl", Role::labelled, text::Field::web, "home"},
    {"labeleduri", Role::labelled, text::Field::web},
    {"birthyear", Role::birthYear},
    {"birthmonth", Role::birthMonth},
    {"birthday", Role::birthDay},
    {"member", Role::labelled, text::Field::member},
    {"uniquemember", Role::labelled, text::Field::member},
    {"objectclass", Role::leftOut},
    {"modifytimestamp", Role::leftOut},
    {"createtimestamp", Role::leftOut},
    {"jpegphoto", Role::leftOut},
    {"photo", Role::leftOut},
    {"thumbnailphoto", Role::leftOut},
    {"audio", Role::leftOut},
    {"usercertificate", Role::leftOut},
    {"usersmimecertificate", Role::leftOut},
    {"changetype", Role::changeType},
};

const Attribute* findAttribute(std::string_view name) {
    for (const Attribute& a : kAttributes) {
        if (equalsIgnoringCase(a.name, name)) {
            return &a;
        }
    }
    return nullptr;
}

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// One attribute line: its name (without options), how its value is given, the value as written.
struct Line {
    std::string_view name;
    enum class Kind : std::uint8_t { plain, base64, url } kind = Kind::plain;
    std::string_view value;
};

// name *(";" option) ":" [":" | "<"] *" " value. False when the line is no attribute.
bool parseLine(std::string_view text, Line& line) {
    std::size_t i = 0;
    while (i < text.size() && isNameChar(text[i])) {
        ++i;
    }
    if (i == 0) {
        return false;
    }
    line.name = text.substr(0, i);
    while (i < text.size() && text[i] == ';') {  // options: a language, "binary"
        ++i;
        while (i < text.size() && isNameChar(text[i])) {
            ++i;
        }
    }
    if (i == text.size() || text[i] != ':') {
        return false;
    }
    ++i;
    line.kind = Line::Kind::plain;
    if (i < text.size() && text[i] == ':') {
        line.kind = Line::Kind::base64;
        ++i;
    } else if (i < text.size() && text[i] == '<') {
        line.kind = Line::Kind::url;
        ++i;
    }
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    line.value = text.substr(i);
    return true;
}

bool isLdifVersion(std::string_view text) {
    return startsWithIgnoringCase(text, "version:") && trimmed(text.substr(8)) == "1";
}

// A postal address of LDAP (RFC 4517): its lines between '$', "\24" a '$', "\5C" a backslash.
void appendPostalAddress(std::string_view value, std::string& out) {
    std::string line;
    const auto endLine = [&] {
        const std::string_view t = trimmed(line);
        if (!t.empty()) {
            if (!out.empty()) {
                out += '\n';
            }
            out.append(t);
        }
        line.clear();
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '$') {
            endLine();
        } else if (value[i] == '\\' && i + 2 < value.size() && value.substr(i + 1, 2) == "24") {
            line += '$';
            i += 2;
        } else if (value[i] == '\\' && i + 2 < value.size() &&
                   equalsIgnoringCase(value.substr(i + 1, 2), "5C")) {
            line += '\\';
            i += 2;
        } else {
            line += value[i];
        }
    }
    endLine();
}

class RecordReader {
  public:
    RecordReader(ByteInput& input, ImportCounts& counts, const FriendSink& onFriend,
                 const ProblemSink& onProblem)
        : input_(input), counts_(counts), onFriend_(onFriend), onProblem_(onProblem) {}

    bool run() {
        std::string_view physical;
        bool inComment = false;
        bool first = true;  // the first line of the file: it may be "version: 1"
        while (input_.readLine(physical)) {
            const std::uint64_t number = input_.lineNumber();
            if (!physical.empty() && physical[0] == ' ') {
                // A line that goes on with the one before it, without its blank.
                if (inComment) {
                    continue;
                }
                if (used_ > 0) {
                    lines_[used_ - 1].append(physical.substr(1));
                    continue;
                }
            }
            inComment = false;
            if (physical.empty()) {
                if (used_ > 0 && !endRecord()) {
                    return false;
                }
                continue;
            }
            if (physical[0] == '#') {
                inComment = true;
                continue;
            }
            if (used_ == 0) {
                recordStart_ = number;
            }
            if (used_ == lines_.size()) {
                lines_.emplace_back();
                numbers_.emplace_back();
            }
            lines_[used_].assign(physical);
            numbers_[used_] = number;
            ++used_;
            if (first && isLdifVersion(physical)) {
                used_ = 0;  // "version: 1" before the first record
            }
            first = false;
        }
        return used_ == 0 || endRecord();
    }

    void flushLeftOut() {
        for (auto& [name, count] : leftOut_) {
            counts_.leftOut[name] += count;
        }
        leftOut_.clear();
    }

  private:
    // Tells a record that cannot be read; false when onProblem asked to stop.
    bool problem(std::string reason) {
        ++counts_.unreadable;
        stopped_ = !onProblem_(Problem{recordStart_, std::move(reason)});
        return !stopped_;
    }

    void leftOut(std::string_view name) {
        for (auto& [known, count] : leftOut_) {
            if (known == name) {
                ++count;
                return;
            }
        }
        leftOut_.emplace_back(std::string(name), 1);
    }

    // The record of lines_[0, used_): read, handed over or told as a problem. False when
    // onProblem asked to stop.
    bool endRecord() {
        const std::size_t count = used_;
        used_ = 0;
        parsed_.resize(count);
        std::size_t broken = count;  // the first line that is no attribute
        for (std::size_t k = 0; k < count; ++k) {
            if (!parseLine(lines_[k], parsed_[k])) {
                parsed_[k] = Line{};  // no name: nothing of an earlier record's line
                broken = std::min(broken, k);
            }
        }
        if (broken == 0 || !equalsIgnoringCase(parsed_[0].name, "dn")) {
            return problem("the record does not start with dn:");
        }
        for (std::size_t k = 1; k < count; ++k) {
            const Line& l = parsed_[k];
            if (equalsIgnoringCase(l.name, "changetype") &&
                !equalsIgnoringCase(trimmed(l.value), "add")) {
                return problem("a change record (changetype: " + std::string(trimmed(l.value)) +
                               ") holds no contact");
            }
        }
        if (broken < count) {
            return problem("line " + std::to_string(numbers_[broken]) +
                           " of the record is not an LDIF attribute");
        }
        builder_.clear();
        notUtf8_ = false;
        if (!buildText(count)) {
            return !stopped_;  // told already
        }
        if (notUtf8_) {
            ++counts_.notUtf8;
        }
        std::string& text = builder_.finish();
        if (!finishFriendText(text, counts_)) {
            return problem("the record holds nothing readable");
        }
        ++counts_.friends;
        onFriend_(text, {});
        return true;
    }

    // The value of `line` as text: base64 decoded, UTF-8 (else read as Windows-1252), trimmed,
    // its line ends LF. False when the base64 cannot be decoded.
    bool valueOf(const Line& line, std::string& out) {
        std::string_view raw = line.value;
        if (line.kind == Line::Kind::base64) {
            decoded_.clear();
            if (!appendBase64(trimmed(raw), decoded_)) {
                return false;
            }
            raw = decoded_;
        }
        utf8_.clear();
        if (!appendAsUtf8(raw, utf8_)) {
            notUtf8_ = true;
        }
        out.clear();
        const std::string_view t = trimmed(utf8_);
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\r') {
                out += '\n';
                if (i + 1 < t.size() && t[i + 1] == '\n') {
                    ++i;
                }
            } else {
                out += t[i];
            }
        }
        return true;
    }

    // Lays out the record's attributes in builder_; false when the record could not be read
    // (and was told).
    bool buildText(std::size_t count) {
        std::string value;
        std::string label;
        std::string year, month, day;
        struct Part {
            Block block;
            int part;
            std::string value;
        };
        std::vector<Part> parts;
        std::vector<Block> blocks;  // in the order they first come
        for (std::size_t k = 1; k < count; ++k) {
            const Line& l = parsed_[k];
            const Attribute* a = findAttribute(l.name);
            if (a != nullptr && a->role == Role::changeType) {
                continue;
            }
            if (l.kind == Line::Kind::url || (a != nullptr && a->role == Role::leftOut)) {
                leftOut(a != nullptr ? a->name : l.name);  // a URL is not fetched
                continue;
            }
            if (!valueOf(l, value)) {
                problem("line " + std::to_string(numbers_[k]) +
                        " of the record holds base64 that cannot be decoded");
                return false;
            }
            if (value.empty()) {
                continue;
            }
            if (a == nullptr) {
                otherAttribute(l.name, value, label);
                continue;
            }
            switch (a->role) {
                case Role::fullName:
                    if (!builder_.fullName(value)) {
                        builder_.labelled(text::Field::name, {}, value);
                    }
                    break;
                case Role::namePart:
                    builder_.namePart(a->field, value);
                    break;
                case Role::labelled:
                    builder_.labelled(a->field, a->type, value);
                    break;
                case Role::ownLabel:
                    builder_.labelled(a->type, {}, value);
                    break;
                case Role::organisation:
                    builder_.organisation(value);
                    break;
                case Role::title:
                    builder_.title(value);
                    break;
                case Role::address:
                    if (std::find(blocks.begin(), blocks.end(), a->block) == blocks.end()) {
                        blocks.push_back(a->block);
                    }
                    parts.push_back({a->block, a->part, {}});
                    if (a->part == kFormatted) {
                        appendPostalAddress(value, parts.back().value);
                    } else {
                        parts.back().value = value;
                    }
                    break;
                case Role::birthYear:
                    year = value;
                    break;
                case Role::birthMonth:
                    month = value;
                    break;
                case Role::birthDay:
                    if (value.size() > 2) {
                        date(text::Field::birthday, value);  // a whole date, not Mozilla's day
                    } else {
                        day = value;
                    }
                    break;
                case Role::other:
                case Role::leftOut:
                case Role::changeType:
                    break;
            }
        }
        std::stable_sort(parts.begin(), parts.end(),
                         [](const Part& x, const Part& y) { return x.part < y.part; });
        for (const Block block : blocks) {
            std::string_view formatted;
            for (const Part& p : parts) {
                if (p.block == block && p.part == kFormatted) {
                    formatted = p.value;
                    break;
                }
            }
            builder_.beginAddress(block == Block::home ? "home" : "work", formatted);
            for (const Part& p : parts) {
                if (p.block == block && p.part != kFormatted) {
                    builder_.addressPart(partOf(p.part), p.value);
                }
            }
            builder_.endAddress();
        }
        // Mozilla's birthday in three attributes; parts that make no date stay as written.
        if ((!year.empty() || !month.empty() || !day.empty()) &&
            !builder_.date(text::Field::birthday, {year, month, day})) {
            builder_.labelled("Birth year", {}, year);
            builder_.labelled("Birth month", {}, month);
            builder_.labelled("Birth day", {}, day);
        }
        return true;
    }

    // An attribute that the table of persons' attributes does not know: a program's own name
    // (text/labels.h), else a value under a label made of its name.
    void otherAttribute(std::string_view name, std::string_view value, std::string& label) {
        const text::VendorName* vendor = text::findVendorName(name);
        if (vendor == nullptr) {
            text::appendOtherLabel(name, label);
            builder_.labelled(label, {}, value);
            return;
        }
        switch (vendor->use) {
            case text::VendorUse::value:
                if (!vendor->label.empty()) {
                    builder_.labelled(vendor->label, vendor->service, value);
                } else {
                    builder_.labelled(vendor->field, vendor->service, value);
                }
                break;
            case text::VendorUse::date:
                date(vendor->field, value);
                break;
            case text::VendorUse::programOnly:
                label.clear();
                appendLower(label, name);
                leftOut(label);
                break;
        }
    }

    // A date as YYYY-MM-DD when it reads one way only; anything else as written.
    void date(text::Field field, std::string_view value) {
        if (text::readDate(value, date_)) {
            builder_.labelled(field, {}, date_);
        } else {
            builder_.labelled(field, {}, value);
        }
    }

    static text::AddressPart partOf(int part) {
        switch (part - part % 10) {
            case kPoBox:
                return text::AddressPart::poBox;
            case kStreet:
                return text::AddressPart::street;
            case kLocality:
                return text::AddressPart::locality;
            case kRegion:
                return text::AddressPart::region;
            case kPostalCode:
                return text::AddressPart::postalCode;
            default:
                return text::AddressPart::country;
        }
    }

    ByteInput& input_;
    ImportCounts& counts_;
    const FriendSink& onFriend_;
    const ProblemSink& onProblem_;
    text::FriendTextBuilder builder_{text::kBySection};
    // The logical lines of the record being read (continuations joined, comments left out),
    // and the number of the first physical line of each.
    std::vector<std::string> lines_;
    std::vector<std::uint64_t> numbers_;
    std::size_t used_ = 0;
    std::vector<Line> parsed_;
    std::uint64_t recordStart_ = 0;
    std::vector<std::pair<std::string, std::uint64_t>> leftOut_;
    std::string decoded_, utf8_, date_;
    bool notUtf8_ = false;
    bool stopped_ = false;
};

}  // namespace

bool isLdifStart(std::string_view line) {
    return startsWithIgnoringCase(line, "dn:") || isLdifVersion(line);
}

bool readLdif(ByteInput& input, const FriendSink& onFriend, const ProblemSink& onProblem,
              ImportCounts& counts) {
    RecordReader reader(input, counts, onFriend, onProblem);
    const bool ok = reader.run();
    reader.flushLeftOut();
    return ok;
}

}  // namespace interchange::detail
