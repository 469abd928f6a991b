/*
 * Prepares vdirsyncer's work and runs programs such as it. The settings are checked and split by
 * urlProblem and splitCommandLine, then turned into configuration text that writeSyncConfig puts
 * beside the book. runChild starts a program in a folder and passes its output on line by line,
 * and countLine turns such lines into counts of copies and deletions. The storage names link the
 * two halves: they are written into the configuration and looked for again in the output.
 */
#include "bridge/vdirsyncer.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "store/data_format.h"
#include "store/durable_file.h"

// POSIX leaves this declaration to the program; runChild builds the child's environment from it.
extern char** environ;

namespace bridge {

// Splits as a shell does, but expands nothing: $, * and ~ stay as they are. For example, pass show
// 'my book' gives three words, the last with its blank. `problem` is set only when nothing is
// returned.
std::optional<std::vector<std::string>> splitCommandLine(const std::string& line,
                                                         std::string& problem) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        // Set by quotes too, before any character is added, so '' gives an empty word and a'b'c
        // the single word abc.
        inWord = true;
        if (c == '\\') {
            if (++at == line.size()) {
                problem = "the command ends with a lone backslash";
                return std::nullopt;
            }
            word += line[at];
        } else if (c == '\'') {
            const std::size_t end = line.find('\'', at + 1);
            if (end == std::string::npos) {
                problem = "a ' in the command is not closed";
                return std::nullopt;
            }
            word.append(line, at + 1, end - at - 1);
            // Left on the closing quote; the loop's own step then moves past it.
            at = end;
        } else if (c == '"') {
            for (++at;; ++at) {
                if (at == line.size()) {
                    problem = "a \" in the command is not closed";
                    return std::nullopt;
                }
                if (line[at] == '"') {
                    break;
                }
                // Within double quotes a backslash escapes only these four characters and
                // otherwise stays: "a\tb" keeps both the backslash and the t. A backslash at the
                // very end is added as it is, and the next turn reports the open quote.
                if (line[at] == '\\' && at + 1 < line.size() &&
                    std::strchr("\"\\$`", line[at + 1]) != nullptr) {
                    ++at;
                }
                word += line[at];
            }
        } else {
            word += c;
        }
    }
    // A last word that no blank follows has not been stored yet.
    if (inWord) {
        words.push_back(word);
    }
    if (words.empty()) {
        problem = "the command is empty";
        return std::nullopt;
    }
    return words;
}

namespace {

// A string as the configuration's values are written: JSON.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte would be negative and pass for a control character;
        // as unsigned, bytes from 0x80 up are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            (void)std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string quotedList(const std::vector<std::string>& words) {
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        out += (i == 0 ? "" : ", ") + quoted(words[i]);
    }
    return out + ']';
}

}  // namespace

// Values from the settings go through quoted(), so a quote or line feed in them cannot end the
// value or begin another line. Section names are written bare, and the pair's a and b must equal
// the names of the two storage sections.
std::string vdirsyncerConfig(const SyncSettings& settings) {
    // The list's first element names vdirsyncer's way to get the password: "prompt" asks the user
    // with the text that follows, "command" runs the words that follow. The file so holds the way
    // to the password, not the password as a setting of its own.
    std::vector<std::string> fetch;
    if (settings.passwordCommand.empty()) {
        fetch = {"prompt", "Password for " + settings.username + " at " + settings.url};
    } else {
        fetch = {"command"};
        fetch.insert(fetch.end(), settings.passwordCommand.begin(), settings.passwordCommand.end());
    }
    std::string text;
    text +=
        "# vdirsyncer's configuration for the Quorvelin address book in this folder, written "
        "by\n# quorvelin-cli sync --setup. quorvelin-cli sync runs vdirsyncer in this folder: "
        "the paths\n# are relative to it.\n\n";
    text += "[general]\nstatus_path = " + quoted(std::string(store::syncStatusFolderName) + "/") +
            "\n\n";
    // Here a is the vdir and b the server, so "b wins" lets the server's card win a conflict.
    // Swapping the two lines would turn that round.
    text += std::string("[pair ") + syncPairName + "]\na = " + quoted(vdirStorageName) +
            "\nb = " + quoted(serverStorageName) +
            "\ncollections = null\n"
            "# Only a card changed on the server while a sync runs meets this: the next run "
            "takes it\n# into the book and keeps the book's text in the trash.\n"
            "conflict_resolution = \"b wins\"\n\n";
    text += std::string("[storage ") + vdirStorageName +
            "]\ntype = \"filesystem\"\npath = " + quoted(std::string(store::bookVdirName) + "/") +
            "\nfileext = \".vcf\"\n\n";
    text += std::string("[storage ") + serverStorageName +
            "]\ntype = \"carddav\"\nurl = " + quoted(settings.url) +
            "\nusername = " + quoted(settings.username) +
            "\npassword.fetch = " + quotedList(fetch) + "\n";
    return text;
}

// Mode 0600 keeps the file to its owner, as it holds the user name and the password command.
std::optional<store::Problem> writeSyncConfig(const store::Folder& book,
                                              const SyncSettings& settings) {
    const std::string config = vdirsyncerConfig(settings);
    return store::replaceFile(book, store::syncConfigName, store::newSyncConfigName, 0600,
                              store::Action::setUpSync,
                              [&config](const auto& write) { return write(config); });
}

// Returns an empty string when it finds nothing wrong, otherwise the message to show. rfind with
// position 0 tests only the beginning of the URL.
std::string urlProblem(const std::string& url) {
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        return "the URL " + url + " does not begin with https:// or http://";
    }
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return "the URL " + url + " holds a blank or a control character";
        }
    }
    // The search starts behind the scheme's own slashes, at position 8 for https, so that only a
    // slash after the server's name counts. The check above has made sure that "://" is there.
    if (url.find('/', url.find("://") + 3) == std::string::npos) {
        return "the URL " + url + " names a server but no address book on it";
    }
    return {};
}

// Takes one line of vdirsyncer's output; lines of other forms change nothing. The storage name is
// matched at the line's end, because the item's name stands before it and may hold any text, even
// " to " and a storage name.
void countLine(const std::string& line, SyncCounts& counts) {
    const std::string toServer = std::string(" to ") + serverStorageName;
    const std::string toVdir = std::string(" to ") + vdirStorageName;
    const std::string fromServer = std::string(" from ") + serverStorageName;
    const std::string fromVdir = std::string(" from ") + vdirStorageName;
    const auto endsWith = [&line](const std::string& end) {
        return line.size() >= end.size() &&
               line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    CopyCounts* side = nullptr;
    if (line.rfind("Copying (", 0) == 0) {
        side = endsWith(toServer) ? &counts.toServer : endsWith(toVdir) ? &counts.toVdir : nullptr;
        if (side != nullptr) {
            // Only "(uploading)" is a new card; any other word in the brackets, such as
            // "(updating)", counts as a change.
            ++(line.rfind("Copying (uploading)", 0) == 0 ? side->added : side->changed);
        }
    } else if (line.rfind("Deleting item ", 0) == 0) {
        // A deletion from the server carries one made in the vdir over to it, so it counts on the
        // toServer side, and the other way round.
        side = endsWith(fromServer) ? &counts.toServer
               : endsWith(fromVdir) ? &counts.toVdir
                                    : nullptr;
        if (side != nullptr) {
            ++side->deleted;
        }
    }
}

// Blocks until the program has ended, calling `line` meanwhile in the caller's thread. `argv`
// needs at least one word, the program. The result gets one of startError, signal and exitStatus.
ChildEnd runChild(const store::Folder& folder, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment,
                  const std::function<void(const std::string&)>& line) {
    ChildEnd end;
    // Everything the child needs is made before it is started.
    std::vector<std::string> arguments = argv;
    // The pointers lead into `arguments`, which must not change from here to the exec. Memory is
    // taken before the fork because, in a program with threads, the child could hang on a heap
    // lock that another thread held.
    std::vector<char*> argp;
    argp.reserve(arguments.size() + 1);
    for (std::string& arg : arguments) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);
    std::vector<std::string> added = environment;
    std::vector<char*> envp;
    for (char** at = environ; *at != nullptr; ++at) {
        const char* equals = std::strchr(*at, '=');
        bool replaced = false;
        for (const std::string& one : added) {
            const std::size_t nameLength = one.find('=');
            // An inherited variable is dropped when an added one has the same name: with "PATH=/x"
            // added, the old PATH (4 characters, equal) goes, while "PATHS" (5) stays.
            replaced = replaced ||
                       (equals != nullptr && static_cast<std::size_t>(equals - *at) == nameLength &&
                        one.compare(0, nameLength, *at, nameLength) == 0);
        }
        if (!replaced) {
            envp.push_back(*at);
        }
    }
    for (std::string& one : added) {
        envp.push_back(one.data());
    }
    envp.push_back(nullptr);

    int output[2];
    // A read of this pipe tells the two cases apart: nothing before its end means the exec
    // succeeded, an int means it did not.
    int failure[2];  // carries the errno of a failed start; closed by a successful one
    if (::pipe2(output, O_CLOEXEC) != 0) {
        end.startError = errno;
        return end;
    }
    if (::pipe2(failure, O_CLOEXEC) != 0) {
        end.startError = errno;
        ::close(output[0]);
        ::close(output[1]);
        return end;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        end.startError = errno;
        for (const int fd : {output[0], output[1], failure[0], failure[1]}) {
            ::close(fd);
        }
        return end;
    }
    if (pid == 0) {
        int error = 0;
        const int none = ::open("/dev/null", O_RDONLY);
        // dup2 gives copies without close-on-exec, so 0, 1 and 2 survive the exec. fchdir comes
        // before the descriptors are closed, since the folder's is among them.
        if (none < 0 || ::dup2(none, 0) < 0 || ::dup2(output[1], 1) < 0 ||
            ::dup2(output[1], 2) < 0 || ::fchdir(folder.fd()) != 0) {
            error = errno;
        } else {
            // Only the failure pipe stays open past 2, and it closes on exec.
            const int keep = failure[1];
            // With `keep` at 7, this closes 3 to 6 and the next call 8 and up. At 3 there is
            // nothing below it to close, and the range would be upside down.
            if (keep > 3) {
                ::syscall(SYS_close_range, 3U, static_cast<unsigned>(keep - 1), 0U);
            }
            ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0U, 0U);
            ::execvpe(argp[0], argp.data(), envp.data());
            // Reached only when the exec failed, since a successful one does not return.
            error = errno;
        }
        (void)!::write(failure[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(failure[1]);
    // The parent has closed its write ends; otherwise neither pipe would ever come to its end. The
    // output is read to the end before waitpid, because a child blocked on a full pipe would never
    // exit.
    std::string part;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(output[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        part.append(buffer, static_cast<std::size_t>(n));
        std::size_t lf = 0;
        while ((lf = part.find('\n')) != std::string::npos) {
            line(part.substr(0, lf));
            part.erase(0, lf + 1);
        }
    }
    // Output that ends without a line feed still gives its last line.
    if (!part.empty()) {
        line(part);
    }
    ::close(output[0]);
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(failure[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(failure[0]);
    int status = 0;
    // Done after a failed start too, so that no zombie stays behind.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The start error goes first: the child's status 127 would otherwise look like the program's
    // own.
    if (got == static_cast<ssize_t>(sizeof error)) {
        end.startError = error;
        return end;
    }
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    } else {
        end.exitStatus = WEXITSTATUS(status);
    }
    return end;
}

}  // namespace bridge
