/*
 * Puts a failure or a warning into sentences for the user. A Problem carries an action, a kind and
 * an aftermath: leadOf() gives the opening words for the action, words() adds what the kind has to
 * tell, and aftermathWords() supplies a closing sentence on the state things were left in. body()
 * is the same text without the opening words, and message() strings together the words of the
 * problems in an Outcome. The pieces are joined as they stand, so each wording has to fit the one
 * before it.
 */
#include "store/outcome.h"

#include <cstring>

#include "store/data_format.h"

namespace store {

namespace {

// The first words of a failure of `action`, and of a warning after it was done.
struct Lead {
    const char* failed;
    const char* warning;
};

// The leads come without a blank at the end: words() and body() add it, and body() finds the lead
// again by comparing text, so both must join it the same way. The switch has no default, which
// lets a compiler that checks enum switches point out an action without words; the empty pair at
// the end covers a value outside the enum.
Lead leadOf(Action action) {
    switch (action) {
        case Action::addFriend:
            return {"The friend could not be added:", "The friend was added, but"};
        case Action::removeFriend:
            return {"The friend could not be removed:", "The friend was removed, but"};
        case Action::changeFriend:
            return {"The friend could not be changed:", "The friend was changed, but"};
        case Action::importFriends:
            return {"The friends could not be imported:", "The friends were imported, but"};
        case Action::stopImport:
            return {"The import could not be stopped:", "The import was stopped, but"};
        case Action::restoreFriend:
            // The file names are macros that expand to string literals, which the compiler joins
            // with their neighbours. That is why whole sentences can be returned as plain
            // pointers, with nothing to free.
            return {"The friend could not be restored:",
                    "The friend is back in " QUORVELIN_DATA_FILE ", but"};
        case Action::readTrash:
            return {"The trash could not be read:", "The trash was read, but"};
        case Action::emptyTrash:
            return {"The trash could not be emptied:", "The trash was emptied, but"};
        // Both leads are the same, so for this action the warning flag does not change the opening
        // words.
        case Action::takeOutOfTrash:
            return {"Taking the friend's copy out of the trash again:",
                    "Taking the friend's copy out of the trash again:"};
        case Action::putBackBackup:
            return {"The backup of your friends could not be put back:",
                    QUORVELIN_BACKUP_FILE " was put back as " QUORVELIN_DATA_FILE ", but"};
        case Action::undoImport:
            return {"An import that was cut off could not be undone:",
                    "An import that was cut off was undone, but"};
        case Action::undoChange:
            return {"A change that was cut off could not be undone:",
                    "A change that was cut off was undone, but"};
        case Action::saveFile:
            return {"The file could not be saved:", "The file was saved, but"};
        case Action::undoLast:
            return {"The last change could not be taken back:",
                    "The last change was taken back, but"};
        case Action::mergeFriends:
            return {"The friends could not be merged:", "The friends were merged, but"};
        case Action::syncVdir:
            return {"The book and the vdir could not be brought in step:",
                    "The book and the vdir were brought in step, but"};
        case Action::setUpSync:
            return {"The sync could not be set up:", "The sync was set up, but"};
    }
    return {"", ""};
}

// Full sentences, set on a line of their own behind the problem's text, except for the kind
// aftermathOnly, where they follow the lead directly. Those that say "it" or "its" name no file
// themselves and lean on the words before them, so they suit only a problem that has just named
// what is meant.
const char* aftermathWords(Aftermath after) {
    switch (after) {
        case Aftermath::none:
            return "";
        case Aftermath::bookUnchanged:
            return QUORVELIN_DATA_FILE " is as it was before.";
        case Aftermath::textPieceAtEnd:
            return QUORVELIN_DATA_FILE " may hold an unfinished piece of the text at its end.";
        case Aftermath::importPieceAtEnd:
            return QUORVELIN_DATA_FILE
                " may hold an unfinished piece of the new friends at its end; Quorvelin cuts it "
                "off when it next starts or changes the file.";
        case Aftermath::friendsInBackup:
            return "Your friends are kept in " QUORVELIN_BACKUP_FILE
                   ": please rename it to " QUORVELIN_DATA_FILE ".";
        case Aftermath::friendsInBackupUntilStart:
            return "Your friends are kept in " QUORVELIN_BACKUP_FILE
                   "; Quorvelin puts them back as " QUORVELIN_DATA_FILE " at its next start.";
        case Aftermath::previousInBackup:
            return "The previous contents stay in " QUORVELIN_BACKUP_FILE ".";
        case Aftermath::backupReplacedLater:
            return "It holds the previous contents and is replaced at the next change.";
        case Aftermath::importMayBeUndone:
            return "Should the computer stop before it is written, the import may be undone.";
        case Aftermath::importLeftFriends:
            return "An import that was cut off left friends at its end.";
        case Aftermath::trashHoldsCopy:
            return QUORVELIN_TRASH_FILE
                " may hold a copy of a friend who is still in " QUORVELIN_DATA_FILE ".";
        case Aftermath::entryMayStay:
            return "Its entry may still be in the trash: restoring it again would add the friend "
                   "a second time.";
        // Already says that the data file is unchanged, so this one value covers what
        // bookUnchanged would add.
        case Aftermath::otherCopyBusy:
            return "Another running Quorvelin is changing it: please try again in a "
                   "moment. " QUORVELIN_DATA_FILE " is as it was before.";
        case Aftermath::fileLeftAsItWas:
            return "It was left as it was.";
        case Aftermath::otherRunBusy:
            return "Another run is bringing it in step: please try again in a moment.";
    }
    return "";
}

}  // namespace

// Only 1 takes the singular: 0 gives "0 entries", 1 "1 entry" and 2 "2 entries".
std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

// The kind decides which fields are read. `number` is the entry asked for in noSuchTrashEntry but
// a count of bytes in the two damage kinds, and `count` is the number of entries in the trash or
// of those still whole.
std::string Problem::words() const {
    const Lead lead = leadOf(action);
    std::string text;
    // Adds a sentence on a new line. Empty words, as for Aftermath::none, add nothing, so no line
    // feed is left dangling at the end.
    const auto sentence = [&text](const char* more) {
        if (*more != '\0') {
            if (!text.empty()) {
                text += '\n';
            }
            text += more;
        }
    };
    switch (kind) {
        case Kind::system:
            // The one kind besides aftermathOnly that heeds `warning`. With addFriend, "writing"
            // and ENOSPC it reads "The friend could not be added: writing", then the file, then
            // "failed: " and the system's text for a full disk.
            text = warning ? lead.warning : lead.failed;
            text += ' ';
            text += doing;
            text += ' ';
            text += file;
            text += " failed: ";
            text += std::strerror(error);
            text += '.';
            break;
        case Kind::notRegularFile:
            text = lead.failed;
            text += " " QUORVELIN_DATA_FILE
                    " is not a regular file (it is a pipe or a device), and Quorvelin leaves it "
                    "alone.";
            break;
        case Kind::changedSinceShown:
            text = lead.failed;
            // This wording says itself that the book is as it was, so bookUnchanged as the
            // aftermath would say it twice.
            text += " another running Quorvelin has changed " QUORVELIN_DATA_FILE
                    " since this friend was shown, and its number may belong to another friend "
                    "now.\n" QUORVELIN_DATA_FILE
                    " is as it was before. Please look the friend up "
                    "again.";
            break;
        case Kind::noSuchTrashEntry:
            text = lead.failed;
            // Asked for entry 5 of 2, the user reads "no entry number 5 (it holds 2 entries;
            // ...)"; with a count of 0 the bracket says "it is empty" instead.
            text += " the trash holds no entry number " + std::to_string(number) + " (" +
                    (count == 0 ? std::string("it is empty")
                                : "it holds " + plural(count, "entry", "entries")) +
                    "; quorvelin-cli trash lists them).";
            break;
        case Kind::importNotBegun:
            text = lead.failed;
            text += " the import was not begun.";
            break;
        case Kind::trashDamaged:
            // The two damage kinds start without a lead, since they report on the trash and not on
            // how the action went.
            text = QUORVELIN_TRASH_FILE " was damaged: its " + std::to_string(number) +
                   " damaged bytes are kept aside in " QUORVELIN_DAMAGED_TRASH_FILE
                   ", and the trash goes on with the " +
                   (count == 1 ? std::string("1 entry that was whole.")
                               : std::to_string(count) + " entries that were whole.");
            break;
        case Kind::trashDamagedFound:
            text = QUORVELIN_TRASH_FILE " is damaged in places (" + std::to_string(number) +
                   " bytes): the next change keeps them aside in " QUORVELIN_DAMAGED_TRASH_FILE
                   ". The entries listed are whole.";
            break;
        case Kind::vdirEmptied:
            text = lead.failed;
            text += " every card of " + file +
                    " is gone at once, which more often means a vdir emptied by mistake than "
                    "contacts all deleted. The book was left as it was; if you did delete every "
                    "contact, run again with --force-delete.";
            break;
        case Kind::aftermathOnly:
            text = warning ? lead.warning : lead.failed;
            text += ' ';
            text += aftermathWords(after);
            // Returns here because the aftermath is already in the text; the call below the switch
            // would add it a second time.
            return text;
    }
    sentence(aftermathWords(after));
    return text;
}

// Cuts the lead and its blank off the front: "The friend could not be added: writing ..." becomes
// "writing ...". Text that does not start with the lead chosen by `warning` stays whole, as with
// the damage kinds.
std::string Problem::body() const {
    std::string text = words();
    const Lead lead = leadOf(action);
    const std::string first = std::string(warning ? lead.warning : lead.failed) + ' ';
    if (text.compare(0, first.size(), first) == 0) {
        text.erase(0, first.size());
    }
    return text;
}

// Problems keep their order, each starting on a new line; no problems give an empty text. One
// problem can itself fill several lines, so the lines do not count the problems.
std::string Outcome::message() const {
    std::string text;
    for (const Problem& problem : problems_) {
        if (!text.empty()) {
            text += '\n';
        }
        text += problem.words();
    }
    return text;
}

}  // namespace store
