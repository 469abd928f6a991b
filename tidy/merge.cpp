/*
 * Joins the texts of several friends and replaces them in the book by one change. mergeFriends
 * takes the folder's lock, reads the texts while holding it, checks that each number was found and
 * that the texts are still those shown, and hands the removals and the joined text to
 * store::changeBook together. A check that fails returns before that call. readFriends takes no
 * lock itself, so its texts may be out of date by the time of a merge; the comparison with `shown`
 * catches that.
 */
#include "tidy/merge.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <unordered_set>

#include "interchange/encoding.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/each_friend.h"
#include "store/folder_lock.h"
#include "store/record_stream.h"
#include "store/recovery.h"

namespace tidy {

namespace {

constexpr store::Action action = store::Action::mergeFriends;

// Calls `onLine` with each line of `text` (without its line feed).
template <typename OnLine>
void eachLine(std::string_view text, OnLine&& onLine) {
    while (!text.empty()) {
        // Without a line feed left, substr(0, npos) takes the rest and the loop ends. A final line
        // feed opens no further line: "a\n" gives "a" alone.
        const std::size_t lf = text.find('\n');
        onLine(text.substr(0, lf));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    }
}

}  // namespace

std::string mergedText(const std::vector<std::string_view>& texts) {
    if (texts.empty()) {
        return {};
    }
    std::string_view first = texts[0];
    // The final line feed is set aside and put back at the end, so that added lines follow without
    // a blank line between: "Ann\nx\n" with "Ann\n y\nx" becomes "Ann\nx\n y\n".
    const bool endsInLineFeed = !first.empty() && first.back() == '\n';
    if (endsInLineFeed) {
        first.remove_suffix(1);
    }
    std::string merged(first);
    std::unordered_set<std::string> held;
    eachLine(first,
             [&](std::string_view line) { held.emplace(interchange::detail::trimmed(line)); });
    for (std::size_t i = 1; i < texts.size(); ++i) {
        eachLine(texts[i], [&](std::string_view line) {
            const std::string_view bare = interchange::detail::trimmed(line);
            // emplace tests and records in one step, so a line that two of the others share is
            // added once. The trimmed line is compared, but the line goes in with its own blanks.
            if (!bare.empty() && held.emplace(bare).second) {
                if (!merged.empty()) {
                    merged += '\n';
                }
                merged += line;
            }
        });
    }
    if (endsInLineFeed) {
        merged += '\n';
    }
    return merged;
}

bool readFriends(const store::Folder& book, const std::vector<std::uint64_t>& numbers,
                 std::vector<std::string>& texts, int& error) {
    texts.assign(numbers.size(), std::string());
    error = 0;
    // A number may stand at several positions: {7, 3, 7} gives 7 the positions 0 and 2, and both
    // get its text.
    std::map<std::uint64_t, std::vector<std::size_t>> wanted;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        wanted[numbers[i]].push_back(i);
    }
    error = store::forEachFriend(book, [&](std::uint64_t number, std::string_view text) {
        const auto at = wanted.find(number);
        if (at != wanted.end()) {
            for (const std::size_t i : at->second) {
                texts[i].assign(text);
            }
        }
    });
    return error == 0;
}

Merge mergeFriends(const store::Folder& book, const std::vector<std::uint64_t>& numbers,
                   const std::vector<std::string>* shown) {
    Merge merge;
    store::FolderLock lock(book);
    std::optional<store::Problem> failed = lock.take(action);
    if (!failed) {
        failed = store::beginChange(lock.held(), action);
    }
    if (failed) {
        merge.outcome = store::Outcome::failed(*failed);
        return merge;
    }

    // The texts of the friends, read in one pass.
    std::map<std::uint64_t, std::string> texts;
    for (const std::uint64_t number : numbers) {
        texts.emplace(number, std::string());
    }
    std::map<std::uint64_t, bool> found;
    const int error = store::forEachFriend(book, [&](std::uint64_t number, std::string_view text) {
        // Set for every record, wanted or not, so that the last number seen remains as the size of
        // the book.
        merge.friends = number;
        const auto wanted = texts.find(number);
        if (wanted != texts.end()) {
            wanted->second.assign(text);
            found[number] = true;
        }
    });
    if (error != 0) {
        merge.outcome = store::Outcome::failed(store::systemFailure(
            action, "reading", store::dataFileName, error, store::Aftermath::bookUnchanged));
        return merge;
    }
    for (const std::uint64_t number : numbers) {
        // `found` is asked because an empty string in `texts` may also be a friend whose text is
        // empty.
        if (found.count(number) == 0) {
            merge.result = Merge::Result::notFriends;
            merge.missing = number;
            return merge;
        }
    }
    if (shown != nullptr) {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            // A `shown` shorter than `numbers` counts as changed too; the length test comes first
            // because it guards the index.
            if (i >= shown->size() || (*shown)[i] != texts[numbers[i]]) {
                merge.result = Merge::Result::changedSince;
                return merge;
            }
        }
    }

    // These views point into the strings of `texts`, which must stay unaltered until mergedText
    // has run.
    std::vector<std::string_view> inOrder;
    store::BookChange change;
    change.action = action;
    change.logAs = store::ChangeKind::merge;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        inOrder.push_back(texts[numbers[i]]);
        change.removals.push_back(
            {static_cast<std::int64_t>(numbers[i]),
             i == 0 ? store::TrashEntry::Kind::changed : store::TrashEntry::Kind::deleted});
    }
    merge.text = mergedText(inOrder);
    change.additions.push_back({merge.text, 0, std::nullopt});
    merge.outcome = store::changeBook(lock.held(), change);
    merge.result = merge.outcome.changed() ? Merge::Result::merged : Merge::Result::failed;
    return merge;
}

}  // namespace tidy
