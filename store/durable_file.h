// The two ways Quorvelin writes a file so that it is on the disk when the user is told it is
// done, and so that no failure and no crash at any step spoils what was there before:
//
//  * AppendFile: bytes added at the end of a file (created when missing), flushed, and the
//    folder flushed too when the file is new. On failure the file is cut back to its old length
//    (or deleted, when this change made it).
//  * NewFile: a file written afresh under a name of its own beside the one it replaces,
//    flushed, then renamed over it and the folder flushed. On failure the new file is deleted
//    and the old one was never touched. `replaceFile` does all of it for whole contents.
//
// Every call goes through the FileSystem of the folder, so the fault, crash-point and
// power-loss tests reach every writer. Failures come back as Problems naming what was being
// done, the file and the system's error.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/folder.h"
#include "store/outcome.h"

namespace store {

// Writes all of `size` bytes to `fd` at its position, going on after a short write. Returns
// 0, or the errno of the write that failed or made no progress (ENOSPC then); `written` counts
// the bytes that reached the file.
int writeAll(FileSystem& fs, int fd, const char* data, std::size_t size, std::size_t& written);

// A file that grows at its end.
class AppendFile {
  public:
    // How a file that is missing is made.
    struct Creation {
        bool allowed = true;
        // Permission bits set after creation (the folder's umask does not apply); none: the
        // file is created 0666 and the umask decides.
        std::optional<mode_t> mode;
    };

    AppendFile(const Folder& folder, const char* name, Action action)
        : folder_(folder), name_(name), action_(action) {}
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens the file for appending at its end. A name that belongs to anything but a regular
    // file (a pipe, a device, a folder) is refused: its bytes are not a file's, and a write to
    // it may vanish or never end.
    std::optional<Problem> open(Creation creation);
    // Adds bytes at the end; nothing is flushed yet.
    std::optional<Problem> write(std::string_view bytes);
    // Flushes the file, and the folder when the file is new: what was written is on the disk.
    std::optional<Problem> flush();
    // write() then flush().
    std::optional<Problem> append(std::string_view bytes);
    // Takes back everything written since open(): cut back to the old length and flushed, or
    // the file deleted when open() made it. False when that failed (the file may then hold a
    // piece of what was written at its end).
    bool cutBack();
    // Closes the file; what was flushed stays.
    void close();

    bool created() const { return created_; }
    int fd() const { return fd_; }
    std::uint64_t oldLength() const { return static_cast<std::uint64_t>(status_.st_size); }
    // The file's status as open() found it.
    const struct stat& status() const { return status_; }
    // Bytes written since open().
    std::uint64_t written() const { return written_; }

  private:
    const Folder& folder_;
    const char* name_;
    Action action_;
    int fd_ = -1;
    bool created_ = false;
    struct stat status_ {};
    std::uint64_t written_ = 0;
};

// A file written afresh beside the one it will replace.
class NewFile {
  public:
    NewFile(const Folder& folder, std::string name, Action action)
        : folder_(folder), name_(std::move(name)), action_(action) {}
    // A new file that was not installed is deleted.
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Makes the file afresh with `mode` (a leftover of the same name, which holds nothing
    // anyone needs, goes first), or, when `exclusive`, refuses when the name is taken.
    std::optional<Problem> create(mode_t mode, bool exclusive = false);
    // Makes the file under a free name of the form `name` followed by a number, in case others
    // of the kind are there; with `mode`, or 0666 less the umask when there is none.
    std::optional<Problem> createUnique(std::optional<mode_t> mode);
    std::optional<Problem> write(std::string_view bytes);
    // Flushes and closes the file: its contents are complete on the disk.
    std::optional<Problem> finish();
    // The finished file takes the name `target` (replacing what was there), and the folder is
    // flushed unless `flushFolder` is false (a caller that flushes it once for several renames).
    // A failing rename leaves the new file deleted and `target` as it was; a failing flush of
    // the folder comes back as a warning (problem->warning), with the file in place.
    std::optional<Problem> install(const char* target, bool flushFolder = true);
    // Deletes the file, when it is still there under its own name.
    void discard();
    // The file stays under its own name (a journal): nothing deletes it at the end.
    void keep() { installed_ = true; }

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    bool installed() const { return installed_; }

  private:
    const Folder& folder_;
    std::string name_;
    Action action_;
    int fd_ = -1;
    bool made_ = false;
    bool installed_ = false;
};

// Hands each piece of a file's contents to `write` (which returns a Problem when the write
// failed), in order; returns the problem that stopped it, if any.
using ContentsWriter = std::function<std::optional<Problem>(
    const std::function<std::optional<Problem>(std::string_view)>& write)>;

// Makes `target` in `folder` hold exactly what `produce` writes, through a new file `newName`
// (made with `mode`), flushed, renamed over `target`, and the folder flushed. On failure the
// new file is gone and `target` as it was; a failing flush of the folder at the very end comes
// back as a warning, with the file in place.
std::optional<Problem> replaceFile(const Folder& folder, const char* target, const char* newName,
                                   mode_t mode, Action action, const ContentsWriter& produce);

// Writes a small file that must not be there yet (a journal) in one go: created exclusively,
// written, flushed, closed, and the folder flushed. On failure it is deleted again.
std::optional<Problem> writeNewFile(const Folder& folder, const char* name, std::string_view bytes,
                                    Action action);

}  // namespace store
