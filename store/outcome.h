// How a change of the book went, as a value: done, done with a warning, nothing to do, or
// failed. A failure carries what was being done, to which file, and the system's error; the
// words the user reads are made from it in one place (message()), and no code looks at them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace store {

// What a change set out to do. It gives the first words of a failure ("The friend could not be
// added:") or of a warning after the change was made ("The friend was added, but").
enum class Action {
    addFriend,
    removeFriend,
    changeFriend,
    importFriends,
    stopImport,
    restoreFriend,
    readTrash,
    emptyTrash,
    takeOutOfTrash,
    putBackBackup,
    undoImport,
    undoChange,
    saveFile,
    syncVdir,
    setUpSync,
    undoLast,
    mergeFriends,
};

// What the user needs to know about the files after a failure or a warning.
enum class Aftermath {
    none,
    bookUnchanged,              // the data file is as it was before
    textPieceAtEnd,             // a piece of the text may stand at the data file's end
    importPieceAtEnd,           // a piece of an import may stand there until the next start
    friendsInBackup,            // the friends are in the backup alone: rename it back
    friendsInBackupUntilStart,  // the friends are in the backup until the next start
    previousInBackup,           // the previous contents stay in the backup
    backupReplacedLater,        // a backup is left, replaced at the next change
    importMayBeUndone,          // a power loss now may undo the import
    importLeftFriends,          // an import that was cut off left friends at the end
    trashHoldsCopy,             // the trash may hold a copy of a friend still in the book
    entryMayStay,               // the restored entry may still be in the trash
    otherCopyBusy,              // another running copy holds the lock
    fileLeftAsItWas,            // a file being saved was left as it was
    otherRunBusy,               // another run is bringing the same folder in step
};

// One thing to tell the user.
struct Problem {
    enum class Kind {
        system,             // <doing> <file> failed: <the system's reason>.
        notRegularFile,     // the data file is a pipe or a device
        changedSinceShown,  // another copy has rewritten the data file since the friend was shown
        noSuchTrashEntry,   // the trash holds no entry `number`; it holds `count`
        importNotBegun,     // the import was used before begin() or after its end
        trashDamaged,       // the change kept `number` damaged bytes aside, `count` entries whole
        trashDamagedFound,  // the trash has `number` damaged bytes; the next change keeps them
                            // aside
        aftermathOnly,      // nothing failed; the aftermath alone is told
        vdirEmptied,        // every card of the vdir `file` is gone at once
    };

    Action action = Action::addFriend;
    // Said after a change that was made ("..., but") rather than of one that failed.
    bool warning = false;
    Kind kind = Kind::system;
    const char* doing = "";  // "writing", "flushing the folder of"
    std::string file;        // the file it was done to
    int error = 0;           // the system's error (an errno value)
    Aftermath after = Aftermath::none;
    std::uint64_t number = 0;
    std::uint64_t count = 0;

    // The words of this problem alone.
    std::string words() const;
    // The same without their first words, which name the action ("The friend could not be
    // added:"), for a caller that tells the action in words of its own.
    std::string body() const;
};

// A system call's failure during `action`.
// A count with its noun as it reads: "1 friend", "2 friends", "0 friends".
std::string plural(std::uint64_t count, const char* one, const char* many);

inline Problem systemFailure(Action action, const char* doing, std::string file, int error,
                             Aftermath after = Aftermath::none) {
    Problem p;
    p.action = action;
    p.doing = doing;
    p.file = std::move(file);
    p.error = error;
    p.after = after;
    return p;
}

// The same after a change that was made: the change stands, something around it failed.
inline Problem systemWarning(Action action, const char* doing, std::string file, int error,
                             Aftermath after = Aftermath::none) {
    Problem p = systemFailure(action, doing, std::move(file), error, after);
    p.warning = true;
    return p;
}

// A condition found without a failing call.
inline Problem condition(Action action, Problem::Kind kind, Aftermath after = Aftermath::none) {
    Problem p;
    p.action = action;
    p.kind = kind;
    p.after = after;
    return p;
}

class Outcome {
  public:
    enum class Status { done, doneWithWarning, nothingToDo, failed };

    Outcome() = default;
    static Outcome done() { return Outcome(Status::done); }
    static Outcome nothingToDo() { return Outcome(Status::nothingToDo); }
    static Outcome failed(Problem problem) {
        Outcome o(Status::failed);
        o.problems_.push_back(std::move(problem));
        return o;
    }

    Status status() const { return status_; }
    // The files hold what the change was asked to make of them.
    bool changed() const { return status_ == Status::done || status_ == Status::doneWithWarning; }
    bool failed() const { return status_ == Status::failed; }
    // Something to tell the user: a failure, a warning or a note.
    bool hasMessage() const { return !problems_.empty(); }

    // The failure (or, after a change, the first warning); none when there is nothing to tell.
    const Problem* problem() const { return problems_.empty() ? nullptr : &problems_.front(); }
    const std::vector<Problem>& problems() const { return problems_; }

    // Adds a warning or a note: a change that was done is then done with a warning.
    Outcome& add(Problem problem) {
        problems_.push_back(std::move(problem));
        if (status_ == Status::done) {
            status_ = Status::doneWithWarning;
        }
        return *this;
    }
    Outcome& add(const std::optional<Problem>& problem) { return problem ? add(*problem) : *this; }

    // The words for the user, a line for each problem; empty when there is nothing to tell.
    std::string message() const;

  private:
    explicit Outcome(Status status) : status_(status) {}

    Status status_ = Status::nothingToDo;
    std::vector<Problem> problems_;
};

}  // namespace store
