#include "store/record_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "store/data_format.h"
#include "store/record_count.h"

namespace store {

RecordStream::~RecordStream() {
    if (fd_ >= 0) {
        fs_->close(fd_);
    }
}

void RecordStream::open(const char* path) {
    open(AT_FDCWD, path);
}

void RecordStream::open(FileSystem& fileSystem, int dir, const char* name) {
    if (fd_ >= 0) {
        state_ |= failBit;
        return;
    }
    fs_ = &fileSystem;
    open(dir, name);
}

void RecordStream::open(int dir, const char* name) {
    if (fd_ >= 0) {
        state_ |= failBit;
        return;
    }
    begin_ = end_ = 0;
    bufferOffset_ = recordOffset_ = 0;
    emptyRecordPassed_ = false;
    recordsRead_ = 0;
    error_ = 0;
    // Without O_NONBLOCK, opening a pipe that bears the file's name would wait for a writer
    // for ever; it is refused below like every file that is not a regular one.
    const int fd = fs_->open(dir, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        state_ |= failBit;
        return;
    }
    struct stat st {};
    const bool known = fs_->fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        error_ = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        fs_->close(fd);
        state_ |= failBit;
        return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    openedFile_ = idOf(st);
}

void RecordStream::close() {
    if (fd_ < 0) {
        state_ |= failBit;
        return;
    }
    if (fs_->close(fd_) != 0) {
        error_ = errno;
        state_ |= failBit;
    }
    fd_ = -1;
    begin_ = end_ = 0;
    // A long record may have grown the buffer: give that memory back with the file.
    if (buffer_.size() > blockSize) {
        std::vector<char>().swap(buffer_);
    }
}

long RecordStream::fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        bufferOffset_ += begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() - end_ < blockSize) {
        buffer_.resize(end_ + blockSize);
    }
    const ssize_t n = fs_->read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0) {
        error_ = errno;
        return -1;
    }
    end_ += static_cast<std::size_t>(n);
    return static_cast<long>(n);
}

std::string_view RecordStream::next() {
    if (state_ != 0 || fd_ < 0) {
        state_ |= failBit;
        return {};
    }
    std::size_t scanned = 0;  // bytes behind begin_ already known to hold no separator
    for (;;) {
        const char* base = buffer_.data();
        const std::size_t from = begin_ + scanned;
        const void* bar = from < end_ ? std::memchr(base + from, separator, end_ - from) : nullptr;
        if (bar != nullptr) {
            const std::size_t sep = static_cast<std::size_t>(static_cast<const char*>(bar) - base);
            if (sep == begin_) {
                // An empty record is no friend: pass over its separator.
                emptyRecordPassed_ = true;
                ++begin_;
                scanned = 0;
                continue;
            }
            recordOffset_ = bufferOffset_ + begin_;
            std::string_view record(base + begin_, sep - begin_);
            begin_ = sep + 1;
            ++recordsRead_;
            return record;
        }
        scanned = end_ - begin_;
        const long n = fill();
        if (n > 0) {
            continue;
        }
        return finish(n);
    }
}

std::string_view RecordStream::finish(long n) {
    state_ |= (n == 0) ? (eofBit | failBit) : (badBit | failBit);
    recordOffset_ = bufferOffset_ + begin_;
    std::string_view rest(buffer_.data() + begin_, end_ - begin_);
    begin_ = end_;
    if (!rest.empty()) {
        ++recordsRead_;  // a final piece
    }
    return rest;
}

std::uint64_t RecordStream::passCompleteRecords() {
    return passRecordsBefore(buffer_.data() + end_);
}

std::uint64_t RecordStream::passRecordsBefore(const char* position) {
    const char* const base = buffer_.data();
    const auto length = static_cast<std::size_t>(position - base) - begin_;
    const void* last = length > 0 ? memrchr(base + begin_, separator, length) : nullptr;
    if (last == nullptr) {
        return 0;
    }
    const char* const from = base + begin_;
    const char* const stop = static_cast<const char*>(last) + 1;
    // Counting the records side by side costs as much as counting them all, and tells on the
    // way whether an empty record lies among them.
    std::uint64_t count = 0;
    const SideBySide side = *from != '|' ? countSideBySide(from, stop) : SideBySide{0, from};
    if (*from != '|' && side.stop == stop) {
        count = side.records;
    } else {
        emptyRecordPassed_ = true;
        count = countClosedRecords(from, stop);
    }
    begin_ = static_cast<std::size_t>(stop - base);
    recordsRead_ += count;
    return count;
}

std::uint64_t RecordStream::skipToEnd() {
    if (state_ != 0 || fd_ < 0) {
        state_ |= failBit;
        return 0;
    }
    std::uint64_t count = 0;
    for (;;) {
        count += passCompleteRecords();
        const long n = fill();
        if (n <= 0) {
            (void)finish(n);
            return count;
        }
    }
}

std::uint64_t RecordStream::passSideBySide(std::uint64_t most) {
    if (state_ != 0 || fd_ < 0 || most == 0) {
        return 0;
    }
    if (begin_ == end_ ||
        std::memchr(buffer_.data() + begin_, separator, end_ - begin_) == nullptr) {
        const long n = fill();
        if (n < 0) {
            (void)finish(n);
            return 0;
        }
    }
    const char* const base = buffer_.data();
    if (begin_ == end_ || base[begin_] == separator) {
        return 0;  // the end of the file, or an empty record: next() reads them
    }
    const SideBySide side = countSideBySide(base + begin_, base + end_);
    const char* stop = side.stop;
    std::uint64_t count = side.records;
    if (count > most) {
        // Only the first `most` of them.
        stop = base + begin_;
        for (count = 0; count < most; ++count) {
            stop = static_cast<const char*>(
                       std::memchr(stop, separator, static_cast<std::size_t>(base + end_ - stop))) +
                   1;
        }
    }
    begin_ = static_cast<std::size_t>(stop - base);
    recordsRead_ += count;
    return count;
}

std::string_view RecordStream::nextWith(const Filter& filter, std::uint64_t& skipped) {
    skipped = 0;
    if (state_ != 0 || fd_ < 0) {
        state_ |= failBit;
        return {};
    }
    std::size_t searched = 0;  // bytes behind begin_ in which the filter found nothing
    for (;;) {
        const char* const base = buffer_.data();
        const char* const end = base + end_;
        const char* const found =
            begin_ + searched < end_ ? filter.find(base + begin_ + searched, end) : end;
        if (found != end) {
            // The record that holds the find starts behind the last separator before it: pass
            // over the records before it, and let next() read that one.
            skipped += passRecordsBefore(found);
            return next();
        }
        skipped += passCompleteRecords();
        // What is left is the start of a record. Once more bytes have come, search it again
        // from where a find could begin that reaches into them.
        const std::size_t left = end_ - begin_;
        searched = left > filter.reach() ? left - filter.reach() : 0;
        const long n = fill();
        if (n <= 0) {
            return finish(n);
        }
    }
}

int readFinalPiece(FileSystem& fs, int fd, std::uint64_t size, std::string& piece) {
    piece.clear();
    // Backwards a block at a time to the last '|', each block put in front of what came after.
    std::vector<char> block;
    std::uint64_t end = size;
    while (end > 0) {
        const std::uint64_t count = std::min<std::uint64_t>(end, RecordStream::blockSize);
        block.resize(static_cast<std::size_t>(count));
        std::size_t done = 0;
        while (done < block.size()) {
            const ssize_t n = fs.pread(fd, block.data() + done, block.size() - done,
                                       static_cast<off_t>(end - count + done));
            if (n <= 0) {
                piece.clear();
                return n < 0 ? errno : EIO;
            }
            done += static_cast<std::size_t>(n);
        }
        const auto bar = std::find(block.rbegin(), block.rend(), separator);
        piece.insert(piece.begin(), bar.base(), block.end());
        if (bar != block.rend()) {
            break;
        }
        end -= count;
    }
    return 0;
}

}  // namespace store
