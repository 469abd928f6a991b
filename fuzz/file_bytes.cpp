/*
 * Reads and writes whole files with the plain system calls, going on after short transfers and
 * interrupted calls. Reading sizes its buffer from the file's status and then trusts only read()
 * for where the end is; writing starts from a truncated file and reports trouble as text instead
 * of throwing.
 */
#include "fuzz/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fuzz_checks {

std::optional<std::string> fileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Any failure to open gives nothing, so a file without read permission looks the same as a
    // missing one.
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    struct stat status {};
    // Room for the whole file at once where its size is known, so that large files read fast.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
    }
    std::size_t done = 0;
    for (;;) {
        // A read into zero bytes would return 0 and pass for the end of the file, so there must be
        // room. A file of 10 bytes is read in one go, the buffer grows to 65546, and the next read
        // returns 0.
        if (done == bytes.size()) {
            bytes.resize(bytes.size() + 65536);
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // The reason is saved first because close() may set errno itself.
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts off the spare room, leaving just the bytes read.
    bytes.resize(done);
    return bytes;
}

std::string writeAllBytes(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return "cannot create " + path + ": " + std::strerror(errno);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing is treated as a failure too; going on would loop without end.
        if (n <= 0) {
            std::string problem = "cannot write " + path + ": " + std::strerror(errno);
            ::close(fd);
            return problem;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on closing, so this result counts as well.
    if (::close(fd) != 0) {
        return "cannot close " + path + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace fuzz_checks
