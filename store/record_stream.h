// The one reading rule of the friend data file.
//
// The data file is a run of records, each a free text closed by the separator byte '|'.
// Every reader of the program (browsing, reports, statistics, removal) walks the file with a
// RecordStream, so that all of them number the records the same way:
//
//  * A record and its '|': the record's bytes come back and the stream stays good.
//  * The end of the file with nothing left: an empty text, eof() and fail().
//  * Bytes up to the end of the file with no '|' after them (a "final piece", such as the line
//    feed an editor adds): those bytes, eof() and fail().
//  * An empty record ("||", or '|' at the very start) is no friend: its '|' is consumed and the
//    stream goes on to the record behind it, which gets the next number.
//  * A record of any length comes back whole; memory grows with the longest record, never with
//    the file.
//  * Every byte value, NUL included, comes back unchanged.
//  * A read error of the device: the bytes read before it, bad() and fail().
//
// The stream reads the file in large blocks and finds separators with memchr. The flags follow
// the standard streams: once fail() is set every read fails at once, until clear().
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_system.h"

namespace store {

class RecordStream {
  public:
    // A stream whose calls go to the system; the second form makes them through `fileSystem`,
    // which must outlive the stream.
    RecordStream() : fs_(&realFileSystem()) {}
    explicit RecordStream(FileSystem& fileSystem) : fs_(&fileSystem) {}
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // Opens `name` in the open folder `dir` for reading. On failure (missing, unreadable, a
    // directory) the stream is left not open with fail() set; errorNumber() tells why. Only a
    // regular file opens: a directory gives EISDIR, anything else (a pipe, a device) EINVAL.
    void open(int dir, const char* name);
    // The same through `fileSystem`, which makes the stream's calls from then on (a book's
    // folder hands its own); it must outlive them.
    void open(FileSystem& fileSystem, int dir, const char* name);
    // The same for a path from the current directory, or an absolute one.
    void open(const char* path);
    // Closes the file. Closing a stream that is not open sets fail(), as the standard streams do.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The open file, for calls that read it at offsets of their own (pread, copy_file_range)
    // and so leave the stream's position alone; -1 when the stream is not open.
    int fileDescriptor() const { return fd_; }

    // Which file open() opened last, as it was then; kept after close(). Every rewrite of the
    // data file puts a new file in its place, so a change can tell whether the file is still
    // the one that was read (an append keeps the file, and the numbers of the records in it),
    // and whether its bytes are still the ones that were read (same size and modification
    // time too).
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified {};
        bool sameFile(const FileId& other) const {
            return device == other.device && inode == other.inode;
        }
        bool sameBytes(const FileId& other) const {
            return sameFile(other) && size == other.size &&
                   modified.tv_sec == other.modified.tv_sec &&
                   modified.tv_nsec == other.modified.tv_nsec;
        }
    };
    static FileId idOf(const struct stat& status) {
        return FileId{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    }
    const FileId& openedFile() const { return openedFile_; }

    bool good() const { return state_ == 0; }
    bool eof() const { return (state_ & eofBit) != 0; }
    bool fail() const { return (state_ & (failBit | badBit)) != 0; }
    bool bad() const { return (state_ & badBit) != 0; }
    void clear() { state_ = 0; }
    // The errno of the last failed open or read, 0 when there was none.
    int errorNumber() const { return error_; }

    // Applies the reading rule once and returns the record read (empty when none). The bytes
    // stay valid until the next call of next(), close() or open().
    std::string_view next();

    // Byte offset in the file of the first byte of the record that next() returned last.
    std::uint64_t recordOffset() const { return recordOffset_; }

    // Where the record that next() returned last lies, for a change of the file made after the
    // stream has closed: the change can go straight to it while the file holds the same bytes.
    struct Place {
        FileId file;
        // The record's number: the records that the stream has handed out or passed over since
        // open(), this one included.
        std::uint64_t number = 0;
        std::uint64_t offset = 0;
        // An empty record lies before it (the reader passed over one since open()).
        bool emptyRecordBefore = false;
    };
    Place recordPlace() const {
        return Place{openedFile_, recordsRead_, recordOffset_, emptyRecordPassed_};
    }

    // Fast passes for readers that look at few of the records. Both give exactly the results of
    // calling next() again and again, without handing out each record.

    // Reads to the end of the file. Returns the number of records that next() would have
    // returned with the stream still good (a final piece without '|' is not one of them), and
    // leaves the stream, recordOffset() included, as the last of those next() calls would:
    // eof() and fail(), or bad() and fail() after a read error.
    std::uint64_t skipToEnd();

    // Finds where a record may hold what a reader looks for: find(begin, end) returns a
    // position in [begin, end) from which what is looked for may start, or `end` when there is
    // none. It may report positions where nothing is (the reader tests the record anyway), but
    // it must report every place where something is.
    class Filter {
      public:
        virtual ~Filter() = default;
        virtual const char* find(const char* begin, const char* end) const = 0;
        // How many bytes a find covers at most: a search that stopped at `end` without a find
        // goes on from this many bytes before `end` once more bytes have come.
        virtual std::size_t reach() const = 0;
    };

    // Passes over the records in which `filter` finds nothing and returns the next record in
    // which it does find something, as next() returns it. At the end of the file (or on a read
    // error) it returns what next() returns there, found or not. `skipped` is set to the number
    // of records passed over: each is one next() call that returned a record with the stream
    // good. So a reader that counts its next() calls adds skipped + 1.
    std::string_view nextWith(const Filter& filter, std::uint64_t& skipped);

    // Passes over at most `most` records that lie side by side from the read position on, each
    // closed by its '|' with no empty record among them, as that many next() calls would, and
    // returns how many it passed; position() then stands behind the last of them. It stops
    // before an empty record, and before bytes not yet closed by a '|', which are for next() to
    // read. It reads more of the file only when the buffer holds no closed record, and a read
    // error then leaves the stream bad() and fail().
    std::uint64_t passSideBySide(std::uint64_t most);

    // The offset in the file of the next byte to read.
    std::uint64_t position() const { return bufferOffset_ + begin_; }

    // The block size of one read from the file.
    static constexpr std::size_t blockSize = std::size_t{256} * 1024;

  private:
    static constexpr unsigned eofBit = 1;
    static constexpr unsigned failBit = 2;
    static constexpr unsigned badBit = 4;

    // Reads more of the file behind the unread bytes; returns the count read, 0 at the end of
    // the file, -1 on an error (with error_ set).
    long fill();
    // After fill() returned `n` (0 or -1): sets the state and hands out the unread bytes as the
    // last read does.
    std::string_view finish(long n);
    // Counts the records that end in the unread bytes before `position` and passes over them:
    // begin_ then stands after the last separator there. The second form passes over all.
    std::uint64_t passRecordsBefore(const char* position);
    std::uint64_t passCompleteRecords();

    FileSystem* fs_;
    int fd_ = -1;
    unsigned state_ = 0;
    int error_ = 0;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;           // first unread byte in buffer_
    std::size_t end_ = 0;             // one past the last byte read into buffer_
    std::uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
    std::uint64_t recordOffset_ = 0;
    bool emptyRecordPassed_ = false;
    std::uint64_t recordsRead_ = 0;  // records handed out or passed over since open()
    FileId openedFile_;
};

// The bytes at the end of the file open as `fd`, `size` bytes long, after its last '|' (a final
// piece, such as the line break an editor adds): a text appended to the file becomes a record
// that starts with them. 0, or the errno of the read that failed.
int readFinalPiece(FileSystem& fs, int fd, std::uint64_t size, std::string& piece);

}  // namespace store
