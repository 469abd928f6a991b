// The names of the data file and of the files kept beside it, and the byte that closes each
// record: the one place that says them, for every reader, writer and message.
#pragma once

// The names as literals, so that messages put together at compile time say them too.
#define QUORVELIN_DATA_FILE "Quorvelin.dat"
#define QUORVELIN_BACKUP_FILE "Quorvelin.BAK"
#define QUORVELIN_NEW_FILE "Quorvelin.new"
#define QUORVELIN_APPEND_JOURNAL "Quorvelin.append"
#define QUORVELIN_TRASH_FILE "Quorvelin.trash"
#define QUORVELIN_NEW_TRASH_FILE "Quorvelin.trash.new"
#define QUORVELIN_DAMAGED_TRASH_FILE "Quorvelin.trash.damaged"

namespace store {

// The folder that holds the data file and the files beside it: the current directory, the
// program directory.
inline constexpr const char* programFolder = ".";

// The file names, relative to the current directory (the program directory).
inline constexpr const char* dataFileName = QUORVELIN_DATA_FILE;
inline constexpr const char* backupFileName = QUORVELIN_BACKUP_FILE;
// The new contents while a rewrite writes them; never the only copy of anything.
inline constexpr const char* newFileName = QUORVELIN_NEW_FILE;
// The journal of an import while it appends: the data file's length before the import.
inline constexpr const char* appendJournalName = QUORVELIN_APPEND_JOURNAL;
// The trash: the old text of every friend deleted or changed in the last 30 days.
inline constexpr const char* trashFileName = QUORVELIN_TRASH_FILE;
// The trash while it is written afresh; never the only copy of anything.
inline constexpr const char* newTrashFileName = QUORVELIN_NEW_TRASH_FILE;
// Damaged bytes found in the trash, each time appended.
inline constexpr const char* damagedTrashFileName = QUORVELIN_DAMAGED_TRASH_FILE;

// Closes each record.
inline constexpr char separator = '|';

}  // namespace store
