/*
 * Maps the names that programs give their values onto fields and readable labels, and reads a
 * label back off a line of text. findVendorName and fieldOfKind scan constant tables, while
 * appendOtherLabel works from the spelling of the name alone. readLabel splits a line at its colon
 * and hands the label to kindOfLabel, which tries the whole label in importLabels first and then
 * its single words in labelWords. Both of these tables are built on first use and only read
 * afterwards.
 */
#include "text/labels.h"

#include "text/characters.h"
#include "text/words.h"

namespace text {

// The result points into static storage, so callers may keep it and must not free it.
const VendorName* findVendorName(std::string_view name) {
    for (const VendorName& v : kVendorNames) {
        if (equalsIgnoringCase(v.name, name)) {
            return &v;
        }
    }
    // Comes after the table, so an entry of its own wins over the general rule for the prefix. The
    // bare prefix, with nothing after it, is not matched here.
    if (name.size() > kOutlookDesignPrefix.size() &&
        startsWithIgnoringCase(name, kOutlookDesignPrefix)) {
        static constexpr VendorName outlookDesign{kOutlookDesignPrefix, VendorUse::programOnly};
        return &outlookDesign;
    }
    return nullptr;
}

// Both the general field and the name must match: "birthday" under Field::related gives false.
// `field` is written only on success, so a caller may set its fallback beforehand.
bool fieldOfKind(Field general, std::string_view kind, Field& field) {
    struct Kind {
        Field general;
        std::string_view name;
        Field field;
    };
    static constexpr Kind kinds[] = {
        {Field::date, "anniversary", Field::anniversary},
        {Field::date, "birthday", Field::birthday},
        {Field::related, "spouse", Field::spouse},
        {Field::related, "manager", Field::manager},
        {Field::related, "assistant", Field::assistant},
    };
    const std::string_view k = trimmed(kind);
    for (const Kind& entry : kinds) {
        if (entry.general == general && equalsIgnoringCase(entry.name, k)) {
            field = entry.field;
            return true;
        }
    }
    return false;
}

// Replaces what `label` held. The `label.empty()` tests below rely on this clearing to find the
// first letter.
void appendOtherLabel(std::string_view name, std::string& label) {
    label.clear();
    std::string_view rest = name;
    // The program's own prefix first: "X-EVOLUTION-FOO" reads "Foo", "mozillaFoo" "Foo".
    constexpr std::string_view programs[] = {"X-KADDRESSBOOK-X-",
                                             "X-KADDRESSBOOK-",
                                             "X-EVOLUTION-",
                                             "X-MS-OL-",
                                             "X-MS-",
                                             "X-MOZILLA-",
                                             "X-",
                                             "mozilla"};
    // The first match ends the search, so a longer prefix must stand before a shorter one that it
    // starts with: with "X-" first, "X-EVOLUTION-FOO" would read "Evolution foo". The size test
    // keeps a name that is nothing but the prefix from becoming empty.
    for (const std::string_view prefix : programs) {
        if (rest.size() > prefix.size() && startsWithIgnoringCase(rest, prefix)) {
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    // Words apart at '-', '_' and '.', and where a small letter meets a capital ("fooBar").
    bool blank = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '-' || c == '_' || c == '.' || c == ' ') {
            // A separator only notes that a blank is due, and the next letter writes it. So
            // "A--B_" reads "A b": a run gives one blank, and separators at either end give none.
            blank = !label.empty();
            continue;
        }
        // Only the step from small to capital parts words, so a run of capitals stays together:
        // "homeURL" reads "Home url".
        if (c >= 'A' && c <= 'Z' && i > 0 && rest[i - 1] >= 'a' && rest[i - 1] <= 'z') {
            blank = true;
        }
        if (blank) {
            label += ' ';
            blank = false;
        }
        label += label.empty() ? asciiUpper(c) : asciiLower(c);
    }
}

namespace {

using Kind = LineKind;

constexpr std::size_t npos = std::string_view::npos;

constexpr std::size_t kLongestLabel = 40;

// Fields without a line kind of their own give Kind::other, which is 1 and not 0, so kindOfLabel
// still recognises their labels as the import's.
Kind kindOfField(Field field) {
    switch (field) {
        case Field::name:
            return Kind::name;
        case Field::namePrefix:
            return Kind::namePrefix;
        case Field::givenName:
            return Kind::givenName;
        case Field::middleName:
            return Kind::middleName;
        case Field::familyName:
            return Kind::familyName;
        case Field::nameSuffix:
            return Kind::nameSuffix;
        case Field::email:
            return Kind::email;
        case Field::phone:
            return Kind::phone;
        case Field::web:
            return Kind::web;
        case Field::birthday:
            return Kind::birthday;
        case Field::nickname:
            return Kind::nickname;
        case Field::department:
            return Kind::department;
        default:
            return Kind::other;
    }
}

// Every label the import writes, with what it tells.
const WordMap& importLabels() {
    static const WordMap labels = [] {
        // The second argument equals the number of entries added below: Field::note + 1 fields and
        // the address label. The loop takes the values from 0 to Field::note, so a Field placed
        // after note would be left out.
        WordMap all({}, static_cast<std::size_t>(Field::note) + 2);
        for (int k = 0; k <= static_cast<int>(Field::note); ++k) {
            const auto field = static_cast<Field>(k);
            all.add(labelOf(field), static_cast<std::uint32_t>(kindOfField(field)));
        }
        all.add(kAddressLabel, static_cast<std::uint32_t>(Kind::address));
        return all;
    }();
    return labels;
}

// The words of typed labels, the stronger first: "Company phone" is a number, "Work address"
// an address. A value is its rank, then its kind.
constexpr std::uint32_t ranked(std::uint32_t rank, Kind kind) {
    // The rank lies above the low byte, so comparing two values compares their ranks first, and `&
    // 0xFF` gives the kind back. This holds while a LineKind fits in 8 bits.
    return (rank << 8) | static_cast<std::uint32_t>(kind);
}
const WordMap& labelWords() {
    static const WordMap words{
        {ranked(1, Kind::phone),
         "phone|telephone|tel|telefon|mobile|mobil|cell|cellphone|handy|fax|telefax|pager"},
        {ranked(2, Kind::email), "email|mail"},
        {ranked(3, Kind::web), "web|website|homepage|url|www|blog"},
        {ranked(4, Kind::address), "address|addr|adresse|anschrift"},
        {ranked(5, Kind::birthday), "birthday|born|birth|dob|bday|geburtstag"},
        {ranked(6, Kind::nickname), "nickname|nick|alias"},
        {ranked(7, Kind::title), "title|jobtitle|position|job"},
        {ranked(8, Kind::department), "department|dept|abteilung"},
        {ranked(9, Kind::organisation),
         "organisation|organization|company|org|employer|firm|firma"},
    };
    return words;
}

// Sets `importLabel` only to true, so the caller's false stands when just a typed word matches.
Kind kindOfLabel(std::string_view label, bool& importLabel) {
    if (const std::uint32_t kind = importLabels().find(label); kind != 0) {
        importLabel = true;
        return static_cast<Kind>(kind);
    }
    std::uint32_t best = 0;
    Words words(label);
    std::string_view word;
    while (words.next(word)) {
        const std::uint32_t found = labelWords().find(word);
        // The smallest value wins, wherever its word stands. In "Job address", "job" gives 7 * 256
        // + 14 = 1806 and "address" 4 * 256 + 16 = 1040, so the line is an address.
        if (found != 0 && (best == 0 || found < best)) {
            best = found;
        }
    }
    return best != 0 ? static_cast<Kind>(best & 0xFF) : Kind::other;
}

}  // namespace

// "<label> (<type>): <value>", the label short and starting with a letter; a web address
// ("https://...") is no label.
void readLabel(TextLine& line) {
    const std::string_view t = line.text;
    // One byte more than the longest label is searched, so that a colon right after 40 bytes is
    // still found. A colon further on belongs to ordinary text.
    const std::size_t colon = t.substr(0, kLongestLabel + 1).find(':');
    if (colon == npos || colon == 0 || t.substr(colon + 1, 2) == "//") {
        return;
    }
    std::string_view head = trimmed(t.substr(0, colon));
    std::string_view type;
    // For "Phone (cell)", 12 bytes with '(' at 6, the type is the 12 - 6 - 2 = 4 bytes from 7,
    // "cell", and the head becomes "Phone". A head that starts with its only '(' is left whole and
    // refused by the next test.
    if (!head.empty() && head.back() == ')') {
        const std::size_t open = head.rfind('(');
        if (open != npos && open > 0) {
            type = trimmed(head.substr(open + 1, head.size() - open - 2));
            head = trimmed(head.substr(0, open));
        }
    }
    if (head.empty() || !isWordByte(head.front()) || head.find_first_of("@,;()") != npos) {
        return;
    }
    // The line is changed only from here on, so one that fails a test above keeps its earlier
    // fields. The label, type and value are views into the same bytes as `line.text`, and the
    // value may be empty, as in "Phone:".
    line.label = head;
    line.type = type;
    line.value = trimmed(t.substr(colon + 1));
    line.kind = kindOfLabel(head, line.importLabel);
}

}  // namespace text
