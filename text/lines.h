// A friend's text line by line: what a line is (read from its label, text/labels.h), the
// first line that names the friend, and lists of what the finders find, each once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace text {

// What a line of the text is, by its label.
enum class LineKind : std::uint8_t {
    none,  // no label
    other,
    name,
    namePrefix,
    givenName,
    middleName,
    familyName,
    nameSuffix,
    email,
    phone,
    web,
    birthday,
    nickname,
    organisation,
    title,
    department,
    address,
};
struct TextLine {
    const char* begin = nullptr;  // the line's first byte in the text
    std::string_view text;        // trimmed
    std::string_view label;       // "Phone" of "Phone (cell): 555", empty without a label
    std::string_view type;        // "cell"
    std::string_view value;       // "555"; the whole line without a label
    LineKind kind = LineKind::none;
    bool importLabel = false;  // a label that the import writes (text/friend_text.h)
    bool inAddress = false;    // a line of an address block
};

// The friend's first non-blank line, trimmed (what export uses as FN and query as the name).
std::string firstLine(std::string_view text);
std::string_view firstLineOf(std::string_view text);

// Keeps `list` (cleared first) holding what is added each once, in the order added: looked up
// one by one while there are few (as in any card a person keeps), and in a set of them once
// there are many, so that a card of a hundred thousand numbers costs time in line with its
// length, not its square. `T` is std::string or std::string_view.
template <typename T>
class AddedOnce {
  public:
    explicit AddedOnce(std::vector<T>& list) : list_(list) { list_.clear(); }
    // Whether `item` was new, and so added.
    bool add(std::string_view item) {
        if (list_.size() < fewest) {
            if (std::find(list_.begin(), list_.end(), item) != list_.end()) {
                return false;
            }
        } else {
            if (seen_.empty()) {
                for (const T& known : list_) {
                    seen_.emplace(std::string(known));
                }
            }
            if (!seen_.emplace(std::string(item)).second) {
                return false;
            }
        }
        list_.emplace_back(item);
        return true;
    }

  private:
    static constexpr std::size_t fewest = 32;
    std::vector<T>& list_;
    // Copies: the list's own strings move as it grows.
    std::unordered_set<std::string> seen_;
};

// Adds `item` to `list` unless it is there, or the list holds `most` already (a card keeps at
// most so many web addresses and nicknames; the text keeps every one).
template <typename T>
void addOnce(std::vector<T>& list, const T& item, std::size_t most) {
    if (list.size() == most) {
        return;
    }
    for (const T& known : list) {
        if (known == item) {
            return;
        }
    }
    list.push_back(item);
}

}  // namespace text
