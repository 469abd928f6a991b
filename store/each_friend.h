// The one loop over the book's friends: every reader that goes through the friends one by one
// (the CLI's commands, duplicates, birthdays, merge, the exports) reads them here, so that the
// missing-book rule and the read errors are decided in one place.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "store/data_format.h"
#include "store/folder.h"
#include "store/record_stream.h"

namespace store {

// Hands each friend of the book that `records` was opened on to `onFriend(number, text)`, in
// the book's order and numbered as the reading rule numbers them (store/DESIGN.md, invariant
// 1); a final piece without its '|' is a friend too. `onFriend` returns nothing, or false to
// stop there. A book that could not be opened because it is missing is an empty one. Returns
// 0, or the errno with which opening or reading failed.
template <typename OnFriend>
int forEachFriend(RecordStream& records, OnFriend&& onFriend) {
    if (!records.isOpen()) {
        return records.errorNumber() == ENOENT ? 0 : records.errorNumber();
    }
    for (;;) {
        const std::string_view text = records.next();
        if (records.bad()) {
            return records.errorNumber();
        }
        if (!text.empty()) {
            const std::uint64_t number = records.recordPlace().number;
            if constexpr (std::is_same_v<
                              std::invoke_result_t<OnFriend&, std::uint64_t, std::string_view>,
                              bool>) {
                if (!onFriend(number, text)) {
                    return 0;
                }
            } else {
                onFriend(number, text);
            }
        }
        if (!records.good()) {
            return 0;
        }
    }
}

// The same for the book in `book`'s folder, opened here.
template <typename OnFriend>
int forEachFriend(const Folder& book, OnFriend&& onFriend) {
    RecordStream records(book.fs());
    records.open(book.fd(), dataFileName);
    return forEachFriend(records, std::forward<OnFriend>(onFriend));
}

}  // namespace store
