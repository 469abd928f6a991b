// CSV files with a header row (Google Contacts, Outlook, Thunderbird and the like) into
// friend texts. The cells come from libcsv.
#include <csv.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/encoding.h"
#include "interchange/export.h"
#include "interchange/readers.h"
#include "text/dates.h"
#include "text/friend_text.h"
#include "text/labels.h"

namespace interchange::detail {

namespace {

// What the cells of a column are, as its header tells. classify() chooses the role once for each
// header, and buildText() switches on it for the cells of the later rows that are not empty.
enum class Role {
    other,
    fullName,
    given,
    middle,
    family,
    prefix,
    suffix,
    nickname,
    email,
    phone,
    web,
    pairType,     // "E-mail 1 - Type"
    pairValue,    // "E-mail 1 - Value"
    pairService,  // "IM 1 - Service"
    addressPart,
    addressType,
    organisation,
    title,
    department,
    birthday,
    anniversary,
    birthYear,
    birthMonth,
    birthDay,
    notes,
    groups,  // Google's groups ("Group Membership", "Labels")
    // Left out of the friend's text, but counted in leftOut under the header.
    bookkeeping,
    wholeText,
    vendor,  // a column that the table of programs' own names knows (text/labels.h)
};

// Parts of an address in the order they are written; the lines of a street follow it.
enum ColumnPart {
    // The steps of ten leave room for the lines of a street: "Street 3" is 22, which sorts after
    // 20 and before 30 and is still turned back into a street by CsvReader::addressPart().
    poBox = 0,
    extended = 10,
    street = 20,
    city = 30,
    region = 40,
    postalCode = 50,
    country = 60,
    formatted = 70
};

// One header cell as classify() reads it. Its place in CsvReader's columns_ is the place of its
// cells in the rows, so a column of no use still needs its entry.
struct Column {
    std::string header;
    Role role = Role::other;
    std::string key;      // the pair or address the column belongs to
    std::string kind;     // the label of a pair's value, the type of a phone or an address
    int field = -1;       // the Field of a pair's value, when it has one
    bool custom = false;  // a pair's value is named by its type
    int part = 0;         // ColumnPart, and the street's line
    // Points to the entry that findVendorName() gave and is not owned; set where the role is
    // `vendor`, null otherwise.
    const text::VendorName* vendor = nullptr;
};

// The columns that make up one labelled value, brought together by their key: "E-mail 1 - Type"
// and "E-mail 1 - Value" both have the key "E-mail 1". An index of -1 means that the header has no
// such column; without a value column nothing is written.
struct Pair {
    std::string key;
    std::string kind;  // the label when there is no field
    int field = -1;
    bool custom = false;
    int typeColumn = -1;
    int valueColumn = -1;
    int serviceColumn = -1;  // the messaging service of Google's "IM 1 - Service"
};

// The columns of one postal address, brought together by key like those of a pair. `type` is what
// the headers themselves tell ("work" for "Business City"); a type column that holds something in
// a row takes its place for that row.
struct Address {
    std::string key;
    std::string type;
    int typeColumn = -1;
    std::vector<std::pair<int, int>> parts;  // (ColumnPart, column)
};

std::string lowered(std::string_view s) {
    std::string out;
    appendLower(out, s);
    return out;
}

// The whole of `h` has to match one of the names, so "Street 2" is not taken for "Street".
bool oneOf(std::string_view h, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return equalsIgnoringCase(h, n); });
}

// The ColumnPart (with the street's line added) that `name` stands for, or -1 where it is no part
// of an address. classify() asks with the words after the dash in "Address 2 - City" and with
// those after the first word in "Home City".
int addressPartOf(std::string_view name) {
    if (oneOf(name, {"PO Box", "Address PO Box"})) {  // Outlook: "Business Address PO Box"
        return poBox;
    }
    if (oneOf(name, {"Extended Address"})) {
        return extended;
    }
    if (oneOf(name, {"Street", "Address"})) {
        return street;
    }
    if (oneOf(name, {"Street 2", "Address 2"})) {
        return street + 1;
    }
    if (oneOf(name, {"Street 3", "Address 3"})) {
        return street + 2;
    }
    if (oneOf(name, {"City"})) {
        return city;
    }
    if (oneOf(name, {"State", "Region"})) {
        return region;
    }
    if (oneOf(name, {"Postal Code", "ZipCode", "Zip Code"})) {
        return postalCode;
    }
    if (oneOf(name, {"Country", "Country/Region"})) {
        return country;
    }
    if (oneOf(name, {"Formatted"})) {
        return formatted;
    }
    return -1;
}

// Goes from the strictest reading to the loosest, and the first that fits wins: whole names, the
// table of programs' names, headers with a dash, an address after its kind, and last a telling
// word anywhere. The order matters: "Phone 1 - Type" contains "phone" and would become a phone
// number if the last test came sooner. Callers trim the header first.
Column classify(std::string_view header) {
    Column c;
    c.header = std::string(header);
    const std::string_view h = header;
    struct Named {
        std::initializer_list<std::string_view> names;
        Role role;
    };
    // A bare "Title" is the part before a name; a title at work is known by its longer headers,
    // "Job Title" and "Organization Title".
    const Named simple[] = {
        {{"Name", "Display Name", "Full Name"}, Role::fullName},
        {{"Given Name", "First Name"}, Role::given},
        {{"Additional Name", "Middle Name"}, Role::middle},
        {{"Family Name", "Last Name"}, Role::family},
        {{"Name Prefix", "Title"}, Role::prefix},
        {{"Name Suffix", "Suffix"}, Role::suffix},
        {{"Nickname"}, Role::nickname},
        {{"E-mail Address", "E-mail 2 Address", "E-mail 3 Address", "Primary Email",
          "Secondary Email", "Email", "E-mail", "Email Address"},
         Role::email},
        {{"E-mail Type", "E-mail 2 Type", "E-mail 3 Type"}, Role::bookkeeping},
        {{"Web Page", "Web Page 1", "Web Page 2", "Personal Web Page", "Website"}, Role::web},
        {{"Company", "Organization", "Organisation", "Organization Name"}, Role::organisation},
        {{"Job Title", "Organization Title"}, Role::title},
        {{"Department", "Organization Department"}, Role::department},
        {{"Birthday"}, Role::birthday},
        {{"Anniversary"}, Role::anniversary},
        {{"Birth Year"}, Role::birthYear},
        {{"Birth Month"}, Role::birthMonth},
        {{"Birth Day"}, Role::birthDay},
        {{"Notes", "Note"}, Role::notes},
        {{"Group Membership", "Labels"}, Role::groups},
        {{kTextColumn}, Role::wholeText},
    };
    for (const Named& n : simple) {
        if (oneOf(h, n.names)) {
            c.role = n.role;
            return c;
        }
    }
    // Asked before the header is taken apart, so a name in the table counts as a whole even if it
    // contains a dash or the word "phone".
    c.vendor = text::findVendorName(h);
    if (c.vendor != nullptr) {
        c.role = Role::vendor;
        return c;
    }
    // Google: "E-mail 1 - Value", "Address 2 - City", "Organization 1 - Title".
    const std::size_t dash = h.find(" - ");
    if (dash != std::string_view::npos) {
        // "E-mail 1 - Value" gives left "E-mail 1", which is the key, right "Value" and kind
        // "E-mail". The key keeps the number, so that the columns of "E-mail 2" form a pair of
        // their own.
        const std::string_view left = h.substr(0, dash);
        const std::string_view right = h.substr(dash + 3);
        const std::size_t space = left.rfind(' ');
        const std::string_view kind =
            space == std::string_view::npos ? left : left.substr(0, space);
        c.key = std::string(left);
        // Google's newer files name the type "Label".
        const bool typeColumn =
            equalsIgnoringCase(right, "Type") || equalsIgnoringCase(right, "Label");
        if (equalsIgnoringCase(kind, "Address")) {
            if (typeColumn) {
                c.role = Role::addressType;
                return c;
            }
            const int part = addressPartOf(right);
            if (part >= 0) {
                c.role = Role::addressPart;
                c.part = part;
                return c;
            }
            // A part that is not known keeps Role::other, so its cell is written under the full
            // header instead of getting lost.
            return c;
        }
        // The number in the header plays no part here: buildText() takes the first name and the
        // first title that hold something, and writes further ones under their headers.
        if (equalsIgnoringCase(kind, "Organization")) {
            c.role = equalsIgnoringCase(right, "Name")         ? Role::organisation
                     : equalsIgnoringCase(right, "Title")      ? Role::title
                     : equalsIgnoringCase(right, "Department") ? Role::department
                                                               : Role::other;
            return c;
        }
        const bool service = equalsIgnoringCase(right, "Service");
        if (typeColumn || equalsIgnoringCase(right, "Value") || service) {
            c.role = service ? Role::pairService : typeColumn ? Role::pairType : Role::pairValue;
            // The kinds of Google's pairs; a custom field is named by its type.
            static const std::pair<std::string_view, text::Field> kinds[] = {
                {"E-mail", text::Field::email}, {"Phone", text::Field::phone},
                {"Website", text::Field::web},  {"Relation", text::Field::related},
                {"Event", text::Field::date},   {"IM", text::Field::messaging}};
            // Serves as the label in pair() when none of the kinds below matches and `field` stays
            // -1.
            c.kind = std::string(kind);
            for (const auto& [from, field] : kinds) {
                if (equalsIgnoringCase(kind, from)) {
                    c.field = static_cast<int>(field);
                }
            }
            c.custom = kind.empty() || equalsIgnoringCase(kind, "Custom text::Field");
            return c;
        }
        return c;
    }
    // Outlook and Thunderbird addresses: "Business Street", "Home City", "Work ZipCode".
    const std::size_t space = h.find(' ');
    if (space != std::string_view::npos) {
        // "Business Address PO Box" splits into "Business" and "Address PO Box", which is why
        // addressPartOf() knows that longer name. The first word is also the key, so the
        // "Business" columns gather in one address wherever they stand in the header.
        const std::string_view first = h.substr(0, space);
        const int part = addressPartOf(h.substr(space + 1));
        if (part >= 0 && part != formatted && oneOf(first, {"Business", "Home", "Other", "Work"})) {
            c.role = Role::addressPart;
            c.part = part;
            c.key = std::string(first);
            c.kind = equalsIgnoringCase(first, "Business") ? "work" : lowered(first);
            return c;
        }
    }
    if (containsIgnoringCase(h, "phone") || containsIgnoringCase(h, "fax") ||
        containsIgnoringCase(h, "pager") || containsIgnoringCase(h, "mobile")) {
        c.role = Role::phone;
        // "Business Phone 2" is a work phone, "Mobile Number" a mobile one.
        std::string type;
        // "Home Fax 2" gives "home fax". Numbers, "phone" and "number" are dropped because they
        // tell nothing about the kind of phone; columns that differ only in them get the same
        // type.
        std::size_t start = 0;
        while (start < h.size()) {
            std::size_t end = h.find(' ', start);
            if (end == std::string_view::npos) {
                end = h.size();
            }
            std::string word = lowered(h.substr(start, end - start));
            start = end + 1;
            if (word.empty() || word == "phone" || word == "number" ||
                word.find_first_not_of("0123456789") == std::string::npos) {
                continue;
            }
            if (word == "business") {
                word = "work";
            }
            type += type.empty() ? "" : " ";
            type += word;
        }
        c.kind = type;
        return c;
    }
    return c;
}

// Values that say nothing about a friend; buildText() leaves them out and counts them under the
// header. The zero dates are matched in every column, the words only under their own headers, so a
// note that reads "Normal" is kept.
bool isOutlookDefault(const Column& c, std::string_view value) {
    if (value == "0/0/00" || value == "0/0/0000" || value == "00/00/00") {
        return true;
    }
    return (oneOf(c.header, {"Priority", "Sensitivity"}) && value == "Normal") ||
           (oneOf(c.header, {"Private"}) && value == "False") ||
           (oneOf(c.header, {"Gender"}) && value == "Unspecified");
}

constexpr std::size_t kFirstBlock = 4096;  // libcsv's first block for a cell's bytes

int cellSpace(unsigned char /*c*/) {
    return 0;  // blanks around a cell belong to it
}

// libcsv as every read here uses it: each line end reported, blanks kept in the cells.
bool startParser(csv_parser& parser) {
    // Without CSV_REPALL_NL libcsv passes over empty lines in silence, and the line numbers told
    // with problems would fall behind. The option also reports the LF of a CR LF by itself, which
    // onRow() has to sort out.
    if (csv_init(&parser, CSV_REPALL_NL) != 0) {
        return false;
    }
    csv_set_space_func(&parser, cellSpace);
    csv_set_blk_size(&parser, kFirstBlock);
    return true;
}

// Hands `bytes` to libcsv; false when it stopped at an error. libcsv grows its buffer for a
// cell by a fixed block: the bytes go in pieces, and after each the block is made as large as
// the buffer, so that a long cell costs a few copies of itself rather than one per block.
bool parse(csv_parser& parser, std::string_view bytes, void (*onCell)(void*, std::size_t, void*),
           void (*onRow)(int, void*), void* data) {
    constexpr std::size_t piece = std::size_t{64} * 1024;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        // Fewer bytes handled than given means an error, whose reason csv_error() then tells from
        // the same parser.
        if (csv_parse(&parser, bytes.data() + at, n, onCell, onRow, data) != n) {
            return false;
        }
        // With a buffer of 64 KiB the next growth adds another 64 KiB and so doubles it. The lower
        // bound keeps the block at 4096 bytes while the buffer is smaller than that.
        csv_set_blk_size(&parser, std::max(kFirstBlock, csv_get_buffer_size(&parser)));
    }
    return true;
}

// Ends the parse: read leniently up to here; at the end, a quote still open is an error.
int finishParser(csv_parser& parser, void (*onCell)(void*, std::size_t, void*),
                 void (*onRow)(int, void*), void* data) {
    // Set only now because CSV_STRICT during the parse would refuse stray quotes that the lenient
    // reading accepts. csv_fini() needs both strict options to report an open quote; without them
    // it would pass the unfinished cell on as a good one.
    csv_set_opts(&parser, CSV_REPALL_NL | CSV_STRICT | CSV_STRICT_FINI);
    // Also hands over a last row that has no line end after it.
    return csv_fini(&parser, onCell, onRow, data);
}

// A row holds something when a cell holds more than blanks.
template <typename Cells>
bool holdsText(const Cells& cells, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        if (!trimmed(cells[k]).empty()) {
            return true;
        }
    }
    return false;
}

// The first row of a text that holds something, read as the reader reads its rows.
class FirstRow {
  public:
    // False when the text ends before such a row does (a quote still open included).
    bool read(std::string_view text) {
        // onCell() gathers cells until onRow() meets a row that holds something and sets done_;
        // callbacks after that change nothing. The text is still parsed to its end, so the cost
        // grows with all of `text` and not just with its first row.
        csv_parser parser{};
        if (!startParser(parser)) {
            return false;
        }
        (void)parse(parser, text, onCell, onRow, this);
        // A text of one row without a line end is reported only when the parse is finished.
        if (!done_) {
            (void)finishParser(parser, onCell, onRow, this);
        }
        csv_free(&parser);
        return done_;
    }
    const std::vector<std::string>& cells() const { return cells_; }

  private:
    static void onCell(void* data, std::size_t size, void* self) {
        auto& r = *static_cast<FirstRow*>(self);
        if (!r.done_) {
            // A null pointer is kept as an empty cell, so that the cells after it stay in their
            // columns.
            r.cells_.emplace_back(data == nullptr ? "" : static_cast<const char*>(data),
                                  data == nullptr ? 0 : size);
        }
    }
    static void onRow(int /*terminator*/, void* self) {
        auto& r = *static_cast<FirstRow*>(self);
        if (!r.done_) {
            r.done_ = holdsText(r.cells_, r.cells_.size());
            if (!r.done_) {
                // Empty lines or a row such as ",,," before the header are forgotten, as
                // CsvReader::row() passes over them too.
                r.cells_.clear();
            }
        }
    }

    std::vector<std::string> cells_;
    bool done_ = false;
};

// Control characters are refused, tabs and line breaks among them, as is text that is not UTF-8.
// isCsvHeader() uses this to tell plain headings from other data.
bool printable(std::string_view cell) {
    for (const char c : cell) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return isUtf8(cell);
}

// Turns CSV into friend texts while it is being read. libcsv calls onCell() for a cell and onRow()
// at the end of a row; row() makes the first row with text the header and later ones friends. The
// strings in cells_ and values_ are used again from row to row, so entries from cellCount_ on are
// remains of longer rows and must not be read. An object serves one input, as the header is never
// forgotten.
class CsvReader {
  public:
    // Only references are kept: the counts and both sinks have to outlive the reader.
    CsvReader(ImportCounts& counts, const FriendSink& onFriend, const ProblemSink& onProblem)
        : counts_(counts), onFriend_(onFriend), onProblem_(onProblem) {}

    // False comes in two ways: with `error` filled when libcsv failed, or with `error` untouched
    // when onProblem_ answered false. Friends handed on before that stay with the sink.
    bool run(ByteInput& input, std::string& error) {
        csv_parser parser{};
        if (!startParser(parser)) {
            error = "cannot start reading CSV";
            return false;
        }
        std::string_view chunk;
        bool ok = true;
        // A chunk may end in the middle of a cell or row; the parser keeps its state until the
        // next one.
        while (!stopped_ && input.readChunk(chunk)) {
            if (!parse(parser, chunk, onCell, onRow, this)) {
                error = std::string("cannot read the CSV: ") + csv_strerror(csv_error(&parser));
                ok = false;
                break;
            }
        }
        if (ok && !stopped_) {
            if (finishParser(parser, onCell, onRow, this) != 0) {
                ++counts_.unreadable;
                // An open quote swallows everything after it, so the problem names the line where
                // its row began and not the last line of the input.
                stopped_ = !onProblem_(Problem{rowStart_, "a quoted cell is not closed"});
            }
        }
        csv_free(&parser);
        return ok && !stopped_;
    }

  private:
    static void onCell(void* data, std::size_t size, void* self) {
        auto& r = *static_cast<CsvReader*>(self);
        const std::string_view cell(data == nullptr ? "" : static_cast<const char*>(data),
                                    data == nullptr ? 0 : size);
        if (r.cellCount_ == r.cells_.size()) {
            r.cells_.emplace_back();
        }
        // Copied, because libcsv uses its own buffer again for the next cell.
        r.cells_[r.cellCount_++].assign(cell);
        // Line breaks inside quoted cells: CR LF, CR or LF each end one line.
        for (std::size_t i = 0; i < cell.size(); ++i) {
            if (cell[i] == '\n' ||
                (cell[i] == '\r' && (i + 1 == cell.size() || cell[i + 1] != '\n'))) {
                ++r.line_;
            }
        }
        // With a cell since the CR, the next LF ends a row of its own.
        r.afterCr_ = false;
    }

    static void onRow(int terminator, void* self) {
        auto& r = *static_cast<CsvReader*>(self);
        if (terminator == '\n' && r.afterCr_ && r.cellCount_ == 0) {
            r.afterCr_ = false;  // the LF of a CR LF
            return;
        }
        if (!r.stopped_) {
            r.row();
        }
        // A last row that ends with the input comes with neither terminator and adds no line.
        if (terminator == '\r' || terminator == '\n') {
            ++r.line_;
        }
        r.afterCr_ = terminator == '\r';
        r.rowStart_ = r.line_;
        r.cellCount_ = 0;
    }

    // Sorts the columns into what row() and buildText() need later: one Column for each cell, and
    // one Pair or Address for each key, in the order in which the keys first appear.
    void header() {
        columns_.clear();
        pairs_.clear();
        addresses_.clear();
        wholeText_ = -1;
        for (std::size_t k = 0; k < cellCount_; ++k) {
            columns_.push_back(classify(trimmed(cells_[k])));
            const Column& c = columns_.back();
            const int index = static_cast<int>(k);
            if (c.role == Role::wholeText) {
                wholeText_ = index;
            } else if (c.role == Role::pairType || c.role == Role::pairValue ||
                       c.role == Role::pairService) {
                auto it = std::find_if(pairs_.begin(), pairs_.end(),
                                       [&](const Pair& p) { return p.key == c.key; });
                if (it == pairs_.end()) {
                    // Starts with no columns; the index is filled in just below, and the other
                    // columns of the key add theirs when the loop reaches them.
                    pairs_.push_back({c.key, c.kind, c.field, c.custom, -1, -1, -1});
                    it = pairs_.end() - 1;
                }
                (c.role == Role::pairType    ? it->typeColumn
                 : c.role == Role::pairValue ? it->valueColumn
                                             : it->serviceColumn) = index;
            } else if (c.role == Role::addressPart || c.role == Role::addressType) {
                auto it = std::find_if(addresses_.begin(), addresses_.end(),
                                       [&](const Address& a) { return a.key == c.key; });
                if (it == addresses_.end()) {
                    addresses_.push_back({c.key, c.kind, -1, {}});
                    it = addresses_.end() - 1;
                }
                if (c.role == Role::addressType) {
                    it->typeColumn = index;
                } else {
                    it->parts.emplace_back(c.part, index);
                }
            }
        }
        for (Address& a : addresses_) {
            // Orders by part and then by column, so the address is written in its proper order
            // even if the file has the city before the street.
            std::stable_sort(a.parts.begin(), a.parts.end());
        }
        haveHeader_ = true;
    }

    // The cell `k` as UTF-8, trimmed, its line ends LF; empty past the end of the row.
    std::string_view value(std::size_t k) {
        // The test is against the row and not against values_.size(): a short row after a long one
        // would otherwise show cells of the earlier friend.
        return k < cellCount_ ? std::string_view(values_[k]) : std::string_view();
    }

    // The parts of an address in the order they are written.
    static text::AddressPart addressPart(int part) {
        // Takes the street's line off: 22 - 2 is 20, the street. `formatted` does not get here, as
        // address() passes over it.
        switch (part - part % 10) {
            case poBox:
                return text::AddressPart::poBox;
            case extended:
                return text::AddressPart::extended;
            case street:
                return text::AddressPart::street;
            case city:
                return text::AddressPart::locality;
            case region:
                return text::AddressPart::region;
            case postalCode:
                return text::AddressPart::postalCode;
            default:
                return text::AddressPart::country;
        }
    }

    // Writes one address from all of its columns. The formatted text is looked for first because
    // beginAddress() takes it before the single parts follow, while the sorting puts it last.
    void address(const Address& a) {
        std::string_view formattedText;
        for (const auto& [part, column] : a.parts) {
            if (part == formatted) {
                formattedText = value(static_cast<std::size_t>(column));
            }
        }
        std::string_view type = a.type;
        if (a.typeColumn >= 0) {
            std::string_view t = value(static_cast<std::size_t>(a.typeColumn));
            // "* Home" becomes "home", so a label with Google's mark reads like one without it.
            if (t.substr(0, 2) == "* ") {
                t.remove_prefix(2);
            }
            if (!t.empty()) {
                type_.clear();
                appendLower(type_, t);
                // `type` is now a view of type_, which must not change while `type` is in use.
                type = type_;
            }
        }
        builder_.beginAddress(type, formattedText);
        for (const auto& [part, column] : a.parts) {
            if (part != formatted) {
                builder_.addressPart(addressPart(part), value(static_cast<std::size_t>(column)));
            }
        }
        builder_.endAddress();
    }

    // Writes the values of one pair. What it is called is settled first, by its Field, its kind or
    // its own type; then type_ is made up of the service and the type, and last each value in the
    // cell is written with both.
    void pair(const Pair& p) {
        if (p.valueColumn < 0) {
            return;
        }
        std::string_view values = value(static_cast<std::size_t>(p.valueColumn));
        std::string_view type;
        if (p.typeColumn >= 0) {
            type = value(static_cast<std::size_t>(p.typeColumn));
            if (type.substr(0, 2) == "* ") {
                type.remove_prefix(2);
            }
        }
        std::string_view label = p.kind;
        type_.clear();
        // `note` only fills the variable for a pair without a Field; the loop below looks at
        // p.field before it uses `field` to write.
        text::Field field = p.field >= 0 ? static_cast<text::Field>(p.field) : text::Field::note;
        if (p.custom) {
            // The type is used up as the label here, so type_ stays empty and does not repeat it.
            label = type.empty() ? std::string_view("Custom") : type;
        } else if (p.field >= 0 && text::fieldOfKind(field, type, field)) {
            // "Event 1 - Type: Anniversary" is an anniversary, "Relation 1 - Type: Spouse" a
            // spouse.
        } else {
            appendLower(type_, type);
        }
        // The messaging service before the type, as a vCard's gives it: "Jabber, home".
        if (p.serviceColumn >= 0) {
            const std::string_view service = value(static_cast<std::size_t>(p.serviceColumn));
            if (!service.empty()) {
                // The separator goes in first and the service in front of it: "home" becomes ",
                // home" and then "Jabber, home". Without a type the service stands alone.
                type_.insert(0, type_.empty() ? "" : ", ");
                type_.insert(0, service);
            }
        }
        // Google puts several values in one cell with " ::: " between them.
        while (!values.empty()) {
            // "1 ::: 2" gives the items "1" and "2"; the separator is five characters long. At the
            // last item `sep` is npos, the rest is taken whole and the empty view ends the loop.
            const std::size_t sep = values.find(" ::: ");
            const std::string_view item = trimmed(values.substr(0, sep));
            if (isDateField(field) && p.field >= 0) {
                date(field, type_, item);
            } else if (p.field >= 0) {
                builder_.labelled(field, type_, item);
            } else {
                builder_.labelled(label, type_, item);
            }
            values = sep == std::string_view::npos ? std::string_view() : values.substr(sep + 5);
        }
    }

    static bool isDateField(text::Field field) {
        return field == text::Field::date || field == text::Field::birthday ||
               field == text::Field::anniversary;
    }

    // A date as YYYY-MM-DD when it reads one way only ("1815-12-10", "--12-10", "12/29/1906",
    // "10 Dec 1815"); anything else, "3/10/1922" of either order included, as written.
    void date(text::Field field, std::string_view type, std::string_view value) {
        if (text::readDate(value, date_)) {
            builder_.labelled(field, type, date_);
        } else {
            builder_.labelled(field, type, value);
        }
    }

    // Handles one finished row: a blank one is passed over, the first with text becomes the
    // header, and a later one gives at most one friend.
    void row() {
        bool any = wholeText_ >= 0 && static_cast<std::size_t>(wholeText_) < cellCount_ &&
                   !cells_[static_cast<std::size_t>(wholeText_)].empty();
        if (values_.size() < cellCount_) {
            values_.resize(cellCount_);
        }
        for (std::size_t k = 0; k < cellCount_; ++k) {
            // The strings still hold the row before, and the conversion below only appends to
            // them.
            values_[k].clear();
            any = any || !trimmed(cells_[k]).empty();
        }
        if (!any) {
            return;
        }
        if (!haveHeader_) {
            header();
            return;
        }
        bool notUtf8 = false;
        // Points to the buffer that gets the friend's text, own_ or the builder's, so that the
        // steps at the end treat both alike.
        std::string* text = &own_;
        // When this cell holds something, the other cells of the row are not used; when it is
        // empty, the friend is built from them as in other files.
        if (wholeText_ >= 0 && static_cast<std::size_t>(wholeText_) < cellCount_ &&
            !cells_[static_cast<std::size_t>(wholeText_)].empty()) {
            // Quorvelin's own export: the cell is the whole text.
            own_.clear();
            notUtf8 = !appendAsUtf8(cells_[static_cast<std::size_t>(wholeText_)], own_);
        } else {
            for (std::size_t k = 0; k < cellCount_; ++k) {
                scratch_.clear();
                // The call has to stand before the ||: the other way round, one cell that is not
                // UTF-8 would keep all cells after it from being converted.
                notUtf8 = !appendAsUtf8(trimmed(cells_[k]), scratch_) || notUtf8;
                std::string& v = values_[k];
                std::size_t i = 0;
                while (i < scratch_.size()) {  // line ends made LF
                    const char c = scratch_[i++];
                    // CR LF and a lone CR both become one LF, so a cell has the same lines
                    // whichever system wrote it.
                    if (c == '\r') {
                        v += '\n';
                        if (i < scratch_.size() && scratch_[i] == '\n') {
                            ++i;
                        }
                    } else {
                        v += c;
                    }
                }
            }
            // Waits until the whole row is converted, because a pair or an address also reads
            // cells to the right of the one where it is met.
            buildText();
            text = &builder_.finish();
        }
        // Counts the row once, however many of its cells were not UTF-8.
        if (notUtf8) {
            ++counts_.notUtf8;
        }
        // A text that is empty or that finishFriendText() turns down is neither counted as a
        // friend nor handed on.
        if (!text->empty() && finishFriendText(*text, counts_)) {
            ++counts_.friends;
            onFriend_(*text, {});  // a row has no UID
        }
    }

    // Goes through the row from left to right and gives each cell that is not empty to the builder
    // as its role asks. Cells that belong together are written at one of them: a pair at its
    // value, an address at its first filled column, and a birthday in three columns after the
    // loop.
    void buildText() {
        builder_.clear();
        bool haveOrganisation = false;
        bool haveTitle = false;
        std::string_view year, month, day;
        // cellCount_ stands for a part that the row does not give, as no cell has that index.
        std::size_t birthParts[3] = {cellCount_, cellCount_, cellCount_};
        // The addresses already written for this row. The pointers go into addresses_, which stays
        // as it is once the header has been read.
        std::vector<const Address*>& done = done_;
        done.clear();
        for (std::size_t k = 0; k < cellCount_; ++k) {
            const std::string_view v = value(k);
            if (v.empty()) {
                continue;
            }
            // A row longer than its header: with six headers, the seventh cell is written as
            // "Column 7".
            if (k >= columns_.size()) {
                builder_.labelled("Column " + std::to_string(k + 1), {}, v);
                continue;
            }
            const Column& c = columns_[k];
            if (isOutlookDefault(c, v)) {
                ++counts_.leftOut[c.header];
                continue;
            }
            switch (c.role) {
                case Role::fullName:
                    // What the builder does not accept as a full name is kept under the header's
                    // words.
                    if (!builder_.fullName(v)) {
                        builder_.labelled(c.header, {}, v);
                    }
                    break;
                case Role::prefix:
                    builder_.namePart(text::Field::namePrefix, v);
                    break;
                case Role::given:
                    builder_.namePart(text::Field::givenName, v);
                    break;
                case Role::middle:
                    builder_.namePart(text::Field::middleName, v);
                    break;
                case Role::family:
                    builder_.namePart(text::Field::familyName, v);
                    break;
                case Role::suffix:
                    builder_.namePart(text::Field::nameSuffix, v);
                    break;
                case Role::nickname:
                    builder_.labelled(text::Field::nickname, {}, v);
                    break;
                case Role::email:
                    builder_.labelled(text::Field::email, {}, v);
                    break;
                case Role::phone:
                    builder_.labelled(text::Field::phone, c.kind, v);
                    break;
                case Role::web:
                    builder_.labelled(text::Field::web, {}, v);
                    break;
                // pair() reads these cells when the loop comes to the value column. A type or
                // service whose value is empty is therefore not written.
                case Role::pairType:
                case Role::pairService:
                    break;
                case Role::pairValue:
                    for (const Pair& p : pairs_) {
                        if (p.valueColumn == static_cast<int>(k)) {
                            pair(p);
                        }
                    }
                    break;
                // With "Home Street" and "Home City" filled, the street's column writes the whole
                // address and the city's column finds it in `done`. A type column can start its
                // address too, when it comes first.
                case Role::addressPart:
                case Role::addressType:
                    for (const Address& a : addresses_) {
                        if (a.key == c.key &&
                            std::find(done.begin(), done.end(), &a) == done.end()) {
                            done.push_back(&a);
                            address(a);
                        }
                    }
                    break;
                case Role::organisation:
                    // The builder gets one organisation; a second, such as that of "Organization 2
                    // - Name", is kept under its header.
                    if (!haveOrganisation) {
                        builder_.organisation(v);
                        haveOrganisation = true;
                    } else {
                        builder_.labelled(c.header, {}, v);
                    }
                    break;
                case Role::title:
                    if (!haveTitle) {
                        builder_.title(v);
                        haveTitle = true;
                    } else {
                        builder_.labelled(c.header, {}, v);
                    }
                    break;
                case Role::department:
                    builder_.labelled(text::Field::department, {}, v);
                    break;
                case Role::birthday:
                    date(text::Field::birthday, {}, v);
                    break;
                case Role::anniversary:
                    date(text::Field::anniversary, {}, v);
                    break;
                // The three parts are only noted here, since their columns may come in any order
                // and the date needs them together.
                case Role::birthYear:
                    year = v;
                    birthParts[0] = k;
                    break;
                case Role::birthMonth:
                    month = v;
                    birthParts[1] = k;
                    break;
                case Role::birthDay:
                    day = v;
                    birthParts[2] = k;
                    break;
                case Role::vendor:
                    vendor(c, v);
                    break;
                case Role::notes:
                    builder_.labelled(text::Field::note, {}, v);
                    break;
                case Role::groups:
                    groups(c, v);
                    break;
                case Role::bookkeeping:
                    ++counts_.leftOut[c.header];
                    break;
                // A column that was not recognised keeps its content under its own header, so
                // nothing unknown is dropped unseen.
                case Role::wholeText:
                case Role::other:
                    builder_.labelled(c.header, {}, v);
                    break;
            }
        }
        // Thunderbird's birthday in three columns; parts that make no date stay as written.
        if ((!year.empty() || !month.empty() || !day.empty()) &&
            !builder_.date(text::Field::birthday, {year, month, day})) {
            for (const std::size_t k : birthParts) {
                if (k < cellCount_ && !value(k).empty()) {
                    builder_.labelled(columns_[k].header, {}, value(k));
                }
            }
        }
    }

    // Google's groups, " ::: " between them, its own with "* " before ("* starred"): as
    // categories, without the group Google files every contact in.
    void groups(const Column& c, std::string_view cell) {
        // "* myContacts ::: Friends ::: * starred" becomes "Friends, starred", and the header is
        // counted once in leftOut.
        groups_.clear();
        bool filed = false;
        while (!cell.empty()) {
            const std::size_t sep = cell.find(" ::: ");
            std::string_view group = trimmed(cell.substr(0, sep));
            cell = sep == std::string_view::npos ? std::string_view() : cell.substr(sep + 5);
            if (group.substr(0, 2) == "* ") {
                group.remove_prefix(2);
            }
            // Compared after the "* " is gone, so the group is found with or without the mark.
            if (equalsIgnoringCase(group, "myContacts")) {
                filed = true;
            } else if (!group.empty()) {
                groups_ += groups_.empty() ? "" : ", ";
                groups_.append(group);
            }
        }
        if (filed) {
            ++counts_.leftOut[c.header];
        }
        builder_.labelled(text::Field::categories, {}, groups_);
    }

    // Follows the table's entry for the column. A value goes under the entry's label or, where
    // that is empty, to its Field, with the entry's service in the place of a type in both cases;
    // what only the program itself needs is counted and left out.
    void vendor(const Column& c, std::string_view v) {
        const text::VendorName& name = *c.vendor;
        switch (name.use) {
            case text::VendorUse::value:
                if (!name.label.empty()) {
                    builder_.labelled(name.label, name.service, v);
                } else {
                    builder_.labelled(name.field, name.service, v);
                }
                break;
            case text::VendorUse::date:
                date(name.field, {}, v);
                break;
            case text::VendorUse::programOnly:
                ++counts_.leftOut[c.header];
                break;
        }
    }

    ImportCounts& counts_;
    const FriendSink& onFriend_;
    const ProblemSink& onProblem_;
    // The bytes of the current row as libcsv gave them, neither trimmed nor converted; values_
    // holds the cells made ready for the builder.
    std::vector<std::string> cells_;
    std::vector<std::string> values_;
    std::size_t cellCount_ = 0;
    // The line being read, counted from 1 with the line breaks inside quoted cells. rowStart_ is
    // the line on which the current row began.
    std::uint64_t line_ = 1;
    std::uint64_t rowStart_ = 1;
    // Whether the last row ended with a CR, so that an LF coming straight after belongs to it.
    bool afterCr_ = false;
    bool stopped_ = false;
    bool haveHeader_ = false;
    std::vector<Column> columns_;
    std::vector<Pair> pairs_;
    std::vector<Address> addresses_;
    // The column of whole friend texts, or -1 where the header has none.
    int wholeText_ = -1;
    text::FriendTextBuilder builder_{text::kBySection};
    std::vector<const Address*> done_;
    // Working strings, kept as members so that their memory serves row after row. Both address()
    // and pair() write to type_, so a view of it does not outlast the next call of either.
    std::string own_, scratch_, type_, date_, groups_;
};

}  // namespace

// Judges by the first row that holds something. One heading with a known use is enough; otherwise
// there must be two cells or more, all of them filled and printable. "Name" alone passes by the
// first test, while a row of unknown headings with an empty cell among them fails both.
bool isCsvHeader(std::string_view text) {
    FirstRow first;
    if (!first.read(text)) {
        return false;
    }
    bool known = false;
    // A single unknown cell could be an ordinary line of text, so the second test asks for at
    // least two.
    bool allText = first.cells().size() >= 2;
    for (const std::string& cell : first.cells()) {
        // Trimmed as in CsvReader::header(), so both see the same role for a cell.
        const Role role = classify(trimmed(cell)).role;
        known = known || (role != Role::other && role != Role::bookkeeping);
        allText = allText && !trimmed(cell).empty() && printable(cell);
    }
    return known || allText;
}

bool readCsv(ByteInput& input, const FriendSink& onFriend, const ProblemSink& onProblem,
             ImportCounts& counts, std::string& error) {
    // A new reader for each call, so no header is carried over from one input to the next.
    // `counts` is added to and not set back to zero.
    CsvReader reader(counts, onFriend, onProblem);
    return reader.run(input, error);
}

}  // namespace interchange::detail
