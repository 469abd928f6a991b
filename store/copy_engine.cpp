#include "store/copy_engine.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "store/data_format.h"
#include "store/durable_file.h"
#include "store/record_count.h"

namespace store {

namespace {

// Bytes are handed to the disk as soon as this many have gathered, while they are in the cache.
constexpr std::uint64_t copyChunk = std::uint64_t{64} * 1024 * 1024;
// The buffer in which the bytes after the friend are read, scanned and written from.
constexpr std::size_t scanBufferSize = std::size_t{4} * 1024 * 1024;
// The buffer of the copy where the file system cannot copy inside the kernel.
constexpr std::size_t copyBufferSize = std::size_t{1} * 1024 * 1024;

// The errors with which a file system says that it cannot copy inside the kernel.
bool copyUnsupported(int error) {
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
}

// The errors with which a file system says that it cannot share blocks between these files.
bool cloneRefused(int error) {
    return error == EOPNOTSUPP || error == EXDEV || error == EINVAL || error == ENOSYS ||
           error == ENOTTY;
}

// copy_file_range and the clone do not tell which side failed; a full disk is the target's,
// anything else is taken as the source's.
bool copyErrorIsTargets(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// The first separator in [p, end) that closes an empty record, or `end`. `afterSeparator`
// tells whether the byte before p is a separator, or p is the start of the file.
const char* emptyRecordIn(const char* p, const char* end, bool afterSeparator) {
    for (; p < end && *p == separator; ++p) {
        if (afterSeparator) {
            return p;
        }
        afterSeparator = true;
    }
    if (p == end) {
        return end;
    }
    const SideBySide side = countSideBySide(p, end);
    return side.records > 0 && side.stop < end && *side.stop == separator ? side.stop : end;
}

}  // namespace

// Copies [from, to) of the data file to the new file at its position, inside the kernel
// where the file system can, a chunk at a time: the disk writes what has been copied while
// the rest is copied, so that the flush at the end finds most of it written.
std::optional<CopyFailure> CopyEngine::copyInKernel(std::uint64_t from, std::uint64_t to) {
    auto offset = static_cast<off_t>(from);
    const auto end = static_cast<off_t>(to);
    std::uint64_t sinceHint = 0;
    while (offset < end) {
        const auto count =
            static_cast<std::size_t>(std::min<off_t>(end - offset, static_cast<off_t>(copyChunk)));
        if (inKernel_) {
            const ssize_t n = fs_.copyFileRange(source_, &offset, target_, count);
            if (n == 0) {
                // The source ended early: it got shorter while it was being copied.
                return CopyFailure{EIO, false};
            }
            if (n > 0) {
                sinceHint = hintWritten(sinceHint + static_cast<std::uint64_t>(n));
                continue;
            }
            if (!copyUnsupported(errno)) {
                return CopyFailure{errno, copyErrorIsTargets(errno)};
            }
            inKernel_ = false;
        }
        std::vector<char> buffer(std::min(count, copyBufferSize));
        const ssize_t n = fs_.pread(source_, buffer.data(), buffer.size(), offset);
        if (n <= 0) {
            return CopyFailure{n == 0 ? EIO : errno, false};
        }
        if (std::optional<CopyFailure> failed =
                writeOut(buffer.data(), static_cast<std::size_t>(n))) {
            return failed;
        }
        offset += n;
    }
    return std::nullopt;
}

// Writes bytes to the new file at its position.
std::optional<CopyFailure> CopyEngine::writeOut(const char* data, std::size_t size) {
    std::size_t written = 0;
    if (const int error = writeAll(fs_, target_, data, size, written)) {
        return CopyFailure{error, true};
    }
    written_ = hintWritten(written_ + size);
    return std::nullopt;
}

// Once a chunk has gathered, asks the disk to start writing it; returns what is left
// unasked. The hint is only a hint: the flush at the end reports any error.
std::uint64_t CopyEngine::hintWritten(std::uint64_t gathered) {
    if (gathered < copyChunk) {
        return gathered;
    }
    (void)fs_.syncFileRange(target_, 0, 0, SYNC_FILE_RANGE_WRITE);
    return 0;
}

std::optional<CopyFailure> CopyEngine::cloneOrCopy(std::uint64_t length) {
    const auto block = static_cast<std::uint64_t>(status_.st_blksize);
    const bool toTheEnd = length == static_cast<std::uint64_t>(status_.st_size);
    const std::uint64_t shared = block == 0 ? 0 : toTheEnd ? length : length - length % block;
    if (shared > 0) {
        if (fs_.cloneRange(source_, 0, target_, 0, static_cast<off_t>(shared)) == 0) {
            // Cloning leaves the file position alone; the copies go on behind the clone.
            if (fs_.seek(target_, static_cast<off_t>(shared)) < 0) {
                return CopyFailure{errno, true};
            }
            return shared == length ? std::nullopt : copyInKernel(shared, length);
        }
        if (!cloneRefused(errno)) {
            return CopyFailure{errno, copyErrorIsTargets(errno)};
        }
    }
    return copyInKernel(0, length);
}

std::optional<CopyFailure> CopyEngine::writeKeepingRecords(std::uint64_t from, std::uint64_t to) {
    std::vector<char>& buffer = scanBuffer_;
    buffer.resize(scanBufferSize);
    std::uint64_t at = from;
    bool afterSeparator = true;
    while (at < to) {
        const ssize_t n =
            fs_.pread(source_, buffer.data(),
                      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - at)),
                      static_cast<off_t>(at));
        if (n < 0) {
            return CopyFailure{errno, false};
        }
        if (n == 0) {
            break;  // the end of the file
        }
        const char* const end = buffer.data() + n;
        const char* span = buffer.data();
        for (const char* p = span;;) {
            const char* empty = emptyRecordIn(p, end, afterSeparator);
            if (empty == end) {
                break;
            }
            if (std::optional<CopyFailure> failed =
                    writeOut(span, static_cast<std::size_t>(empty - span))) {
                return failed;
            }
            span = p = empty + 1;
            afterSeparator = true;
        }
        if (std::optional<CopyFailure> failed =
                writeOut(span, static_cast<std::size_t>(end - span))) {
            return failed;
        }
        afterSeparator = end[-1] == separator;
        at += static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

}  // namespace store
