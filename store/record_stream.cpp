#include "store/record_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace store {

RecordStream::~RecordStream() {
    if (fd_ >= 0) {
        fs_->close(fd_);
    }
}

void RecordStream::open(const char* path) {
    if (fd_ >= 0) {
        state_ |= failBit;
        return;
    }
    begin_ = end_ = 0;
    bufferOffset_ = recordOffset_ = 0;
    error_ = 0;
    const int fd = fs_->open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        state_ |= failBit;
        return;
    }
    struct stat st {};
    if (fs_->fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? EISDIR : errno;
        fs_->close(fd);
        state_ |= failBit;
        return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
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
    std::size_t scanned = 0;  // bytes behind begin_ already known to hold no '|'
    for (;;) {
        const char* base = buffer_.data();
        const std::size_t from = begin_ + scanned;
        const void* bar = from < end_ ? std::memchr(base + from, '|', end_ - from) : nullptr;
        if (bar != nullptr) {
            const std::size_t sep = static_cast<std::size_t>(static_cast<const char*>(bar) - base);
            if (sep == begin_) {
                // An empty record is no friend: pass over its separator.
                ++begin_;
                scanned = 0;
                continue;
            }
            recordOffset_ = bufferOffset_ + begin_;
            std::string_view record(base + begin_, sep - begin_);
            begin_ = sep + 1;
            return record;
        }
        scanned = end_ - begin_;
        const long n = fill();
        if (n > 0) {
            continue;
        }
        state_ |= (n == 0) ? (eofBit | failBit) : (badBit | failBit);
        recordOffset_ = bufferOffset_ + begin_;
        std::string_view rest(buffer_.data() + begin_, end_ - begin_);
        begin_ = end_;
        return rest;
    }
}

}  // namespace store
