// The names of the data file and of the files kept beside it, and the byte that closes each
// record: the one place that says them, for every reader, writer and message.
#pragma once

namespace store {

// The folder that holds the data file and the files beside it: the current directory, the
// program directory.
inline constexpr const char* programFolder = ".";

// The file names, relative to the current directory (the program directory).
inline constexpr const char* dataFileName = "Quorvelin.dat";
inline constexpr const char* backupFileName = "Quorvelin.BAK";
// The new contents while a rewrite writes them; never the only copy of anything.
inline constexpr const char* newFileName = "Quorvelin.new";
// The journal of an import while it appends: the data file's length before the import.
inline constexpr const char* appendJournalName = "Quorvelin.append";

// Closes each record.
inline constexpr char separator = '|';

}  // namespace store
