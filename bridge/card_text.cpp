#include "bridge/card_text.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "interchange/export.h"
#include "interchange/import.h"
#include "text/fields.h"
#include "text/friend_text.h"

namespace bridge {

namespace {

using text::FriendFields;

// The card's lines that carry a friend's whole text or say which program wrote the card, each
// with its folded continuation: left out, the rest of the card is what the phone shows.
bool isTextProperty(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && line[end] != ':' && line[end] != ';') {
        ++end;
    }
    std::string name(line.substr(0, end));
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.erase(0, dot + 1);
    }
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name == "NOTE" || name == "X-QUORVELIN-TEXT" || name == "PRODID";
}

std::string withoutTextProperties(std::string_view card) {
    std::string kept;
    bool dropping = false;
    while (!card.empty()) {
        const std::size_t lf = card.find('\n');
        const std::size_t length = lf == std::string_view::npos ? card.size() : lf + 1;
        const std::string_view line = card.substr(0, length);
        card.remove_prefix(length);
        const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (!continuation) {
            dropping = isTextProperty(line);
        }
        if (!dropping) {
            kept.append(line);
        }
    }
    return kept;
}

// The friend texts of a file of cards, with their UIDs; false when it is no readable vCard.
struct Read {
    std::vector<std::string> texts;
    std::string uid;
    std::string problem;
    bool group = false;  // a group card, which the import leaves out
};
bool readCards(std::string_view bytes, Read& read) {
    std::istringstream in{std::string(bytes)};
    interchange::ImportCounts counts;
    bool unreadable = false;
    const interchange::ReadResult result = interchange::readContacts(
        in,
        [&](std::string_view text, std::string_view uid) {
            read.texts.emplace_back(text);
            if (read.texts.size() == 1) {
                read.uid = std::string(uid);
            }
        },
        [&](const interchange::Problem& p) {
            read.problem = p.reason;
            unreadable = true;
            return false;
        },
        counts);
    read.group = counts.leftOut.count(interchange::kGroupCards) > 0;
    if (!result.ok || unreadable || result.format != interchange::Format::vcard) {
        if (read.problem.empty()) {
            read.problem = result.ok ? "it is no vCard" : result.error;
        }
        return false;
    }
    return true;
}

std::string digitsOf(std::string_view value) {
    std::string digits;
    for (const char c : value) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    return digits;
}

std::string lowered(std::string_view value) {
    std::string low(value);
    for (char& c : low) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return low;
}

// One kind of value as the two versions of a card hold it: each value, and what it is compared
// by.
struct Value {
    std::string text;
    std::string compared;
};

// Changes `text` (the friend's) where `was` (the card written from it) and `now` (the card as
// the other side left it) differ in one kind of value: a value changed in place, a value gone
// without its line, a value added as a line the import would write (`line(value)`).
template <typename Line>
void applyDifferences(std::string& text, const std::vector<Value>& was,
                      const std::vector<Value>& now, Line line) {
    std::vector<bool> wasKept(was.size(), false);
    std::vector<bool> nowKept(now.size(), false);
    for (std::size_t i = 0; i < was.size(); ++i) {
        for (std::size_t j = 0; j < now.size(); ++j) {
            if (!nowKept[j] && was[i].compared == now[j].compared) {
                wasKept[i] = nowKept[j] = true;
                break;
            }
        }
    }
    std::vector<std::size_t> gone;
    std::vector<std::size_t> added;
    for (std::size_t i = 0; i < was.size(); ++i) {
        if (!wasKept[i]) {
            gone.push_back(i);
        }
    }
    for (std::size_t j = 0; j < now.size(); ++j) {
        if (!nowKept[j]) {
            added.push_back(j);
        }
    }
    // Paired in order: a value changed where it stands.
    std::size_t k = 0;
    for (; k < gone.size() && k < added.size(); ++k) {
        const std::size_t at = text.find(was[gone[k]].text);
        if (at != std::string::npos) {
            text.replace(at, was[gone[k]].text.size(), now[added[k]].text);
        } else {
            text += (text.empty() || text.back() == '\n' ? "" : "\n") + line(now[added[k]].text);
        }
    }
    for (std::size_t g = k; g < gone.size(); ++g) {
        const std::string& value = was[gone[g]].text;
        const std::size_t at = text.find(value);
        if (at == std::string::npos) {
            continue;
        }
        // The value's line goes when it holds nothing else but a label; otherwise the value.
        const std::size_t start =
            text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        const std::string before = text.substr(start, at - start);
        const std::string after = text.substr(at + value.size(), end - at - value.size());
        const bool labelOnly = after.find_first_not_of(" \t\r") == std::string::npos &&
                               (before.find_first_not_of(" \t") == std::string::npos ||
                                before.find(':') != std::string::npos);
        if (labelOnly && start > 0) {
            text.erase(start - 1, end - start + 1);  // the line and the line feed before it
        } else if (labelOnly) {
            text.erase(start, std::min(end + 1, text.size()) - start);
        } else {
            text.erase(at, value.size());
        }
    }
    for (std::size_t a = k; a < added.size(); ++a) {
        if (!text.empty() && text.back() != '\n') {
            text += '\n';
        }
        text += line(now[added[a]].text);
    }
}

std::string labelled(text::Field field, std::string_view value) {
    std::string line(text::labelOf(field));
    line += ": ";
    line += value;
    return line;
}

struct Values {
    std::vector<Value> phones, emails, urls, nicknames, single;
};

// The values of a friend's text as the fields of a card show them.
Values valuesOf(std::string_view text) {
    FriendFields fields;
    fields.parse(text);
    Values v;
    for (const auto& phone : fields.phones) {
        v.phones.push_back({std::string(phone.value), digitsOf(phone.value)});
    }
    for (const auto& email : fields.emails) {
        v.emails.push_back({std::string(email.value), lowered(email.value)});
    }
    for (const auto url : fields.urls) {
        v.urls.push_back({std::string(url), std::string(url)});
    }
    for (const auto nickname : fields.nicknames) {
        v.nicknames.push_back({std::string(nickname), std::string(nickname)});
    }
    return v;
}

}  // namespace

CardRead readCard(std::string_view bytes) {
    CardRead read;
    Read whole;
    if (!readCards(bytes, whole)) {
        read.problem = whole.problem;
        return read;
    }
    if (whole.group && whole.texts.empty()) {
        read.ok = true;
        read.group = true;
        return read;
    }
    if (whole.texts.size() != 1) {
        read.problem = whole.texts.empty() ? "it holds no card" : "it holds more than one card";
        return read;
    }
    read.ok = true;
    read.uid = whole.uid;
    read.text = whole.texts.front();
    // A card that carries a friend's whole text: the text the card stood for when it was
    // written, with what the other side changed in the card's own fields since.
    Read shown;
    const std::string stripped = withoutTextProperties(bytes);
    if (stripped.size() == bytes.size() || !readCards(stripped, shown) || shown.texts.size() != 1) {
        return read;  // a card of the other side's own: the text the import makes of it
    }
    Read written;
    if (!readCards(withoutTextProperties(cardOf(read.text, read.uid, "")), written) ||
        written.texts.size() != 1) {
        return read;
    }
    // The name: the card's first line.
    const auto firstLine = [](std::string_view text) { return text.substr(0, text.find('\n')); };
    const std::string_view nameWas = firstLine(written.texts.front());
    const std::string_view nameNow = firstLine(shown.texts.front());
    if (nameWas != nameNow && !nameNow.empty()) {
        const std::size_t at = read.text.find(nameWas);
        if (at != std::string::npos) {
            read.text.replace(at, nameWas.size(), nameNow);
        }
    }
    const Values was = valuesOf(written.texts.front());
    const Values now = valuesOf(shown.texts.front());
    using text::Field;
    applyDifferences(read.text, was.phones, now.phones,
                     [](std::string_view v) { return labelled(Field::phone, v); });
    applyDifferences(read.text, was.emails, now.emails,
                     [](std::string_view v) { return labelled(Field::email, v); });
    applyDifferences(read.text, was.urls, now.urls,
                     [](std::string_view v) { return labelled(Field::web, v); });
    applyDifferences(read.text, was.nicknames, now.nicknames,
                     [](std::string_view v) { return labelled(Field::nickname, v); });
    return read;
}

std::string cardOf(std::string_view text, std::string_view uid, std::string_view rev) {
    std::ostringstream out;
    {
        interchange::ContactWriter writer(out, interchange::Format::vcard);
        writer.add(text, {uid, rev});
        writer.finish();
    }
    return out.str();
}

}  // namespace bridge
