/*
 * Turns a stream of bytes into a flushed file by one of two routes, both fed by the same write
 * loop. An appender runs open, write, flush, and its flag for having made the file together with
 * its count of bytes written decides what cutBack() must undo. A new file runs create, write,
 * finish, install, and two flags, made and installed, tell discard() whether the name is still its
 * own to delete. Destructors do the cleaning up, so the whole-file helpers at the end can return
 * at the first problem.
 */
#include "store/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace store {

// Of 10 bytes, a first write that takes 4 leaves the loop to ask for the other 6 from data + 4. On
// failure `written` still holds the 4, which callers need to know whether something must be taken
// back.
int writeAll(FileSystem& fs, int fd, const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (written < size) {
        const ssize_t n = fs.write(fd, data + written, size - written);
        if (n < 0) {
            return errno;
        }
        // A write that takes nothing and reports no error would keep this loop going forever, so
        // it counts as a full disk.
        if (n == 0) {
            return ENOSPC;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

AppendFile::~AppendFile() {
    close();
}

// The first try leaves out O_CREAT, so an existing file and one made here can be told apart. The
// status read here also fixes the old length that cutBack() returns to.
std::optional<Problem> AppendFile::open(Creation creation) {
    FileSystem& fs = folder_.fs();
    created_ = false;
    written_ = 0;
    const char* doing = "opening";
    // O_NONBLOCK: opening a pipe that bears the file's name must not wait for a reader.
    fd_ = fs.open(folder_.fd(), name_, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT && creation.allowed) {
        // O_EXCL makes created_ true only when this very call made the file, and created_ is what
        // permits cutBack() to delete it. With a mode given, the file starts at 0600 and gets its
        // real permissions from the fchmod below.
        fd_ = fs.open(folder_.fd(), name_,
                      O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      creation.mode ? 0600 : 0666);
        created_ = fd_ >= 0;
        if (creation.mode) {
            doing = "creating";
        }
    }
    if (fd_ < 0) {
        if (errno == ENXIO) {  // a pipe that no one reads
            Problem p = condition(action_, Problem::Kind::notRegularFile);
            p.file = name_;
            return p;
        }
        return systemFailure(action_, doing, name_, errno);
    }
    int error = 0;
    if (fs.fstat(fd_, &status_) != 0) {
        // A pipe that does have a reader, or a device, opens without error and is caught only
        // here.
        error = errno;
    } else if (!S_ISREG(status_.st_mode)) {
        fs.close(fd_);
        fd_ = -1;
        Problem p = condition(action_, Problem::Kind::notRegularFile);
        p.file = name_;
        return p;
    } else if (created_ && creation.mode && fs.fchmod(fd_, *creation.mode & 07777) != 0) {
        error = errno;
        doing = "setting the permissions of";
    }
    if (error != 0) {
        fs.close(fd_);
        fd_ = -1;
        // The error was saved before this cleanup, since close and unlink may overwrite errno. A
        // file that was there before is left alone.
        if (created_) {
            fs.unlink(folder_.fd(), name_);
            created_ = false;
        }
        return systemFailure(action_, doing, name_, error);
    }
    return std::nullopt;
}

std::optional<Problem> AppendFile::write(std::string_view bytes) {
    std::size_t written = 0;
    const int error = writeAll(folder_.fs(), fd_, bytes.data(), bytes.size(), written);
    // Counted on failure too: a partly written piece has to be cut off as well.
    written_ += written;
    if (error != 0) {
        return systemFailure(action_, "writing", name_, error);
    }
    return std::nullopt;
}

std::optional<Problem> AppendFile::flush() {
    FileSystem& fs = folder_.fs();
    if (fs.fsync(fd_) != 0) {
        return systemFailure(action_, "flushing", name_, errno);
    }
    // A new file's name lives in the folder, so flushing the file alone could leave its bytes
    // without a name after a crash.
    if (created_ && fs.syncDirectory(folder_.fd()) != 0) {
        return systemFailure(action_, "flushing the folder of", name_, errno);
    }
    return std::nullopt;
}

std::optional<Problem> AppendFile::append(std::string_view bytes) {
    if (std::optional<Problem> failed = write(bytes)) {
        return failed;
    }
    return flush();
}

// Has to run before close(): without a descriptor it returns true and touches nothing.
bool AppendFile::cutBack() {
    FileSystem& fs = folder_.fs();
    if (fd_ < 0) {
        return true;
    }
    if (created_) {
        close();
        if (fs.unlink(folder_.fd(), name_) == 0) {
            fs.syncDirectory(folder_.fd());
            written_ = 0;
            return true;
        }
        // A file already gone, or one that got no bytes, leaves no piece behind, so a failed
        // unlink still counts as success.
        return errno == ENOENT || written_ == 0;
    }
    if (written_ == 0) {
        return true;
    }
    // With 100 bytes at open() and a write that stopped after 7 of 20, the file is 107 bytes long
    // and goes back to 100. The fsync makes the cut itself last through a crash.
    if (fs.ftruncate(fd_, status_.st_size) != 0 || fs.fsync(fd_) != 0) {
        return false;
    }
    written_ = 0;
    return true;
}

void AppendFile::close() {
    if (fd_ >= 0) {
        // The bytes are on the disk once flushed: a failing close cannot take them back.
        folder_.fs().close(fd_);
        fd_ = -1;
    }
}

NewFile::~NewFile() {
    discard();
}

// made_ is set only once the open succeeds, so when an exclusive create finds the name taken,
// discard() leaves the other file in place.
std::optional<Problem> NewFile::create(mode_t mode, bool exclusive) {
    FileSystem& fs = folder_.fs();
    if (!exclusive && fs.unlink(folder_.fd(), name_.c_str()) != 0 && errno != ENOENT) {
        // A read-only file system refuses the unlink even of a file that is not there: only
        // one that is there is worth a word.
        const int error = errno;
        struct stat status {};
        // When lstat finds no such file, the unlink error is dropped and the open below reports
        // what really prevents the creation.
        if (fs.lstat(folder_.fd(), name_.c_str(), &status) == 0 || errno != ENOENT) {
            return systemFailure(action_, "deleting the old", name_, error);
        }
    }
    fd_ = fs.open(folder_.fd(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd_ < 0) {
        return systemFailure(action_, "creating", name_, errno);
    }
    made_ = true;
    if (fs.fchmod(fd_, mode & 07777) != 0) {
        const int error = errno;
        discard();
        return systemFailure(action_, "setting the permissions of", name_, error);
    }
    return std::nullopt;
}

// A name "part" is tried as part0, part1 and so on up to part99. Only a taken name leads to the
// next number; another error ends the search. The name that worked stays in name_ for the later
// steps.
std::optional<Problem> NewFile::createUnique(std::optional<mode_t> mode) {
    FileSystem& fs = folder_.fs();
    const std::string stem = name_;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_ = stem + std::to_string(attempt);
        fd_ = fs.open(folder_.fd(), name_.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode ? 0600 : 0666);
        if (fd_ >= 0) {
            made_ = true;
            if (mode && fs.fchmod(fd_, *mode & 07777) != 0) {
                const int error = errno;
                discard();
                return systemFailure(action_, "setting the permissions of", name_, error);
            }
            return std::nullopt;
        }
        if (errno != EEXIST) {
            return systemFailure(action_, "creating", name_, errno);
        }
    }
    return systemFailure(action_, "creating", name_, EEXIST);
}

std::optional<Problem> NewFile::write(std::string_view bytes) {
    std::size_t written = 0;
    if (const int error = writeAll(folder_.fs(), fd_, bytes.data(), bytes.size(), written)) {
        return systemFailure(action_, "writing", name_, error);
    }
    return std::nullopt;
}

std::optional<Problem> NewFile::finish() {
    FileSystem& fs = folder_.fs();
    if (fs.fsync(fd_) != 0) {
        return systemFailure(action_, "flushing", name_, errno);
    }
    const int fd = fd_;
    // Cleared before the close, so that discard() cannot close the same descriptor number again
    // after a failure.
    fd_ = -1;
    if (fs.close(fd) != 0) {
        return systemFailure(action_, "closing", name_, errno);
    }
    return std::nullopt;
}

// Call it after finish(): renaming contents not yet flushed could leave the target incomplete
// after a crash.
std::optional<Problem> NewFile::install(const char* target, bool flushFolder) {
    FileSystem& fs = folder_.fs();
    if (fs.rename(folder_.fd(), name_.c_str(), target) != 0) {
        const int error = errno;
        discard();
        return systemFailure(action_, "renaming", name_, error);
    }
    // Set before the folder is flushed, because the rename has already happened and a failing
    // flush cannot undo it; that is why it gives only a warning.
    installed_ = true;
    if (flushFolder && fs.syncDirectory(folder_.fd()) != 0) {
        return systemWarning(action_, "flushing the folder of", target, errno);
    }
    return std::nullopt;
}

// May be called repeatedly, as each step clears its own condition. After install() or keep() it
// deletes nothing.
void NewFile::discard() {
    FileSystem& fs = folder_.fs();
    if (fd_ >= 0) {
        fs.close(fd_);
        fd_ = -1;
    }
    if (made_ && !installed_) {
        fs.unlink(folder_.fd(), name_.c_str());
        made_ = false;
    }
}

std::optional<Problem> replaceFile(const Folder& folder, const char* target, const char* newName,
                                   mode_t mode, Action action, const ContentsWriter& produce) {
    NewFile file(folder, newName, action);
    if (std::optional<Problem> failed = file.create(mode)) {
        return failed;
    }
    // The writer handed to `produce` refers to the local file, so it must not be used after
    // `produce` returns.
    if (std::optional<Problem> failed =
            produce([&file](std::string_view piece) { return file.write(piece); })) {
        return failed;
    }
    if (std::optional<Problem> failed = file.finish()) {
        return failed;
    }
    return file.install(target);
}

std::optional<Problem> writeNewFile(const Folder& folder, const char* name, std::string_view bytes,
                                    Action action) {
    NewFile file(folder, name, action);
    if (std::optional<Problem> failed = file.create(0600, true)) {
        return failed;
    }
    if (std::optional<Problem> failed = file.write(bytes)) {
        return failed;
    }
    if (std::optional<Problem> failed = file.finish()) {
        return failed;
    }
    // With no rename to follow, this flush is what makes the new name last. keep() comes only
    // after it, so an earlier failure still deletes the file.
    if (folder.fs().syncDirectory(folder.fd()) != 0) {
        const int error = errno;
        file.discard();
        return systemFailure(action, "flushing the folder of", name, error);
    }
    // It stays under its own name: nothing is renamed.
    file.keep();
    return std::nullopt;
}

}  // namespace store
