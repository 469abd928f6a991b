// vCard 2.1, 3.0 and 4.0 cards into friend texts: the cards of a file (BEGIN:VCARD to
// END:VCARD) over the content lines (vcard_lines.h) and their properties (vcard_property.h),
// laid out by the friend text builder (text/friend_text.h).
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "interchange/encoding.h"
#include "interchange/readers.h"
#include "interchange/vcard_lines.h"
#include "interchange/vcard_property.h"
#include "text/dates.h"
#include "text/email.h"
#include "text/friend_text.h"
#include "text/labels.h"
#include "text/lines.h"
#include "text/messaging.h"
#include "text/phones.h"

namespace interchange::detail {

namespace {

class CardReader {
  public:
    CardReader(ByteInput& input, ImportCounts& counts)
        : lines_(input), counts_(counts), builder_(text::kAddressesThenAsGiven) {}

    bool run(const FriendSink& onFriend, const ProblemSink& onProblem) {
        bool inCard = false;
        bool broken = false;       // the card holds a line that is not a property
        bool outsideText = false;  // already told about text outside the cards here
        std::uint64_t cardStart = 0;
        std::uint64_t brokenLine = 0;
        std::string_view line;
        std::uint64_t lineNo = 0;
        auto problem = [&](std::uint64_t at, std::string reason) {
            ++counts_.unreadable;
            return onProblem(Problem{at, std::move(reason)});
        };
        auto noEnd = [&] { return problem(cardStart, "the card has no END:VCARD"); };
        // The lines of a card stay views into the input until the card is done; the lines are
        // released after each card, and after each line outside a card or in a broken one.
        for (;;) {
            const VcardLines::Got got = lines_.next(line, lineNo);
            if (got == VcardLines::Got::end) {
                break;
            }
            if (got == VcardLines::Got::moved) {
                // The card's lines moved in memory: read them again from the card's start.
                lines_.rewind();
                if (!broken) {
                    used_ = 0;
                }
                continue;
            }
            const std::string_view t = trimmed(line);
            const bool begin = equalsIgnoringCase(t, "BEGIN:VCARD");
            if (!inCard) {
                lines_.release();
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
                lines_.release();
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
                    lines_.release();
                    if (!problem(brokenLine, "not a vCard property (in the card from line " +
                                                 std::to_string(cardStart) + ")")) {
                        return false;
                    }
                    continue;
                }
                const bool read = finishCard(onFriend);
                lines_.release();
                if (!read && !problem(cardStart, "the card holds nothing readable")) {
                    return false;
                }
                continue;
            }
            if (broken) {
                lines_.release();
                continue;
            }
            if (t.empty()) {
                continue;
            }
            if (used_ == props_.size()) {
                props_.emplace_back();
            }
            Property& p = props_[used_];
            if (parseProperty(line, p)) {
                p.line = lineNo;
                ++used_;
            } else if (used_ > 0 && props_[used_ - 1].encoding == Encoding::binary &&
                       line.find(':') == std::string_view::npos) {
                // 2.1 lets base64 data run on over lines that are not indented.
            } else {
                broken = true;
                brokenLine = lineNo;
                lines_.release();
            }
        }
        if (inCard && !noEnd()) {
            return false;
        }
        return true;
    }

    // Hands the counts of what was left out to the import's counts.
    void flushLeftOut() {
        for (auto& [name, count] : leftOut_) {
            if (count > 0) {
                counts_.leftOut[name] += count;
                count = 0;
            }
        }
    }

  private:
    // Counts a value left out; the few names that occur are counted here, without a look-up
    // in the map for each card.
    void leftOut(const Property& p) {
        const std::string_view name = upperName(p, upperScratch_);
        for (auto& [known, count] : leftOut_) {
            if (equalsIgnoringCase(known, name)) {  // both upper case
                ++count;
                return;
            }
        }
        if (leftOut_.size() < kLeftOutKept) {
            leftOut_.emplace_back(name, 1);
        } else {
            ++counts_.leftOut[std::string(name)];  // a file of many odd names: no long search
        }
    }
    static constexpr std::size_t kLeftOutKept = 16;

    // The type shown in brackets: the label of the property's group (Apple's X-ABLabel), else
    // its TYPE parameters; a messaging service first ("AIM, home").
    std::string_view typeOf(const Property& p) { return typeOf(p, p.service); }
    std::string_view typeOf(const Property& p, std::string_view service) {
        std::string_view type = p.types;
        if (!p.group.empty()) {
            for (std::size_t k = 0; k < groupLabelsUsed_; ++k) {
                if (equalsIgnoringCase(groupLabels_[k].first, p.group)) {
                    type = groupLabels_[k].second;
                    break;
                }
            }
        }
        if (service.empty()) {
            return type;
        }
        if (type.empty()) {
            return service;
        }
        serviceType_.assign(service);
        serviceType_ += ", ";
        serviceType_ += type;
        return serviceType_;
    }

    void collectGroupLabels() {
        groupLabelsUsed_ = 0;
        for (std::size_t k = 0; k < used_; ++k) {
            const Property& p = props_[k];
            if (p.kind != PropertyKind::groupLabel || p.group.empty()) {
                continue;
            }
            const std::string_view label = decoder_.text(p);
            if (groupLabelsUsed_ == groupLabels_.size()) {
                groupLabels_.emplace_back();
            }
            auto& [group, text] = groupLabels_[groupLabelsUsed_++];
            group = p.group;
            text.clear();
            // Apple's own labels: "_$!<HomePage>!$_".
            if (label.size() > 8 && label.substr(0, 4) == "_$!<" &&
                label.substr(label.size() - 4) == ">!$_") {
                appendLower(text, label.substr(4, label.size() - 8));
            } else {
                text.assign(label);
            }
        }
    }

    // A group label that names another property of its group is no value of its own.
    bool labelsSomething(std::size_t k) const {
        for (std::size_t j = 0; j < used_; ++j) {
            if (j != k && equalsIgnoringCase(props_[j].group, props_[k].group)) {
                return true;
            }
        }
        return false;
    }

    // N: family; given; additional; prefixes; suffixes. A comma separates the values of a
    // component: between names it is a blank, between suffixes ", ".
    void structuredName(const Property& p) {
        decoder_.components(p, comps_);
        std::string_view parts[5];
        for (std::size_t k = 0; k < 4; ++k) {
            parts[k] = comps_[k];
            if (parts[k].find(',') != std::string_view::npos) {
                name_[k].assign(parts[k]);
                for (char& c : name_[k]) {
                    c = c == ',' ? ' ' : c;
                }
                parts[k] = name_[k];
            }
        }
        const std::string_view suffixes = comps_[4];
        parts[4] = suffixes;
        if (suffixes.find(',') != std::string_view::npos) {
            name_[4].clear();
            for (std::size_t i = 0; i < suffixes.size(); ++i) {
                name_[4] += suffixes[i];
                if (suffixes[i] == ',' && i + 1 < suffixes.size() && suffixes[i + 1] != ' ') {
                    name_[4] += ' ';
                }
            }
            parts[4] = name_[4];
        }
        builder_.structuredName({parts[3], parts[1], parts[2], parts[0], parts[4]});
    }

    void organisation(const Property& p) {
        const std::size_t n = decoder_.components(p, comps_);
        std::string_view single;  // the one part that is not empty, without a copy
        std::size_t filled = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (!comps_[k].empty()) {
                single = comps_[k];
                ++filled;
            }
        }
        if (filled <= 1) {
            builder_.organisation(single);
            return;
        }
        value_.clear();
        for (std::size_t k = 0; k < n; ++k) {
            if (!comps_[k].empty()) {
                value_ += value_.empty() ? "" : ", ";
                value_ += comps_[k];
            }
        }
        builder_.organisation(value_);
    }

    // ADR: post office box; extended address; street; locality; region; postal code; country.
    // A 4.0 address may give only its LABEL parameter.
    void address(const Property& p) {
        decoder_.components(p, comps_);
        bool empty = true;
        for (std::size_t k = 0; k < 7; ++k) {
            empty = empty && comps_[k].empty();
        }
        std::string_view formatted;
        if (empty && !p.label.empty()) {
            value_.clear();
            appendUnescaped(p.label, value_);
            formatted = trimmed(value_);
        }
        builder_.beginAddress(typeOf(p), formatted);
        const text::AddressPart parts[] = {text::AddressPart::poBox,  text::AddressPart::extended,
                                           text::AddressPart::street, text::AddressPart::locality,
                                           text::AddressPart::region, text::AddressPart::postalCode,
                                           text::AddressPart::country};
        for (std::size_t k = 0; k < 7; ++k) {
            builder_.addressPart(parts[k], comps_[k]);
        }
        builder_.endAddress();
    }

    // A date as YYYY-MM-DD (--MM-DD without its year): the forms of vCard, a time of midnight
    // left out and any other time after it ("2009-08-08 14:30 -05:00"), else a date as people
    // write it ("10.03.1922", "March 10, 1922") that reads one way only; anything else as
    // written.
    void date(text::Field field, std::string_view value, std::string_view type,
              std::string_view omitYear) {
        if (readDate(value, omitYear, date_)) {
            builder_.date(field, date_, type);
        } else if (hasTimeOfDay(value)) {
            if (readDateTime(value, omitYear, date_, time_) &&
                builder_.date(field, date_, type, time_)) {
                return;
            }
            builder_.labelled(field, type, value);
        } else if (text::readDate(value, dateText_)) {
            builder_.labelled(field, type, dateText_);
        } else {
            builder_.labelled(field, type, value);
        }
    }

    // CATEGORIES: a list, ", " between its names, without the group Google files every
    // contact in (counted as left out).
    void categories(std::size_t k, std::string_view type, std::string_view list) {
        list_.clear();
        bool filed = false;
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view name = trimmed(list.substr(0, comma));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            if (equalsIgnoringCase(name, "myContacts")) {
                filed = true;
            } else if (!name.empty()) {
                list_ += list_.empty() ? "" : ", ";
                list_.append(name);
            }
        }
        if (filed) {
            leftOut(props_[k]);
        }
        builder_.labelled(text::Field::categories, type, list_);
    }

    // "T" and a digit: vCard's time after a date.
    static bool hasTimeOfDay(std::string_view value) {
        for (std::size_t i = 0; i + 1 < value.size(); ++i) {
            if (value[i] == 'T' && value[i + 1] >= '0' && value[i + 1] <= '9') {
                return true;
            }
        }
        return false;
    }

    void buildText() {
        builder_.clear();
        collectGroupLabels();
        if (comps_.size() < 7) {
            comps_.resize(7);
        }
        for (std::size_t k = 0; k < used_; ++k) {
            const Property& p = props_[k];
            switch (p.kind) {
                case PropertyKind::name:
                    if (!builder_.hasStructuredName()) {
                        structuredName(p);
                    }
                    continue;
                case PropertyKind::organisation:
                    organisation(p);
                    continue;
                case PropertyKind::title:
                    builder_.title(decoder_.text(p));
                    continue;
                case PropertyKind::address:
                    address(p);
                    continue;
                case PropertyKind::groupLabel:
                    if (!p.group.empty() && labelsSomething(k)) {
                        continue;
                    }
                    break;
                default:
                    break;
            }
            // The UID goes with the friend, and the card's version, product and time of writing
            // are no content: none of them is counted as left out.
            if (p.kind == PropertyKind::productId || p.kind == PropertyKind::uid ||
                p.kind == PropertyKind::noContent) {
                continue;
            }
            if (isBinary(p) || p.kind == PropertyKind::bookkeeping) {
                leftOut(p);
                continue;
            }
            std::string_view value = decoder_.text(p);
            std::string_view service = p.service;
            if (p.field == text::Field::messaging) {
                // "xmpp:ann@example.com": the service its scheme names, the address alone.
                std::string_view schemeService;
                std::string_view address;
                if (text::messagingService(value, schemeService, address)) {
                    value = address;
                    service = service.empty() ? schemeService : service;
                }
            }
            std::string_view type = typeOf(p, service);
            // A date or a person of a kind that has a label of its own: Apple's
            // "_$!<Anniversary>!$_", RELATED;TYPE=spouse.
            text::Field field = p.field;
            if ((field == text::Field::date || field == text::Field::related) &&
                text::fieldOfKind(field, type, field)) {
                type = {};
            }
            switch (p.kind) {
                case PropertyKind::fullName:
                    // The first full name names the friend; any other is a labelled value.
                    if (!builder_.fullName(value)) {
                        builder_.labelled(text::Field::name, type, value);
                    }
                    break;
                case PropertyKind::phone:
                    if (startsWithIgnoringCase(value, "tel:")) {
                        value.remove_prefix(4);
                    }
                    builder_.labelled(text::Field::phone, type, value);
                    break;
                case PropertyKind::email:
                    if (startsWithIgnoringCase(value, "mailto:")) {
                        value.remove_prefix(7);
                    }
                    builder_.labelled(text::Field::email, type, value);
                    break;
                case PropertyKind::other:
                    text::appendOtherLabel(p.name, label_);
                    builder_.labelled(label_, type, value);
                    break;
                case PropertyKind::date:
                    date(field, value, type, p.omitYear);
                    break;
                case PropertyKind::labelled:
                    if (field == text::Field::categories) {
                        categories(k, type, value);
                        break;
                    }
                    [[fallthrough]];
                default:
                    if (!p.vendorLabel.empty()) {
                        builder_.labelled(p.vendorLabel, type, value);
                    } else if ((field == text::Field::spouse || field == text::Field::manager ||
                                field == text::Field::assistant) &&
                               type == "n") {
                        builder_.labelled(field, {}, value);  // Outlook's bare N: a name
                    } else {
                        builder_.labelled(field, type, value);
                    }
                    break;
            }
        }
    }

    // A card of kind group (Apple's X-ADDRESSBOOKSERVER-KIND, vCard 4's KIND): a list of
    // other cards, no person.
    bool isGroupCard() {
        for (std::size_t k = 0; k < used_; ++k) {
            const Property& p = props_[k];
            if ((equalsIgnoringCase(p.name, "KIND") ||
                 equalsIgnoringCase(p.name, "X-ADDRESSBOOKSERVER-KIND")) &&
                equalsIgnoringCase(decoder_.text(p), "group")) {
                return true;
            }
        }
        return false;
    }

    // Whether the card's NOTE is a friend's whole text as Quorvelin wrote it, on a card that
    // another program rewrote under its own PRODID (Google keeps the NOTE). Quorvelin writes
    // the text's first line as FN and takes every TEL and EMAIL from the text, so: the NOTE's
    // first line is the card's FN, and each number (its digits) and each address (in any case)
    // of the card is one that the export finds in the NOTE. A note of the user's own seldom starts
    // with the name alone; one that does holds the card's numbers and addresses, so taking it as
    // the text loses none of them. A card whose values the other program changed since reads as any
    // other card (its fields, and the NOTE as a note): nothing of the change is lost.
    bool holdsWholeText(std::string_view note) {
        bool named = false;
        for (std::size_t k = 0; k < used_; ++k) {
            const Property& p = props_[k];
            if (p.kind == PropertyKind::fullName) {
                named = !named && decoder_.text(p) == text::firstLineOf(note) &&
                        !text::firstLineOf(note).empty();
                if (!named) {
                    return false;
                }
            }
        }
        if (!named) {
            return false;
        }
        // The numbers and addresses as the export finds them in the text, in sets: a card of
        // many values against a long NOTE costs time in line with their lengths.
        noteValues_.clear();
        text::findPhoneNumbers(note, found_);
        for (const std::string_view number : found_) {
            noteValues_.insert(digitsOf(number));
        }
        text::findEmailAddresses(note, found_);
        for (const std::string_view address : found_) {
            value_.clear();
            appendLower(value_, address);
            noteValues_.insert(value_);
        }
        for (std::size_t k = 0; k < used_; ++k) {
            const Property& p = props_[k];
            if (p.kind == PropertyKind::phone) {
                if (noteValues_.count(digitsOf(decoder_.text(p))) == 0) {
                    return false;
                }
            } else if (p.kind == PropertyKind::email) {
                std::string_view address = decoder_.text(p);
                if (startsWithIgnoringCase(address, "mailto:")) {
                    address.remove_prefix(7);
                }
                value_.clear();
                appendLower(value_, address);
                if (noteValues_.count(value_) == 0) {
                    return false;
                }
            }
        }
        return true;
    }

    // "#" and the digits of a number: never an e-mail address.
    static std::string digitsOf(std::string_view number) {
        std::string digits = "#";
        for (const char c : number) {
            if (c >= '0' && c <= '9') {
                digits += c;
            }
        }
        return digits;
    }

    // Quorvelin's own card: the whole text as it was exported, in X-QUORVELIN-TEXT (which
    // keeps control bytes) or else in NOTE; under another program's PRODID when
    // holdsWholeText() says so.
    bool ownText() {
        bool ours = false;
        for (std::size_t k = 0; k < used_; ++k) {
            if (props_[k].kind == PropertyKind::productId &&
                props_[k].value.substr(0, 14) == "-//Quorvelin//") {
                ours = true;
            }
        }
        const Property* note = nullptr;
        for (std::size_t k = 0; k < used_; ++k) {
            if (props_[k].kind == PropertyKind::quorvelinText) {
                note = &props_[k];
                break;
            }
            if (props_[k].kind == PropertyKind::note && note == nullptr) {
                note = &props_[k];
            }
        }
        if (note == nullptr) {
            return false;
        }
        own_.clear();
        appendUnescaped(decoder_.decoded(*note), own_, note->kind == PropertyKind::quorvelinText);
        return !own_.empty() && (ours || holdsWholeText(own_));
    }

    bool finishCard(const FriendSink& onFriend) {
        decoder_.resetNotUtf8();
        if (isGroupCard()) {
            ++counts_.leftOut[kGroupCards];
            return true;
        }
        std::string* text = &own_;
        if (!ownText()) {
            buildText();
            text = &builder_.finish();
        }
        if (decoder_.notUtf8()) {
            ++counts_.notUtf8;
        }
        if (!finishFriendText(*text, counts_)) {
            return false;
        }
        ++counts_.friends;
        onFriend(*text, uid());
        return true;
    }

    // The card's own UID: the first UID property, decoded; empty when there is none.
    std::string_view uid() {
        for (std::size_t k = 0; k < used_; ++k) {
            if (props_[k].kind == PropertyKind::uid) {
                return decoder_.text(props_[k]);
            }
        }
        return {};
    }

    VcardLines lines_;
    ImportCounts& counts_;
    ValueDecoder decoder_;
    text::FriendTextBuilder builder_;
    std::vector<Property> props_;
    std::size_t used_ = 0;  // properties of the card being read
    // The labels of the card's groups (X-ABLabel): the group, as written, and its label.
    std::vector<std::pair<std::string_view, std::string>> groupLabels_;
    std::size_t groupLabelsUsed_ = 0;
    std::vector<std::pair<std::string, std::uint64_t>> leftOut_;
    std::vector<std::string_view> comps_;
    std::string name_[5];
    std::string value_, label_, own_, upperScratch_, serviceType_, dateText_, time_, list_;
    text::DateParts date_;
    std::vector<std::string_view> found_;
    std::unordered_set<std::string> noteValues_;  // holdsWholeText()'s
};

}  // namespace

bool readVcards(ByteInput& input, const FriendSink& onFriend, const ProblemSink& onProblem,
                ImportCounts& counts) {
    CardReader reader(input, counts);
    const bool ok = reader.run(onFriend, onProblem);
    reader.flushLeftOut();
    return ok;
}

}  // namespace interchange::detail
