// Pieces that other programs want as fields, found in a friend's free text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace interchange {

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

// The friend's first non-blank line, trimmed (what export uses as FN and query as the name).
std::string firstLine(std::string_view text);
std::string_view firstLineOf(std::string_view text);
// Every e-mail address found in the text, in order, each once.
std::vector<std::string> findEmailAddresses(std::string_view text);
// Every telephone number found in the text, in order, each once.
std::vector<std::string> findPhoneNumbers(std::string_view text);
// The same into `found` (cleared first), as views into `text`: nothing allocated once `found`
// has room.
void findEmailAddresses(std::string_view text, std::vector<std::string_view>& found);
void findPhoneNumbers(std::string_view text, std::vector<std::string_view>& found);

}  // namespace interchange
