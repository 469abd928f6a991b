// The names of the data file and of the files kept beside it, and the byte that closes each
// record: the one place that says them, for every reader, writer and message.
#pragma once

// The names as literals, so that messages put together at compile time say them too.
#define QUORVELIN_DATA_FILE "Quorvelin.dat"
#define QUORVELIN_BACKUP_FILE "Quorvelin.BAK"
#define QUORVELIN_NEW_FILE "Quorvelin.new"
#define QUORVELIN_APPEND_JOURNAL "Quorvelin.append"
#define QUORVELIN_CHANGE_JOURNAL "Quorvelin.change"
#define QUORVELIN_IDENTITY_FILE "Quorvelin.ids"
#define QUORVELIN_NEW_IDENTITY_FILE "Quorvelin.ids.new"
#define QUORVELIN_INDEX_FILE "Quorvelin.idx"
#define QUORVELIN_NEW_INDEX_FILE "Quorvelin.idx.new"
#define QUORVELIN_SYNC_STATE_FILE "Quorvelin.sync"
#define QUORVELIN_NEW_SYNC_STATE_FILE "Quorvelin.sync.new"
#define QUORVELIN_TRASH_FILE "Quorvelin.trash"
#define QUORVELIN_NEW_TRASH_FILE "Quorvelin.trash.new"
#define QUORVELIN_DAMAGED_TRASH_FILE "Quorvelin.trash.damaged"
#define QUORVELIN_SYNC_CONFIG "Quorvelin.vdirsyncer.conf"
#define QUORVELIN_NEW_SYNC_CONFIG "Quorvelin.vdirsyncer.conf.new"
#define QUORVELIN_SYNC_STATUS "Quorvelin.vdirsyncer.status"
#define QUORVELIN_VDIR "Quorvelin.vdir"

namespace store {

// The window program's book lies in the current directory, its program directory.
inline constexpr const char* programFolder = ".";

// The file names, relative to the book's folder.
inline constexpr const char* dataFileName = QUORVELIN_DATA_FILE;
inline constexpr const char* backupFileName = QUORVELIN_BACKUP_FILE;
// The new contents while a rewrite writes them; never the only copy of anything.
inline constexpr const char* newFileName = QUORVELIN_NEW_FILE;
// The journal of an import while it appends: the data file's length before the import.
inline constexpr const char* appendJournalName = QUORVELIN_APPEND_JOURNAL;
// The journal of a Delete or an Update while it runs: which file the data file was, and how
// long the trash was before the friend's old text went in.
inline constexpr const char* changeJournalName = QUORVELIN_CHANGE_JOURNAL;
// The trash: the old text of every friend deleted or changed in the last 30 days.
inline constexpr const char* trashFileName = QUORVELIN_TRASH_FILE;
// The trash while it is written afresh; never the only copy of anything.
inline constexpr const char* newTrashFileName = QUORVELIN_NEW_TRASH_FILE;
// Damaged bytes found in the trash, each time appended.
inline constexpr const char* damagedTrashFileName = QUORVELIN_DAMAGED_TRASH_FILE;

// Every friend's identity (store/identities.h), and the same while it is written afresh.
inline constexpr const char* identityFileName = QUORVELIN_IDENTITY_FILE;
inline constexpr const char* newIdentityFileName = QUORVELIN_NEW_IDENTITY_FILE;
// An index of the identity file (store/identity_index.h), derived from it, and the same while it
// is written afresh.
inline constexpr const char* indexFileName = QUORVELIN_INDEX_FILE;
inline constexpr const char* newIndexFileName = QUORVELIN_NEW_INDEX_FILE;

// What the book and a vdir last agreed on (bridge/state.h), and the same while written afresh.
inline constexpr const char* syncStateFileName = QUORVELIN_SYNC_STATE_FILE;
inline constexpr const char* newSyncStateFileName = QUORVELIN_NEW_SYNC_STATE_FILE;
// The sync's configuration, which the user puts beside the book: while it is there, the window
// program offers Sync now.
inline constexpr const char* syncConfigName = QUORVELIN_SYNC_CONFIG;
// The same while `quorvelin-cli sync --setup` writes it afresh.
inline constexpr const char* newSyncConfigName = QUORVELIN_NEW_SYNC_CONFIG;
// The folder where vdirsyncer keeps what it last agreed on with the server.
inline constexpr const char* syncStatusFolderName = QUORVELIN_SYNC_STATUS;
// The book's own vdir, the one folder of cards that vdirsyncer keeps in step with the server.
inline constexpr const char* bookVdirName = QUORVELIN_VDIR;

// Closes each record.
inline constexpr char separator = '|';

}  // namespace store
