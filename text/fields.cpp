#include "text/fields.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "text/characters.h"
#include "text/dates.h"
#include "text/email.h"
#include "text/labels.h"
#include "text/names.h"
#include "text/phones.h"
#include "text/web.h"
#include "text/words.h"

namespace text {

namespace {

using Kind = FriendFields::Kind;
using Line = FriendFields::Line;

constexpr std::size_t npos = std::string_view::npos;

// A card holds at most this many web addresses and nicknames (the text keeps every one).
constexpr std::size_t kMostValues = 64;

}  // namespace

// ---- FriendFields --------------------------------------------------------------------------

void FriendFields::readLines(std::string_view text) {
    lines_.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == npos) {
            end = text.size();
        }
        Line line;
        line.begin = text.data() + start;
        line.text = trimmed(text.substr(start, end - start));
        line.value = line.text;
        readLabel(line);
        lines_.push_back(line);
        start = end + 1;
    }
}

// Whether the line holds an e-mail address, a telephone number or a web address.
bool FriendFields::holdsContact(std::string_view text) {
    if (mayHoldUrl(text)) {
        return true;
    }
    findEmailAddresses(text, found_);
    if (!found_.empty()) {
        return true;
    }
    findPhoneNumbers(text, found_);
    return !found_.empty();
}

// Each of `found` (in the order of the text) with the types that the words before it on its
// line tell: the words since the one before it on the same line, else that one's types.
// Numbers in an address block are left out: a postal code is no number to call.
void FriendFields::addTyped(const std::vector<std::string_view>& found, bool numbers,
                            std::vector<Typed>& to) {
    std::size_t k = npos;        // the line of the last one
    const char* from = nullptr;  // where the words before this one start
    Types previous = 0;
    for (const std::string_view item : found) {
        std::size_t line = k == npos ? 0 : k;
        while (line + 1 < lines_.size() && lines_[line + 1].begin <= item.data()) {
            ++line;
        }
        if (line != k) {
            k = line;
            from = lines_[k].begin;
            previous = 0;
        }
        if (numbers && lines_[k].inAddress) {
            continue;
        }
        if (item.data() < from) {
            from = item.data();  // "a@b.com@c.org" holds two addresses that overlap
        }
        const Types said =
            typesOfWords(std::string_view(from, static_cast<std::size_t>(item.data() - from)));
        Types types = said & (numbers ? kPhoneTypes : kEmailTypes);
        if (types == 0) {
            types = numbers && (said & kPhoneWord) != 0 ? Types{typeVoice} : previous;
        }
        to.push_back({item, types});
        previous = types;
        from = item.data() + item.size();
    }
}

void FriendFields::readHeading(std::size_t& heading, std::size_t& next) {
    heading = 0;
    while (heading < lines_.size() && lines_[heading].text.empty()) {
        ++heading;
    }
    next = heading + 1;
    if (heading == lines_.size()) {
        next = heading;
        return;
    }
    const Line& first = lines_[heading];
    std::string_view source = first.kind == Kind::name ? first.value : first.text;
    // The import writes the name's parts as "Name: ..." below a full name that differs.
    if (next < lines_.size() && lines_[next].kind == Kind::name && lines_[next].type.empty() &&
        !lines_[next].value.empty()) {
        source = lines_[next].value;
        ++next;
    }
    name = parsePersonName(source);
}

void FriendFields::readRun(std::size_t from, std::size_t to) {
    if (from == to) {
        return;
    }
    // An address at the end of the run: street lines above a town with its postal code.
    AddressFields address;
    std::size_t addressAt = to;
    // A town's line has the digits of its postal code; it is the last line or the one above.
    const bool mayBeAddress = countDigits(lines_[to - 1].text) > 0 ||
                              (to - from >= 2 && countDigits(lines_[to - 2].text) > 0);
    // A street of up to four lines (with a post office box, a suite), the town, a country.
    constexpr std::size_t kLongestAddress = 7;
    for (std::size_t start = to - std::min(to - from, kLongestAddress); mayBeAddress && start < to;
         ++start) {
        block_.clear();
        for (std::size_t k = start; k < to; ++k) {
            block_.push_back(lines_[k].text);
        }
        address = {};
        if (readAddressLines(block_, false, true, address)) {
            address.block = span(block_.front(), block_.back());
            addresses.push_back(address);
            for (std::size_t k = start; k < to; ++k) {
                lines_[k].inAddress = true;
            }
            addressAt = start;
            break;
        }
    }
    if (addressAt == from) {
        return;
    }
    block_.clear();
    for (std::size_t k = from; k < addressAt; ++k) {
        block_.push_back(lines_[k].text);
    }
    // Below an imported name: its organisations, then its titles. A line of an address is
    // neither.
    const bool imported =
        addressAt == to && to < lines_.size() && lines_[to].importLabel && to - from <= 3;
    bool addressLike = false;
    for (const std::string_view line : block_) {
        City city;
        addressLike = addressLike || isStreet(line) || isPoBox(line) ||
                      (countDigits(line) > 0 && readCity(line, city));
    }
    if (imported && !addressLike) {
        const std::string_view first = block_.front();
        if (block_.size() > 1) {
            organisation = first;
            title = block_.back();
        } else if (isTitle(first) && !isCompany(first)) {
            title = first;
        } else {
            organisation = first;
        }
        return;
    }
    // Typed: what names a company or a job.
    for (const std::string_view line : block_) {
        if (organisation.empty() && isCompany(line)) {
            organisation = line;
        } else if (title.empty() && isTitle(line) && !isStreet(line)) {
            title = line;
        }
    }
}

std::size_t FriendFields::readAddress(std::size_t at) {
    const Line& heading = lines_[at];
    AddressFields address;
    address.types = (typesOfWords(heading.label) | typesOfWords(heading.type)) & kAddressTypes;
    std::size_t end = at + 1;
    if (!heading.value.empty()) {
        // "Address: 12 Main St, Springfield, IL 62701"
        splitPieces(heading.value, block_);
        if (readAddressLines(block_, true, false, address)) {
            address.block = heading.value;
            addresses.push_back(address);
        }
        return end;
    }
    block_.clear();
    while (end < lines_.size() && !lines_[end].text.empty() && lines_[end].label.empty() &&
           block_.size() < 10) {
        block_.push_back(lines_[end].text);
        lines_[end].inAddress = true;
        ++end;
    }
    if (!block_.empty() && readAddressLines(block_, false, false, address)) {
        address.block = span(block_.front(), block_.back());
        addresses.push_back(address);
    }
    return end;
}

bool FriendFields::isPlain(const Line& line) {
    return !line.text.empty() && line.label.empty() && !line.inAddress &&
           !holdsContact(line.text) && !holdsDate(line.text);
}

// Addresses that nobody labelled, wherever they stand: in each run of plain lines (no label, no
// e-mail address, number or date), street lines above a town with its postal code, perhaps a
// country below, as readRun reads them at the end of the lines below the name.
void FriendFields::readLooseAddresses(std::size_t from) {
    // A street of up to four lines (with a post office box, a suite), the town, a country.
    constexpr std::size_t kLongestAddress = 7;
    std::size_t k = from;
    while (k < lines_.size()) {
        if (!isPlain(lines_[k])) {
            ++k;
            continue;
        }
        std::size_t runEnd = k + 1;
        while (runEnd < lines_.size() && isPlain(lines_[runEnd])) {
            ++runEnd;
        }
        // Blocks [start, end) inside the run: the town the last line, a country perhaps below.
        std::size_t end = k + 2;
        while (end <= runEnd) {
            std::size_t found = 0;  // one past the block found, 0 when none
            std::size_t start = end - std::min(end - k, kLongestAddress);
            AddressFields address;
            const auto read = [&](std::size_t first, std::size_t last) {
                block_.clear();
                for (std::size_t b = first; b < last; ++b) {
                    block_.push_back(lines_[b].text);
                }
                address = {};
                if (!readAddressLines(block_, false, true, address)) {
                    return false;
                }
                // Among other lines, digits above a postal code are no address ("3 kids, 2
                // dogs" above "Room 101"): one line must name a street or a post office box.
                for (const std::string_view line : block_) {
                    if (isStreet(line) || isPoBox(line)) {
                        return true;
                    }
                }
                return false;
            };
            // Most lines are no town with its postal code, and most runs name no street: a look
            // at each before the blocks are read keeps the cost of a long run in line with it.
            City town;
            bool mayBe = readCity(lines_[end - 1].text, town) && !town.postalCode.empty();
            bool street = false;
            for (std::size_t b = start; mayBe && !street && b + 1 < end; ++b) {
                street = isStreet(lines_[b].text) || isPoBox(lines_[b].text);
            }
            mayBe = mayBe && street;
            for (; mayBe && start + 2 <= end; ++start) {
                if (end < runEnd && isCountry(lines_[end].text) && read(start, end + 1)) {
                    found = end + 1;
                    break;
                }
                if (read(start, end)) {
                    found = end;
                    break;
                }
            }
            if (found == 0) {
                ++end;
                continue;
            }
            address.block = span(lines_[start].text, lines_[found - 1].text);
            addresses.push_back(address);
            for (std::size_t b = start; b < found; ++b) {
                lines_[b].inAddress = true;
            }
            k = found;
            end = found + 2;
        }
        k = runEnd;
    }
}

void FriendFields::readUrls(std::string_view text) {
    addUrls(text, urls, kMostValues);
}

void FriendFields::parse(std::string_view text) {
    name = {};
    nicknames.clear();
    organisation = {};
    department = {};
    title = {};
    emails.clear();
    phones.clear();
    addresses.clear();
    urls.clear();
    birthday.clear();
    anniversary.clear();
    readLines(text);
    std::size_t heading = 0;
    std::size_t next = 0;
    readHeading(heading, next);
    std::size_t end = next;
    if (heading < lines_.size() && !lines_[heading].label.empty() &&
        lines_[heading].kind != Kind::name) {
        end = heading;  // a text that starts with a labelled line: read as any other line
    } else {
        // The plain lines right below the name: an address, or organisation and title.
        while (end < lines_.size() && !lines_[end].text.empty() && lines_[end].label.empty() &&
               !holdsContact(lines_[end].text)) {
            ++end;
        }
        readRun(next, end);
    }
    for (std::size_t i = end; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        switch (line.kind) {
            case Kind::address:
                i = readAddress(i) - 1;
                break;
            case Kind::web:
                if (mayHoldUrl(line.value)) {
                    readUrls(line.value);
                } else if (!line.value.empty()) {
                    addOnce(urls, urlAt(line.value), kMostValues);
                }
                break;
            case Kind::nickname:
                if (!line.value.empty()) {
                    addOnce(nicknames, line.value, kMostValues);
                }
                break;
            case Kind::organisation:
                organisation = organisation.empty() ? line.value : organisation;
                break;
            case Kind::title:
                title = title.empty() ? line.value : title;
                break;
            case Kind::department:
                department = department.empty() ? line.value : department;
                break;
            case Kind::namePrefix:
                name.prefix = line.value.empty() ? name.prefix : line.value;
                break;
            case Kind::givenName:
                name.given = line.value.empty() ? name.given : line.value;
                break;
            case Kind::middleName:
                name.middle = line.value.empty() ? name.middle : line.value;
                break;
            case Kind::familyName:
                name.family = line.value.empty() ? name.family : line.value;
                break;
            case Kind::nameSuffix:
                name.suffix = line.value.empty() ? name.suffix : line.value;
                break;
            case Kind::none:
                readUrls(line.text);
                break;
            case Kind::other:
                if (!line.importLabel) {
                    readUrls(line.text);
                }
                break;
            default:
                break;
        }
    }
    readLooseAddresses(next);
    findEmailAddresses(text, found_);
    addTyped(found_, false, emails);
    findPhoneNumbers(text, found_);
    addTyped(found_, true, phones);
    for (const FoundDate& date : findDates(text, dateOrder, latestYear)) {
        std::string& found = date.kind == FoundDate::Kind::birthday ? birthday : anniversary;
        if (date.month != 0 && found.empty()) {
            found = isoDate(date.year, date.month, date.day);
        }
    }
}

}  // namespace text
