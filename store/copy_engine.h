// The copy engine of a change of the book: it copies the data file's bytes that stay into the
// new file. The bytes before the first friend removed share blocks with the data file where the
// file system can (FICLONERANGE) and are copied in the kernel (copy_file_range) where it cannot;
// the bytes after it are read once, the separators of empty records left out, and written from
// the buffer they were read into. Every 64 MiB gathered, the disk is asked to start writing
// (sync_file_range), so that the flush at the end finds most of it written.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "store/file_system.h"

namespace store {

// A failed copy: which side failed, and why.
struct CopyFailure {
    int error = 0;
    bool writing = false;  // the new file's side
};

// Copies from the open data file `source`, whose status is `sourceStatus`, to the new file
// `target` at its position. One engine serves one change: it remembers that the file system
// refused to copy in the kernel, and how much was written since the last hint to the disk.
class CopyEngine {
  public:
    CopyEngine(FileSystem& fs, int source, int target, const struct stat& sourceStatus)
        : fs_(fs), source_(source), target_(target), status_(sourceStatus) {}

    // The bytes [0, length) of the data file, which hold no empty record, become the first
    // bytes of the new file: the whole blocks among them shared with the data file where the
    // file system can, the rest copied.
    std::optional<CopyFailure> cloneOrCopy(std::uint64_t length);

    // Copies the records in [from, to) of the data file (up to its end at most) to the new
    // file, leaving out the separators of empty records: each block is read once, scanned, and
    // its spans written from the same buffer. `from` is the start of a record or of an empty
    // one.
    std::optional<CopyFailure> writeKeepingRecords(std::uint64_t from, std::uint64_t to);

  private:
    std::optional<CopyFailure> copyInKernel(std::uint64_t from, std::uint64_t to);
    std::optional<CopyFailure> writeOut(const char* data, std::size_t size);
    std::uint64_t hintWritten(std::uint64_t gathered);

    FileSystem& fs_;
    int source_;
    int target_;
    const struct stat& status_;
    bool inKernel_ = true;       // copy_file_range has not been refused
    std::uint64_t written_ = 0;  // bytes written since the last hint to the disk
    std::vector<char> scanBuffer_;
};

}  // namespace store
