// Changes of the data file as the program makes them, for the tests of the store.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/folder.h"
#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/import_append.h"
#include "store/record_stream.h"
#include "store/trash_restore.h"
#include "store/undo.h"
#include "tidy/merge.h"

namespace testing_support {

// Begins `import`, adds `texts` in order and commits; stops at the first failure.
inline store::Outcome importAll(store::FriendsAppend& import,
                                const std::vector<std::string>& texts) {
    store::Outcome outcome = import.begin();
    for (const std::string& text : texts) {
        if (outcome.failed()) {
            return outcome;
        }
        outcome = import.add(text);
    }
    return outcome.failed() ? outcome : import.commit();
}

// Imports `texts` in batches of about `batchBytes`.
inline store::Outcome importFriends(
    const store::Folder& book, const std::vector<std::string>& texts,
    std::size_t batchBytes = store::FriendsAppend::defaultBatchBytes) {
    store::FriendsAppend import(book, batchBytes);
    return importAll(import, texts);
}

// Delete as the search window makes it: a browsing pass reads up to friend `number` through
// `browsing`, and the removal gets the place where it was read.
inline store::Outcome removeShown(store::FileSystem& browsing, const store::Folder& book,
                                  std::int64_t number) {
    store::RecordStream pass(browsing);
    pass.open(book.fd(), store::dataFileName);
    for (std::int64_t i = 0; i < number; ++i) {
        pass.next();
    }
    pass.close();
    const store::RecordStream::Place shown = pass.recordPlace();
    return store::removeRecord(book, number, &shown);
}

// Each friend of the book with its identity, in the book's order, as a change works them out
// (new ones written to the identity file); empty when they cannot be worked out.
inline std::vector<std::pair<std::string, std::string>> identitiesOf(const store::Folder& book) {
    std::vector<std::pair<std::string, std::string>> friends;
    store::FolderLock lock(book);
    store::BookIdentities identities;
    if (lock.take(store::Action::readTrash) ||
        store::identifyBook(lock.held(), store::Action::readTrash, identities)) {
        return friends;
    }
    store::RecordStream records(book.fs());
    records.open(book.fd(), store::dataFileName);
    friends.reserve(identities.uids().size());
    for (const std::string_view uid : identities.uids()) {
        friends.emplace_back(records.next(), uid);
    }
    return friends;
}

// The identities of a book that a text editor changed in place into `edited`: each friend keeps
// its UID in its place, with the text that now stands there.
inline void editedInPlace(std::vector<std::pair<std::string, std::string>>& identities,
                          std::string_view edited) {
    std::size_t i = 0;
    for (std::string_view rest = edited; !rest.empty() && i < identities.size(); ++i) {
        const std::size_t bar = rest.find('|');
        identities[i].first = std::string(rest.substr(0, bar));
        rest.remove_prefix(bar == std::string_view::npos ? rest.size() : bar + 1);
    }
}

// Distinct texts (at most `most` of them), each found by its hash in a table of open
// addressing: views into texts that the caller keeps, numbered from 0 in the order they were
// first added. The checks of a book of thousands of friends look up each one, and a copy or a
// node a text would cost more than the checks themselves.
class TextTable {
  public:
    explicit TextTable(std::size_t most) {
        std::size_t size = 16;
        while (size < 2 * most) {
            size *= 2;
        }
        slots_.assign(size, 0);
        texts_.reserve(most);
    }
    std::size_t size() const { return texts_.size(); }
    // The number of `text`, added when it is new; `added` tells which.
    std::size_t add(std::string_view text, bool& added) {
        const std::size_t at = slotOf(text);
        added = slots_[at] == 0;
        if (added) {
            texts_.push_back(text);
            slots_[at] = static_cast<std::uint32_t>(texts_.size());
        }
        return slots_[at] - 1;
    }
    // The number of `text`, or size() when it was never added.
    std::size_t find(std::string_view text) const {
        const std::uint32_t slot = slots_[slotOf(text)];
        return slot == 0 ? texts_.size() : slot - 1;
    }

  private:
    // The slot that holds `text`'s number plus one, or the free one (0) where it goes.
    std::size_t slotOf(std::string_view text) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = std::hash<std::string_view>()(text) & mask;
        while (slots_[at] != 0 && texts_[slots_[at] - 1] != text) {
            at = (at + 1) & mask;
        }
        return at;
    }

    std::vector<std::uint32_t> slots_;
    std::vector<std::string_view> texts_;
};

// What is wrong with the identities `after` a change, against those `before`: empty when no
// friend has two UIDs or two friends one, every friend whose text stayed kept its UID, and a
// text that became another (`moved`, from old to new) took the old one's UID with it.
inline std::string identitiesProblem(
    const std::vector<std::pair<std::string, std::string>>& before,
    const std::vector<std::pair<std::string, std::string>>& after,
    const std::vector<std::pair<std::string, std::string>>& moved = {}) {
    // Each text before, with the UID of its last friend and how many friends had it.
    struct Known {
        std::string_view uid;
        int count = 0;
    };
    TextTable texts(before.size());
    std::vector<Known> known;
    known.reserve(before.size());
    for (const auto& [text, uid] : before) {
        bool added = false;
        const std::size_t number = texts.add(text, added);
        if (added) {
            known.emplace_back();
        }
        known[number].uid = uid;
        ++known[number].count;
    }
    TextTable seen(after.size());
    for (const auto& [text, uid] : after) {
        bool added = false;
        seen.add(uid, added);
        if (!added) {
            return "two friends have the UID " + uid;
        }
    }
    for (const auto& [text, uid] : after) {
        const std::size_t number = texts.find(text);
        if (number != texts.size() && known[number].count == 1 && known[number].uid != uid) {
            return "the friend " + text.substr(0, 40) + " has a new UID";
        }
    }
    for (const auto& [from, to] : moved) {
        const std::size_t number = texts.find(from);
        if (number == texts.size()) {
            continue;
        }
        for (const auto& [text, uid] : after) {
            if (text == to && known[number].uid != uid) {
                return "the changed friend " + to.substr(0, 40) + " lost its UID";
            }
        }
    }
    return {};
}

// The changes the fault, crash-point and power-loss tables make, each as a value to run on a
// book.
using MakeChange = std::function<store::Outcome(const store::Folder&)>;

namespace changes {

inline MakeChange append(const std::string& text) {
    return [text](const store::Folder& book) { return store::appendFriend(book, text); };
}
inline MakeChange remove(std::int64_t number) {
    return [number](const store::Folder& book) { return store::removeRecord(book, number); };
}
inline MakeChange replace(std::int64_t number, const std::string& text) {
    return [number, text](const store::Folder& book) {
        return store::replaceRecord(book, number, text);
    };
}
inline MakeChange import(const std::vector<std::string>& texts,
                         std::size_t batchBytes = store::FriendsAppend::defaultBatchBytes) {
    return [texts, batchBytes](const store::Folder& book) {
        return importFriends(book, texts, batchBytes);
    };
}
// An import of cards, each with its UID (empty: none).
inline MakeChange importCards(const std::vector<std::pair<std::string, std::string>>& cards) {
    return [cards](const store::Folder& book) {
        store::FriendsAppend import(book);
        store::Outcome outcome = import.begin();
        for (const auto& [text, uid] : cards) {
            if (!outcome.failed()) {
                outcome = import.add(text, uid);
            }
        }
        return outcome.failed() ? outcome : import.commit();
    };
}
inline MakeChange undo() {
    return [](const store::Folder& book) { return store::undoLastChange(book).outcome; };
}
inline MakeChange restore(std::size_t number) {
    return [number](const store::Folder& book) { return store::restoreFromTrash(book, number); };
}
inline MakeChange merge(const std::vector<std::uint64_t>& numbers) {
    return
        [numbers](const store::Folder& book) { return tidy::mergeFriends(book, numbers).outcome; };
}

// A run of the vdir bridge on the book's own vdir beside it, which holds one card
// that the book does not know yet (laid with the plain calls, outside the file system the
// change runs on): the card becomes a friend, every other friend gets a card.
inline MakeChange bridgeTakingACard(const std::string& card) {
    return [card](const store::Folder& book) {
        const std::string vdir = book.path() + "/" + store::bookVdirName;
        ::mkdir(vdir.c_str(), 0700);
        std::ofstream(vdir + "/new-card.vcf", std::ios::binary) << card;
        const bridge::RunResult run = bridge::runBridge(book, vdir, {});
        if (run.outcome.failed() || run.cards.empty()) {
            return run.outcome;
        }
        // A card the run could not read or write is named and left for the next run: told here
        // as the failure it was, of the run when the book stayed as it was, and as a word
        // after a change of the book that stands.
        const bridge::CardProblem& card = run.cards.front();
        const bridge::RunCounts& c = run.counts;
        if (c.added + c.changed + c.deleted + c.merged > 0) {
            store::Outcome told = run.outcome;
            told.add(
                store::systemWarning(store::Action::syncVdir, "writing", card.file, card.error));
            return told;
        }
        return store::Outcome::failed(
            store::systemFailure(store::Action::syncVdir, "reading", card.file, card.error));
    };
}

}  // namespace changes

}  // namespace testing_support
