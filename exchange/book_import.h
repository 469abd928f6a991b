// Contact files brought into the book for the window program: the preview that the import
// window shows before anything is written, and the import itself, both read in pieces of 64 KiB,
// between which they tell how far they are and can be stopped. quorvelin-cli runs them (import
// --preview, import --progress) as the child process that the import window reads.
//
// Every call of the contact readers (interchange/import.h) made for the windows is in
// book_import.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/import_source.h"
#include "interchange/import.h"
#include "store/folder.h"
#include "store/import_append.h"

namespace contacts {

// Called between two pieces of the input with the bytes read so far of all the sources and
// their total; returns false to stop.
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The total size of the sources: what Progress counts up to.
std::uint64_t sourcesSize(const std::vector<ImportSource>& sources);

// The friends of an import handed to the store's append, which begins with the first of them,
// so that input that holds none touches nothing. After a failure of the store the friends that
// follow are passed over; failure() tells it.
class AppendOnFirst {
  public:
    explicit AppendOnFirst(store::FriendsAppend& friends) : friends_(friends) {}
    void operator()(std::string_view text, std::string_view uid);
    bool begun() const { return begun_; }
    const std::optional<std::string>& failure() const { return failure_; }

  private:
    store::FriendsAppend& friends_;
    bool begun_ = false;
    std::optional<std::string> failure_;
};

// What an import of the sources would do to the book as it is now.
struct ImportPreview {
    // False when a source cannot be read or is no contact file; `error` says which and why
    // ("FILE: opening failed: No such file or directory").
    bool ok = false;
    bool stopped = false;  // the user stopped it
    std::string error;
    std::uint64_t friends = 0;        // friends read
    std::uint64_t toAdd = 0;          // of them new to the book
    std::uint64_t alreadyInBook = 0;  // in the book already, or twice in the input
    std::uint64_t unreadable = 0;     // cards or rows that cannot be read
    // The first unreadable cards or rows, "FILE:LINE: reason", and the first lines of the first
    // friends: at most shownLines of each, so that a preview of any file takes little memory.
    std::vector<std::string> problems;
    std::vector<std::string> firstNames;
};
inline constexpr std::size_t shownLines = 100;

// Reads the sources once, and the book (without its lock: it only reads) to find the friends it
// has, as the import does. Writes nothing.
ImportPreview previewImport(const store::Folder& book, const std::vector<ImportSource>& sources,
                            const Progress& progress);

// The reading alone: the friends and the unreadable cards or rows of the sources counted, the
// book left unread (what the benchmarks measure the preview against).
ImportPreview countFriends(const std::vector<ImportSource>& sources);

// How an import ended: imported (the friends are on the disk, `message` is the summary as
// `quorvelin-cli import` prints it, and `warning` what the store had to say besides, if
// anything), failed (`message` says why, and what was written is taken back), or stopped by the
// user (nothing written).
struct ImportResult {
    enum class Status { imported, failed, stopped };
    Status status = Status::failed;
    std::string message;
    std::string warning;
    std::uint64_t added = 0;
};

// Imports the sources into the book as one change (store/import_append.h): all of their new
// friends or none.
ImportResult runImport(const store::Folder& book, const std::vector<ImportSource>& sources,
                       const Progress& progress);

// The summary of an import, as `quorvelin-cli import` prints it: what was added, changed (a
// card whose UID the book knows) and skipped, and what the readers left out.
std::string importSummary(const store::FriendsAppend& friends,
                          const interchange::ImportCounts& counts);

}  // namespace contacts
