// Putting back what a change that was cut off (the process killed, the power gone) left
// behind. Every change begins with it, under the folder's lock, and so does the start of the
// window program and of every quorvelin-cli command:
//
//  * A lone backup: the data file is missing and "Quorvelin.BAK" is there. A rewrite was cut off
//    after it had moved the data file aside (where the file system has no hard links): the
//    backup becomes the data file again.
//  * An import's journal ("Quorvelin.append"): the import was cut off while it appended. The
//    data file is cut back to the length the journal names, so an import is all or nothing,
//    and so is the identity file.
//  * A change's journal ("Quorvelin.change"): a Delete or an Update was cut off. When the data
//    file is still the one the journal names, the change never happened, and the friend's old
//    text, which the change had put into the trash, is taken out again: the trash tells of no
//    change that did not happen, and a restore never makes a second copy of a friend who is
//    still in the book; the identity file is cut back too. When the data file is the new one,
//    the change stands and so do the entry and the identities.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "store/folder.h"
#include "store/folder_lock.h"
#include "store/journal.h"
#include "store/outcome.h"

namespace store {

// The journal of an import: the data file's length before the import and which file it is, and
// the same of the identity file (store/identities.h).
Journal appendJournal(std::uint64_t length, const struct stat& dataFile,
                      const struct stat& identities);

// The journal of a change that rewrites the book (a Delete, an Update, a merge): which file the
// data file was before the change, the trash as it was before the friends' old texts went in
// (`trash` none: there was no trash), and the identity file before the change's lines.
Journal changeJournal(const struct stat& dataFile, const std::optional<struct stat>& trash,
                      const struct stat& identities);

// Every change starts here, with the lock held: a lone backup put back, a cut-off import and a
// cut-off change undone. Returns the failure that stops the change, if there is one.
std::optional<Problem> beginChange(const LockHeld& held, Action action);

// Run at start-up: what beginChange does, and a leftover "Quorvelin.new", "Quorvelin.trash.new"
// or "Quorvelin.ids.new" deleted. Done when
// something was put back or undone, nothing to do when all was well. While another running copy
// holds the lock, what it is doing is left alone.
Outcome recoverDataFile(const Folder& folder);

}  // namespace store
