// Changes of the data file as the program makes them, for the tests of the store.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "store/append.h"
#include "store/data_format.h"
#include "store/folder.h"
#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/import_append.h"
#include "store/record_stream.h"
#include "store/rewrite.h"
#include "store/trash.h"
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
    for (std::size_t i = 0; i < identities.uids().size(); ++i) {
        friends.emplace_back(std::string(records.next()), std::string(identities.uids()[i]));
    }
    return friends;
}

// What is wrong with the identities `after` a change, against those `before`: empty when no
// friend has two UIDs or two friends one, every friend whose text stayed kept its UID, and a
// text that became another (`moved`, from old to new) took the old one's UID with it.
inline std::string identitiesProblem(
    const std::vector<std::pair<std::string, std::string>>& before,
    const std::vector<std::pair<std::string, std::string>>& after,
    const std::vector<std::pair<std::string, std::string>>& moved = {}) {
    std::map<std::string, std::string> uidOf;
    std::map<std::string, int> textCount;
    for (const auto& [text, uid] : before) {
        uidOf[text] = uid;
        ++textCount[text];
    }
    std::set<std::string> seen;
    for (const auto& [text, uid] : after) {
        if (!seen.insert(uid).second) {
            return "two friends have the UID " + uid;
        }
    }
    for (const auto& [text, uid] : after) {
        if (textCount[text] == 1 && uidOf.at(text) != uid) {
            return "the friend " + text.substr(0, 40) + " has a new UID";
        }
    }
    for (const auto& [from, to] : moved) {
        for (const auto& [text, uid] : after) {
            if (text == to && uidOf.count(from) != 0 && uidOf.at(from) != uid) {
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
