/*
 * Takes back the newest change in the identity log that no later undo has named. The log is
 * replayed to learn each touched friend's state before the change, right after it and now; the
 * differences become removals of records and additions of old texts found in the trash. All of it
 * is checked first and handed to changeBook as one change, so a friend altered since, or a missing
 * text, refuses the whole undo before that call. The undo is logged as a change too, which is how
 * the next one knows to go further back.
 */
#include "store/undo.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "store/book_change.h"
#include "store/data_format.h"
#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/record_stream.h"
#include "store/recovery.h"
#include "store/trash.h"

namespace store {

namespace {

constexpr Action action = Action::undoLast;

// A friend's state at a point of the log: in the book with a text, or not.
struct State {
    bool present = false;
    TextKey key;
    // Two absent states are equal whatever their keys hold, since a key means nothing without a
    // text.
    bool operator==(const State& other) const {
        return present == other.present && (!present || key == other.key);
    }
    bool operator!=(const State& other) const { return !(*this == other); }
};

// The first line of a text that says something, for the words of an undo.
std::string firstLineOf(std::string_view text) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // The newline goes with its line, and a last line without one empties the text, so the
        // loop ends.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        while (!line.empty() &&
               (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (!line.empty()) {
            return std::string(line.substr(0, 60));
        }
    }
    return "a friend without a name";
}

// Kinds that can touch many friends are worded by count, the others by `first`, which callers fill
// with a friend's first line or with "a friend".
std::string whatOf(ChangeKind kind, std::size_t friends, const std::string& first) {
    const std::string count = std::to_string(friends) + (friends == 1 ? " friend" : " friends");
    switch (kind) {
        case ChangeKind::add:
            return "the adding of " + first;
        case ChangeKind::remove:
            return "the Delete of " + first;
        case ChangeKind::change:
            return "the Update of " + first;
        case ChangeKind::import:
            return "the import of " + count;
        case ChangeKind::restore:
            return "the restore of " + first;
        case ChangeKind::merge:
            return "the merge of " + count;
        case ChangeKind::sync:
            return "the sync's changes to " + count;
        case ChangeKind::undo:
        case ChangeKind::identify:
            break;
    }
    return "a change of " + count;
}

}  // namespace

Undone undoLastChange(const Folder& folder) {
    Undone undone;
    FolderLock lock(folder);
    std::optional<Problem> failed = lock.take(action);
    if (!failed) {
        failed = beginChange(lock.held(), action);
    }
    BookIdentities book;
    if (!failed) {
        failed = readIdentities(lock.held(), action, book.log);
    }
    const IdentityLog& log = book.log;
    if (failed) {
        undone.outcome = Outcome::failed(*failed);
        return undone;
    }
    // The newest change not taken back yet; an undo takes back the one it names.
    const auto& changes = log.changes();
    std::vector<bool> takenBack(changes.size(), false);
    std::optional<std::size_t> target;
    // Walking down from the newest meets an undo before the change it names. With an add at 0, a
    // remove at 1 and an undo of 1 at 2, the remove is marked and skipped, and the add becomes the
    // target.
    for (std::size_t i = changes.size(); i-- > 0;) {
        if (changes[i].kind == ChangeKind::undo) {
            if (changes[i].undoes < changes.size()) {
                takenBack[changes[i].undoes] = true;
            }
            continue;
        }
        if (changes[i].kind != ChangeKind::identify && !takenBack[i]) {
            target = i;
            break;
        }
    }
    if (!target) {
        undone.outcome = Outcome::nothingToDo();
        undone.said = "There is no change to take back.";
        return undone;
    }
    // The change owns the log lines from `from` up to but not including `to`, where the next
    // change starts or the log ends.
    const std::size_t from = changes[*target].firstLine;
    const std::size_t to =
        *target + 1 < changes.size() ? changes[*target + 1].firstLine : log.lines().size();

    // Each friend the change touched: before it, right after it, and now.
    std::vector<std::string_view> order;
    std::unordered_map<std::string_view, std::size_t> indexOf;
    for (std::size_t i = from; i < to; ++i) {
        // A uid with several lines in the change is listed once; its index in `order` is also its
        // index in the three state lists below.
        if (indexOf.emplace(log.lines()[i].uid, order.size()).second) {
            order.push_back(log.lines()[i].uid);
        }
    }
    std::vector<State> before(order.size());
    std::vector<State> after(order.size());
    std::vector<State> now(order.size());
    for (std::size_t i = 0; i < log.lines().size(); ++i) {
        if (i == from) {
            before = now;
        }
        if (i == to) {
            after = now;
        }
        const IdentityLog::Line& line = log.lines()[i];
        const auto at = indexOf.find(line.uid);
        if (at != indexOf.end()) {
            now[at->second] = line.ended ? State{} : State{true, line.key};
        }
    }
    // The loop stops short of an index equal to the line count, so a change at the end of the log
    // gets its snapshot here.
    if (to == log.lines().size()) {
        after = now;
    }
    if (from == log.lines().size()) {
        before = now;
    }

    TrashContents trash;
    // Not written afresh: the undo names its change by its number in the log as read.
    if (std::optional<Problem> failed = identifyBook(lock.held(), action, book, false, true)) {
        undone.outcome = Outcome::failed(*failed);
        return undone;
    }
    if (std::optional<Problem> failed = readTrashContents(lock.held(), action, trash)) {
        undone.outcome = Outcome::failed(*failed);
        return undone;
    }
    // Maps uids to positions in the book counted from 0; the record numbers put in the removals
    // are one higher.
    std::unordered_map<std::string_view, std::size_t> recordOf;
    for (std::size_t i = 0; i < book.uids().size(); ++i) {
        recordOf.emplace(book.uids()[i], i);
    }
    // The text of `key` from the trash, newest entry first, each entry used once.
    std::set<std::size_t> usedEntries;
    const auto fromTrash = [&](const TextKey& key) -> std::optional<std::size_t> {
        for (std::size_t e = trash.entries.size(); e-- > 0;) {
            // Two friends with the same text need two entries, hence the check against those
            // already taken.
            if (usedEntries.count(e) == 0 && keyOfText(trash.entries[e].text) == key) {
                usedEntries.insert(e);
                return e;
            }
        }
        return std::nullopt;
    };

    BookChange change;
    change.action = action;
    change.logAs = ChangeKind::undo;
    change.undoes = *target;
    std::optional<std::size_t> describedRecord;
    std::string described;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const State& b = before[k];
        const State& a = after[k];
        // The change touched this friend but left it as it was, so there is nothing to take back
        // for it.
        if (a == b) {
            continue;
        }
        const auto record = recordOf.find(order[k]);
        const bool inBook = record != recordOf.end();
        // The friend must still be as the change left it, in the log and in the book itself: the
        // same presence and, if present, the same key. Passing this also means `record` points to
        // a real element wherever a.present holds below.
        if (now[k] != a || inBook != a.present || (inBook && book.keys[record->second] != a.key)) {
            undone.outcome = Outcome::nothingToDo();
            undone.said = "Nothing was taken back: a friend that " +
                          whatOf(changes[*target].kind, order.size(), "a friend") +
                          " touched has changed again since.";
            return undone;
        }
        // The change brought this friend in, so taking it back needs a removal and no old text.
        if (a.present && !b.present) {
            change.removals.push_back(
                {static_cast<std::int64_t>(record->second + 1), TrashEntry::Kind::deleted});
            if (!describedRecord) {
                describedRecord = record->second;
            }
            continue;
        }
        const std::optional<std::size_t> entry = fromTrash(b.key);
        if (!entry) {
            undone.outcome = Outcome::nothingToDo();
            undone.said = "Nothing was taken back: the text that " +
                          whatOf(changes[*target].kind, order.size(), "a friend") +
                          " took out is no longer in the trash.";
            return undone;
        }
        change.fromTrash.push_back(*entry);
        // The uid from the log goes along, so a friend that was gone returns under its former
        // identity.
        BookChange::Addition addition{trash.entries[*entry].text, std::nullopt,
                                      std::string(order[k])};
        if (a.present) {
            change.removals.push_back(
                {static_cast<std::int64_t>(record->second + 1), TrashEntry::Kind::changed});
            // A changed friend is a removal and an addition tied by index. Removals are only ever
            // appended here, so the index stays right, and the identity comes from the removed
            // record instead of a uid.
            addition.identityOf = change.removals.size() - 1;
            addition.uid.reset();
        }
        if (described.empty()) {
            described = firstLineOf(addition.text);
        }
        change.additions.push_back(std::move(addition));
    }
    // With removals alone the name has to come from the data file, and before changeBook runs,
    // while the record is still there. Records are read in turn up to the wanted one.
    if (described.empty() && describedRecord) {
        RecordStream records(folder.fs());
        records.open(folder.fd(), dataFileName);
        for (std::size_t i = 0; i <= *describedRecord; ++i) {
            const std::string_view text = records.next();
            if (i == *describedRecord) {
                described = firstLineOf(text);
            }
        }
    }
    // The friends come back in the order the change took them out, which is the order of their
    // entries in the trash: friends that were side by side at the end of the book are so again.
    std::vector<std::size_t> byEntry(change.additions.size());
    for (std::size_t i = 0; i < byEntry.size(); ++i) {
        byEntry[i] = i;
    }
    // Positions are sorted rather than the additions, so that both parallel lists can follow:
    // fromTrash {7, 5} gives byEntry {1, 0}, and both lists are then rebuilt in that order.
    std::stable_sort(byEntry.begin(), byEntry.end(), [&](std::size_t x, std::size_t y) {
        return change.fromTrash[x] < change.fromTrash[y];
    });
    std::vector<BookChange::Addition> inOrder;
    std::vector<std::size_t> entriesInOrder;
    for (const std::size_t i : byEntry) {
        inOrder.push_back(std::move(change.additions[i]));
        entriesInOrder.push_back(change.fromTrash[i]);
    }
    change.additions = std::move(inOrder);
    change.fromTrash = std::move(entriesInOrder);
    // A changed friend stands in both lists, so it is subtracted once: 2 removals and 2 additions,
    // one of them with identityOf, make 3 friends.
    const std::size_t friends = change.removals.size() + change.additions.size() -
                                static_cast<std::size_t>(std::count_if(
                                    change.additions.begin(), change.additions.end(),
                                    [](const BookChange::Addition& a) { return a.identityOf; }));
    undone.said = "Undo took back " + whatOf(changes[*target].kind, friends, described) + ".";
    undone.outcome = changeBook(lock.held(), change);
    // The sentence was made ahead of the change and would be untrue after a failure.
    if (undone.outcome.failed()) {
        undone.said.clear();
    }
    return undone;
}

}  // namespace store
