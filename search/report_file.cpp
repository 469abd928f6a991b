#include "search/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "store/durable_file.h"
#include "store/folder.h"

namespace search {

namespace {

// The file a path leads to: symbolic links resolved where they can be.
std::string resolvedTarget(store::FileSystem& fs, const std::string& path) {
    struct stat st {};
    if (fs.lstat(AT_FDCWD, path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : path;
}

// Writes straight into an existing device or pipe: there is nothing to rename there.
int writeInPlace(const store::Folder& folder, const char* name, const ContentsWriter& produce) {
    store::FileSystem& fs = folder.fs();
    const int fd = fs.open(folder.fd(), name, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int written = produce([&fs, fd](std::string_view piece) {
        std::size_t done = 0;
        return store::writeAll(fs, fd, piece.data(), piece.size(), done);
    });
    const int closed = fs.close(fd) == 0 ? 0 : errno;
    return written != 0 ? written : closed;
}

}  // namespace

store::Outcome saveText(const std::string& path, std::string_view text, store::FileSystem& fs) {
    return saveStreamed(
        path, [text](const std::function<int(std::string_view)>& write) { return write(text); },
        fs);
}

store::Outcome saveStreamed(const std::string& path, const ContentsWriter& produce,
                            store::FileSystem& fs) {
    const std::string target = resolvedTarget(fs, path);
    const std::size_t slash = target.rfind('/');
    const std::string folderPath = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const auto failed = [&](const char* doing, int error) {
        return store::Outcome::failed(store::systemFailure(
            store::Action::saveFile, doing, path, error, store::Aftermath::fileLeftAsItWas));
    };
    if (name.empty()) {
        return failed("opening", EISDIR);
    }
    const store::Folder folder(fs, folderPath);
    if (!folder.ok()) {
        return failed("opening the folder of", folder.error());
    }
    struct stat existing {};
    // A symbolic link that leads nowhere is replaced by the file.
    const bool exists =
        fs.lstat(folder.fd(), name.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode);
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            return failed("opening", EISDIR);
        }
        if (!S_ISREG(existing.st_mode)) {
            const int error = writeInPlace(folder, name.c_str(), produce);
            return error == 0 ? store::Outcome::done() : failed("writing", error);
        }
        // The new text takes the old file's place only where the old file could be written.
        const int probe = fs.open(folder.fd(), name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) {
            return failed("opening", errno);
        }
        fs.close(probe);
    } else if (!S_ISLNK(existing.st_mode) && errno != ENOENT) {
        return failed("looking for", errno);
    }

    // Leave room in the temporary name for the prefix and the suffix.
    const std::string base = name.size() > 200 ? name.substr(0, 200) : name;
    store::NewFile file(folder, "." + base + ".saving-" + std::to_string(::getpid()) + "-",
                        store::Action::saveFile);
    // 0666 as a new file gets it; the umask takes off what the user wants taken off.
    std::optional<store::Problem> problem = file.createUnique(std::nullopt);
    if (!problem && exists) {
        // Keep the old file's permissions; where that is not allowed the new file keeps the
        // default ones, which is no reason to refuse the save.
        (void)fs.fchmod(file.fd(), existing.st_mode & 07777);
    }
    if (!problem) {
        std::optional<store::Problem> writing;
        if (const int error = produce([&](std::string_view piece) {
                writing = file.write(piece);
                return writing ? writing->error : 0;
            })) {
            problem = writing ? writing
                              : store::systemFailure(store::Action::saveFile, "writing",
                                                     file.name(), error);
        }
    }
    if (!problem) {
        problem = file.finish();
    }
    if (!problem) {
        problem = file.install(name.c_str());
    }
    if (!problem) {
        return store::Outcome::done();
    }
    problem->file = problem->file == file.name() || problem->file == name ? path : problem->file;
    if (problem->warning) {
        return store::Outcome::done().add(*problem);
    }
    problem->after = store::Aftermath::fileLeftAsItWas;
    return store::Outcome::failed(*problem);
}

}  // namespace search
