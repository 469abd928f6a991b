#include "store/record_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace store {

namespace {

// Counts the records that end in [begin, end), where begin is the start of a record: each
// separator closes one, except where it stands at begin or right after another separator (an
// empty record, which is no friend).
std::uint64_t countRecords(const char* begin, const char* end) {
    std::uint64_t count = 0;
    const char* p = begin;
    bool afterSeparator = true;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a separator counts where the byte before it is none. The byte
    // before `begin` counts as a separator. Each byte lane adds up to 255 ones before the lanes
    // are summed.
    const __m128i bar = _mm_set1_epi8('|');
    const __m128i zero = _mm_setzero_si128();
    __m128i before = _mm_set1_epi8(-1);
    while (end - p >= 16) {
        __m128i lanes = zero;
        const char* const stop = p + 16 * std::min<std::ptrdiff_t>(255, (end - p) / 16);
        for (; p < stop; p += 16) {
            const __m128i bars =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bar);
            const __m128i previous =
                _mm_or_si128(_mm_slli_si128(bars, 1), _mm_srli_si128(before, 15));
            lanes = _mm_sub_epi8(lanes, _mm_andnot_si128(previous, bars));
            before = bars;
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
    }
    afterSeparator = (_mm_movemask_epi8(before) & 0x8000) != 0;
#endif
    for (; p < end; ++p) {
        const bool separator = *p == '|';
        count += separator && !afterSeparator ? 1 : 0;
        afterSeparator = separator;
    }
    return count;
}

// Counts the separators in [begin, end) up to the first one that directly follows another (an
// empty record), where the byte at begin is no separator. Returns the count and sets `stop` one
// past the last separator counted, or to begin when there is none.
std::uint64_t countSideBySide(const char* begin, const char* end, const char** stop) {
    std::uint64_t count = 0;
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i bar = _mm_set1_epi8('|');
    const __m128i zero = _mm_setzero_si128();
    __m128i before = zero;
    bool pair = false;
    while (!pair && end - p >= 16) {
        __m128i lanes = zero;
        const char* const blocks = p + 16 * std::min<std::ptrdiff_t>(255, (end - p) / 16);
        for (; p < blocks; p += 16) {
            const __m128i bars =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bar);
            const __m128i previous =
                _mm_or_si128(_mm_slli_si128(bars, 1), _mm_srli_si128(before, 15));
            if (_mm_movemask_epi8(_mm_and_si128(bars, previous)) != 0) {
                pair = true;  // the bytes from p on go one by one below
                break;
            }
            lanes = _mm_sub_epi8(lanes, bars);
            before = bars;
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    bool afterSeparator = p > begin && p[-1] == '|';
    for (; p < end; ++p) {
        if (*p == '|') {
            if (afterSeparator) {
                break;
            }
            ++count;
            afterSeparator = true;
        } else {
            afterSeparator = false;
        }
    }
    const void* last = memrchr(begin, '|', static_cast<std::size_t>(p - begin));
    *stop = last != nullptr ? static_cast<const char*>(last) + 1 : begin;
    return count;
}

}  // namespace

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
        return finish(n);
    }
}

std::string_view RecordStream::finish(long n) {
    state_ |= (n == 0) ? (eofBit | failBit) : (badBit | failBit);
    recordOffset_ = bufferOffset_ + begin_;
    std::string_view rest(buffer_.data() + begin_, end_ - begin_);
    begin_ = end_;
    return rest;
}

std::uint64_t RecordStream::passCompleteRecords() {
    return passRecordsBefore(buffer_.data() + end_);
}

std::uint64_t RecordStream::passRecordsBefore(const char* position) {
    const char* const base = buffer_.data();
    const void* last =
        memrchr(base + begin_, '|', static_cast<std::size_t>(position - base) - begin_);
    if (last == nullptr) {
        return 0;
    }
    const char* const stop = static_cast<const char*>(last) + 1;
    const std::uint64_t count = countRecords(base + begin_, stop);
    begin_ = static_cast<std::size_t>(stop - base);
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
    if (std::memchr(buffer_.data() + begin_, '|', end_ - begin_) == nullptr) {
        const long n = fill();
        if (n < 0) {
            (void)finish(n);
            return 0;
        }
    }
    const char* const base = buffer_.data();
    if (begin_ == end_ || base[begin_] == '|') {
        return 0;  // the end of the file, or an empty record: next() reads them
    }
    const char* stop = nullptr;
    std::uint64_t count = countSideBySide(base + begin_, base + end_, &stop);
    if (count > most) {
        // Only the first `most` of them.
        stop = base + begin_;
        for (count = 0; count < most; ++count) {
            stop = static_cast<const char*>(
                       std::memchr(stop, '|', static_cast<std::size_t>(base + end_ - stop))) +
                   1;
        }
    }
    begin_ = static_cast<std::size_t>(stop - base);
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

}  // namespace store
