// The two-way bridge between the book and a vdir collection (bridge/vdir.h): one run brings
// both sides in step with what changed on each since they last agreed (bridge/state.h).
//
//  * Changed in the book only: the friend's card is written, or removed.
//  * Changed in the vdir only: a new card is a new friend, laid out as the import lays it out;
//    a changed card changes the friend's text (bridge/card_text.h); a card gone deletes the
//    friend (its text goes to the trash).
//  * Changed on both sides: the two texts are merged line by line against the one both last
//    agreed on (bridge/merge.h). Where both changed the same lines, the book's version stays and
//    the vdir's goes to the trash, marked as a conflict. A friend deleted on one side and
//    changed on the other comes back: an edit beats a delete.
//
// Nothing is ever lost: every change of the book is one change of the store (its journal, the
// trash, the identities), made before any card is written; a card that cannot be read, two
// cards with one UID, a card without a UID or one that vanished while the run read the vdir is
// named and left for the next run, and the friend stays in the book. A vdir whose cards have all
// gone at once is refused (the book is not emptied) unless the run is told to delete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/folder.h"
#include "store/outcome.h"

namespace bridge {

struct RunOptions {
    // Delete every friend when every card of the vdir is gone.
    bool forceDelete = false;
    // The REV of the cards written (YYYYMMDDTHHMMSSZ); empty: now.
    std::string rev;
};

struct RunCounts {
    // The book's side.
    std::uint64_t added = 0;
    std::uint64_t changed = 0;
    std::uint64_t deleted = 0;
    std::uint64_t merged = 0;
    // The vdir's side.
    std::uint64_t cardsWritten = 0;
    std::uint64_t cardsRemoved = 0;
    // Friends whose two versions could not be merged: the vdir's went to the trash.
    std::uint64_t conflicts = 0;
};

// A card the run left alone, and why.
struct CardProblem {
    std::string file;
    std::string reason;
    int error = 0;  // the system's error, where a call on the card failed
};

struct RunResult {
    store::Outcome outcome;  // done, nothing to do, or failed (then nothing was changed)
    RunCounts counts;
    std::vector<CardProblem> cards;
};

// One run between the book in `book` and the vdir collection at `vdirPath` (made when missing),
// both through the book's file system.
RunResult runBridge(const store::Folder& book, const std::string& vdirPath,
                    const RunOptions& options);

}  // namespace bridge
