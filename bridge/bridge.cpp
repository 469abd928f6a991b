#include "bridge/bridge.h"

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "bridge/card_text.h"
#include "bridge/merge.h"
#include "bridge/state.h"
#include "bridge/vdir.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/record_stream.h"
#include "store/recovery.h"

namespace bridge {

namespace {

constexpr store::Action action = store::Action::syncVdir;

std::int64_t modifiedNs(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
    (void)std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// A card of the vdir as this run found it.
struct CardSeen {
    std::string name;
    struct stat status {};
    std::uint64_t hash = 0;
    bool read = false;     // its bytes were read (it is new, or its file changed)
    bool changed = false;  // its content is not what the state agreed on
    std::string text;      // when changed: the friend's text it stands for
};

// What the run does for one friend.
struct Plan {
    std::string uid;
    const Agreed* agreed = nullptr;          // what both sides last agreed on
    std::optional<std::size_t> record = {};  // the friend's record in the book (0-based)
    CardSeen* card = nullptr;                // its card in the vdir
    // The text both sides hold after the run, when the friend stays; none when it is gone.
    std::optional<std::string> text = {};
    bool writeCard = false;
    bool removeCard = false;
};

class Run {
  public:
    Run(const store::Folder& book, const std::string& vdirPath, const RunOptions& options)
        : book_(book), vdir_(book.fs(), vdirPath), options_(options), lock_(book) {}

    RunResult go() {
        if (std::optional<store::Problem> failed = prepare()) {
            result_.outcome = store::Outcome::failed(*failed);
            return result_;
        }
        if (std::optional<store::Problem> failed = lookAtTheVdir()) {
            result_.outcome = store::Outcome::failed(*failed);
            return result_;
        }
        plan();
        if (std::optional<store::Problem> failed = readBookTexts()) {
            result_.outcome = store::Outcome::failed(*failed);
            return result_;
        }
        decide();
        if (!bookChange_.removals.empty() || !bookChange_.additions.empty() ||
            !bookChange_.conflicts.empty()) {
            // A final piece at the book's end (a line break an editor added) becomes the start
            // of the first friend added: what both sides agree on is the book's record.
            const std::string piece =
                firstAdded_ ? store::finalPieceOfBook(lock_.held()) : std::string();
            const store::Outcome changed = store::changeBook(lock_.held(), bookChange_);
            if (changed.failed()) {
                result_ = RunResult{changed, RunCounts(), result_.cards};
                return result_;
            }
            result_.outcome = changed;
            if (!piece.empty()) {
                plans_[*firstAdded_].text = piece + *plans_[*firstAdded_].text;
            }
        } else {
            result_.outcome = store::Outcome::nothingToDo();
        }
        writeTheVdir();
        return result_;
    }

  private:
    // The lock of the book and of the vdir, what a change left undone put right, the book's
    // identities and the state.
    std::optional<store::Problem> prepare() {
        if (std::optional<store::Problem> failed = lock_.take(action)) {
            return failed;
        }
        if (std::optional<store::Problem> failed = store::beginChange(lock_.held(), action)) {
            return failed;
        }
        if (vdir_.problem()) {
            return vdir_.problem();
        }
        if (std::optional<store::Problem> failed = vdir_.lock(action)) {
            return failed;
        }
        if (std::optional<store::Problem> failed =
                store::identifyBook(lock_.held(), action, identities_)) {
            return failed;
        }
        if (std::optional<store::Problem> failed = readState(lock_.held(), action, state_)) {
            return failed;
        }
        struct stat status {};
        if (book_.fs().fstat(vdir_.folder().fd(), &status) != 0) {
            return store::systemFailure(action, "looking at the folder", vdir_.folder().path(),
                                        errno);
        }
        vdirDevice_ = static_cast<std::uint64_t>(status.st_dev);
        vdirInode_ = static_cast<std::uint64_t>(status.st_ino);
        if (state_ && (state_->vdirDevice != vdirDevice_ || state_->vdirInode != vdirInode_)) {
            state_.reset();  // what was agreed with another vdir says nothing of this one
        }
        if (state_) {
            for (const Agreed& agreed : state_->friends) {
                agreedByUid_.emplace(agreed.uid, &agreed);
                agreedByCard_.emplace(agreed.card, &agreed);
            }
        }
        return std::nullopt;
    }

    void tell(const std::string& name, const std::string& reason, int error = 0) {
        result_.cards.push_back({inVdir(vdir_.folder(), name), reason, error});
    }

    // Lists the cards; reads those that are new or whose files changed since the state.
    std::optional<store::Problem> lookAtTheVdir() {
        std::vector<Vdir::Card> cards;
        if (std::optional<store::Problem> failed = vdir_.cards(action, cards)) {
            return failed;
        }
        // Every card gone at once: more likely a vdir emptied by mistake, or a server's
        // collection not synced yet, than a user who deleted every contact.
        bool agreedCards = false;
        if (state_) {
            for (const Agreed& agreed : state_->friends) {
                agreedCards = agreedCards || !agreed.card.empty();
            }
        }
        if (agreedCards && cards.empty() && !options_.forceDelete) {
            store::Problem p = store::condition(action, store::Problem::Kind::vdirEmptied);
            p.file = vdir_.folder().path();
            return p;
        }
        std::map<std::string, std::vector<CardSeen*>> byUid;
        seen_.reserve(cards.size());
        for (Vdir::Card& card : cards) {
            CardSeen seen;
            seen.name = card.name;
            seen.status = card.status;
            const auto agreed = agreedByCard_.find(card.name);
            if (agreed != agreedByCard_.end() &&
                agreed->second->modifiedNs == modifiedNs(card.status) &&
                agreed->second->inode == static_cast<std::uint64_t>(card.status.st_ino)) {
                seen.hash = agreed->second->cardHash;  // the same file: not read
                seen_.push_back(std::move(seen));
                byUid[agreed->second->uid].push_back(&seen_.back());
                continue;
            }
            std::string bytes;
            bool vanished = false;
            if (std::optional<store::Problem> failed =
                    vdir_.read(action, card.name, bytes, vanished)) {
                tell(card.name, failed->words(), failed->error);
                markUnsure(agreed);
                continue;
            }
            if (vanished) {
                tell(card.name, "it went away while it was read; the next run looks again");
                markUnsure(agreed);
                continue;
            }
            seen.read = true;
            seen.hash = cardHash(bytes);
            if (agreed != agreedByCard_.end() && agreed->second->cardHash == seen.hash) {
                seen_.push_back(std::move(seen));  // rewritten with the same content
                byUid[agreed->second->uid].push_back(&seen_.back());
                continue;
            }
            CardRead read = readCard(bytes);
            if (!read.ok) {
                tell(card.name, read.problem);
                markUnsure(agreed);
                continue;
            }
            if (read.group) {
                // No friend: never imported, and so never rewritten or deleted.
                markUnsure(agreed);
                continue;
            }
            if (read.uid.empty()) {
                tell(card.name, "it has no UID, so it cannot be kept in step");
                markUnsure(agreed);
                continue;
            }
            seen.changed = true;
            seen.text = std::move(read.text);
            seen_.push_back(std::move(seen));
            byUid[read.uid].push_back(&seen_.back());
            if (agreed != agreedByCard_.end() && agreed->second->uid != read.uid) {
                markUnsure(agreed);  // a card that took another friend's file name
            }
        }
        for (auto& [uid, found] : byUid) {
            if (found.size() > 1) {
                for (const CardSeen* card : found) {
                    tell(card->name, "another card of the vdir has its UID " + uid);
                }
                unsure_.insert(uid);
                continue;
            }
            cardOf_[uid] = found.front();
        }
        return std::nullopt;
    }

    void markUnsure(std::map<std::string, const Agreed*>::const_iterator agreed) {
        if (agreed != agreedByCard_.end()) {
            unsure_.insert(agreed->second->uid);
        }
    }

    // One plan for each friend that either side has or had.
    void plan() {
        const auto planFor = [this](const std::string& uid) -> Plan& {
            const auto [at, isNew] = planOf_.emplace(uid, plans_.size());
            if (isNew) {
                plans_.push_back(Plan{uid});
            }
            return plans_[at->second];
        };
        for (std::size_t i = 0; i < identities_.uids().size(); ++i) {
            planFor(std::string(identities_.uids()[i])).record = i;
        }
        for (const auto& [uid, agreed] : agreedByUid_) {
            planFor(uid).agreed = agreed;
        }
        for (const auto& [uid, card] : cardOf_) {
            planFor(uid).card = card;
        }
    }

    // Reads the texts of the friends whose text the run needs: changed in the book, new to the
    // vdir, or to be merged with their card.
    std::optional<store::Problem> readBookTexts() {
        std::set<std::size_t> wanted;
        for (const Plan& p : plans_) {
            if (!p.record || unsure_.count(p.uid) != 0) {
                continue;
            }
            const bool bookChanged = !p.agreed || p.agreed->text != identities_.keys[*p.record];
            if (bookChanged || (p.card != nullptr && p.card->changed)) {
                wanted.insert(*p.record);
            }
        }
        if (wanted.empty()) {
            return std::nullopt;
        }
        store::RecordStream records(book_.fs());
        records.open(book_.fd(), store::dataFileName);
        if (!records.good()) {
            // The identities were read from the book a moment ago: it must open now.
            return store::systemFailure(action, "opening", store::dataFileName,
                                        records.errorNumber());
        }
        std::size_t index = 0;
        for (;;) {
            const std::string_view record = records.next();
            if (!records.good()) {
                break;
            }
            if (wanted.count(index) != 0) {
                texts_[index] = std::string(record);
            }
            ++index;
        }
        if (records.bad()) {
            return store::systemFailure(action, "reading", store::dataFileName,
                                        records.errorNumber());
        }
        return std::nullopt;
    }

    void decide() {
        for (Plan& p : plans_) {
            if (unsure_.count(p.uid) != 0) {
                keepAgreed(p);
                continue;
            }
            const bool inBook = p.record.has_value();
            const bool hasCard = p.card != nullptr;
            const bool bookChanged =
                inBook && (!p.agreed || p.agreed->text != identities_.keys[*p.record]);
            const bool cardChanged = hasCard && p.card->changed;
            const std::string* ours =
                inBook && texts_.count(*p.record) != 0 ? &texts_.at(*p.record) : nullptr;
            if (!p.agreed) {
                // New to the state: on one side, or on both (a first run).
                if (inBook && !hasCard) {
                    p.text = *ours;
                    p.writeCard = true;
                } else if (!inBook && hasCard) {
                    addFriend(p, p.card->text);
                } else if (inBook && hasCard) {
                    bothChanged(p, std::string(), *ours, p.card->text);
                }
                continue;
            }
            if (!inBook && !hasCard) {
                continue;  // deleted on both sides
            }
            if (inBook && !hasCard) {
                if (bookChanged) {
                    p.text = *ours;  // an edit beats a delete
                    p.writeCard = true;
                } else {
                    removeFriend(p, *p.record);
                }
                continue;
            }
            if (!inBook) {
                if (cardChanged) {
                    addFriend(p, p.card->text);  // an edit beats a delete
                } else {
                    p.removeCard = true;
                }
                continue;
            }
            if (bookChanged && cardChanged) {
                bothChanged(p, p.agreed->base, *ours, p.card->text);
            } else if (bookChanged) {
                p.text = *ours;
                p.writeCard = true;
            } else if (cardChanged) {
                changeFriend(p, p.card->text);
            } else {
                keepAgreed(p);
            }
        }
    }

    void keepAgreed(Plan& p) {
        if (p.agreed != nullptr) {
            p.text = p.agreed->base;
        }
    }

    // Notes the plan whose text the book gets first.
    void addingFirst(const Plan& p) {
        if (bookChange_.additions.empty()) {
            firstAdded_ = static_cast<std::size_t>(&p - plans_.data());
        }
    }

    void addFriend(Plan& p, const std::string& text) {
        addingFirst(p);
        bookChange_.additions.push_back({text, std::nullopt, p.uid});
        p.text = text;
        ++result_.counts.added;
    }

    void removeFriend(Plan& p, std::size_t record) {
        bookChange_.removals.push_back(
            {static_cast<std::int64_t>(record + 1), store::TrashEntry::Kind::deleted});
        p.removeCard = false;
        p.text.reset();
        ++result_.counts.deleted;
    }

    // The friend's text becomes `text`, the UID staying, and its card is written from it.
    void changeFriend(Plan& p, const std::string& text) {
        const std::string& now = texts_.at(*p.record);
        if (text != now) {
            addingFirst(p);
            bookChange_.removals.push_back(
                {static_cast<std::int64_t>(*p.record + 1), store::TrashEntry::Kind::changed});
            bookChange_.additions.push_back({text, bookChange_.removals.size() - 1, std::nullopt});
            ++result_.counts.changed;
        }
        p.text = text;
        // Written again from the text: a card changed on a phone still carries the old text in
        // its note.
        p.writeCard = true;
    }

    void bothChanged(Plan& p, const std::string& base, const std::string& ours,
                     const std::string& theirs) {
        if (ours == theirs) {
            p.text = ours;
            p.writeCard = true;
            return;
        }
        const Merged merged = mergeLines(base, ours, theirs);
        if (merged.conflict) {
            bookChange_.conflicts.push_back(theirs);
            ++result_.counts.conflicts;
        } else {
            ++result_.counts.merged;
        }
        if (merged.text != ours) {
            addingFirst(p);
            bookChange_.removals.push_back(
                {static_cast<std::int64_t>(*p.record + 1), store::TrashEntry::Kind::changed});
            bookChange_.additions.push_back(
                {merged.text, bookChange_.removals.size() - 1, std::nullopt});
        }
        p.text = merged.text;
        p.writeCard = true;
    }

    // Writes and removes the cards, then the state of what both sides hold now.
    void writeTheVdir() {
        const std::string rev = options_.rev.empty() ? utcNow() : options_.rev;
        std::set<std::string> names;
        for (const CardSeen& card : seen_) {
            names.insert(card.name);
        }
        SyncState next;
        next.vdirPath = vdir_.folder().path();
        next.vdirDevice = vdirDevice_;
        next.vdirInode = vdirInode_;
        bool vdirChanged = false;
        bool stateChanged = !state_.has_value();
        for (Plan& p : plans_) {
            if (p.removeCard && p.card != nullptr) {
                if (std::optional<store::Problem> failed = vdir_.remove(action, p.card->name)) {
                    tell(p.card->name, failed->words(), failed->error);
                    keepOld(p, next);
                    continue;
                }
                ++result_.counts.cardsRemoved;
                vdirChanged = stateChanged = true;
                continue;
            }
            if (!p.text) {
                stateChanged = stateChanged || p.agreed != nullptr;
                continue;  // gone on both sides now
            }
            Agreed agreed;
            agreed.uid = p.uid;
            agreed.text = store::keyOfText(*p.text);
            agreed.base = *p.text;
            if (p.writeCard) {
                std::string name = p.card != nullptr     ? p.card->name
                                   : p.agreed != nullptr ? p.agreed->card
                                                         : cardNameFor(p.uid);
                if (p.card == nullptr && p.agreed == nullptr && names.count(name) != 0) {
                    name = cardNameFor(p.uid + "\n");  // the UID's own name is taken
                }
                const std::string bytes = cardOf(*p.text, p.uid, rev);
                struct stat status {};
                if (std::optional<store::Problem> failed =
                        vdir_.write(action, name, bytes, status)) {
                    tell(name, failed->words(), failed->error);
                    keepOld(p, next);
                    continue;
                }
                names.insert(name);
                agreed.card = name;
                agreed.modifiedNs = modifiedNs(status);
                agreed.inode = static_cast<std::uint64_t>(status.st_ino);
                agreed.cardHash = cardHash(bytes);
                ++result_.counts.cardsWritten;
                vdirChanged = stateChanged = true;
            } else if (p.card != nullptr) {
                agreed.card = p.card->name;
                agreed.modifiedNs = modifiedNs(p.card->status);
                agreed.inode = static_cast<std::uint64_t>(p.card->status.st_ino);
                agreed.cardHash = p.card->hash;
                stateChanged = stateChanged || p.agreed == nullptr ||
                               p.agreed->modifiedNs != agreed.modifiedNs ||
                               p.agreed->inode != agreed.inode ||
                               p.agreed->cardHash != agreed.cardHash ||
                               p.agreed->text != agreed.text || p.agreed->base != agreed.base;
            } else {
                keepOld(p, next);
                continue;
            }
            next.friends.push_back(std::move(agreed));
        }
        if (vdirChanged) {
            if (std::optional<store::Problem> failed = vdir_.flush(action)) {
                // The cards may not be on the disk yet: the state keeps what was agreed, and the
                // next run writes them again.
                result_.outcome.add(*failed);
                return;
            }
        }
        if (stateChanged) {
            if (std::optional<store::Problem> failed = writeState(lock_.held(), action, next)) {
                failed->warning = true;
                result_.outcome.add(*failed);
                return;
            }
            if (result_.outcome.status() == store::Outcome::Status::nothingToDo) {
                result_.outcome = store::Outcome::done();
            }
        }
    }

    // Keeps what was agreed for a friend whose card the run could not write or remove: the next
    // run sees the change again and finishes it.
    void keepOld(const Plan& p, SyncState& next) {
        if (p.agreed != nullptr) {
            next.friends.push_back(*p.agreed);
        }
    }

    const store::Folder& book_;
    Vdir vdir_;
    const RunOptions& options_;
    store::FolderLock lock_;
    store::BookIdentities identities_;
    std::optional<SyncState> state_;
    std::uint64_t vdirDevice_ = 0;
    std::uint64_t vdirInode_ = 0;
    std::map<std::string, const Agreed*> agreedByUid_;
    std::map<std::string, const Agreed*> agreedByCard_;
    std::vector<CardSeen> seen_;
    std::map<std::string, CardSeen*> cardOf_;
    std::set<std::string> unsure_;
    std::vector<Plan> plans_;
    std::optional<std::size_t> firstAdded_;  // the plan whose text is added to the book first
    std::unordered_map<std::string, std::size_t> planOf_;
    std::map<std::size_t, std::string> texts_;
    store::BookChange bookChange_{action, {}, {}, {}, {}, store::ChangeKind::sync, 0};
    RunResult result_;
};

}  // namespace

RunResult runBridge(const store::Folder& book, const std::string& vdirPath,
                    const RunOptions& options) {
    Run run(book, vdirPath, options);
    return run.go();
}

}  // namespace bridge
