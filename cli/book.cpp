// The commands that work on the book alone: search, add, stats and check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "cli/cli.h"
#include "search/file_info.h"
#include "search/matching.h"
#include "search/record_search.h"
#include "store/data_file.h"
#include "store/record_stream.h"

namespace cli {

int searchCommand(const std::vector<std::string>& args, Io& io) {
    if (args.size() != 1) {
        return usage(
            io, "search",
            args.empty() ? "no QUERY given" : "one QUERY only (quote it when it holds blanks)");
    }
    store::RecordStream book;
    book.open(store::dataFileName);
    if (!book.good() && book.errorNumber() != ENOENT) {
        return fail(io, std::string(store::dataFileName) +
                            ": opening failed: " + std::strerror(book.errorNumber()));
    }
    std::string report;
    if (book.good() && !search::appendReport(book, search::Matcher(args[0]), report)) {
        return fail(io, std::string(store::dataFileName) +
                            ": reading failed: " + std::strerror(book.errorNumber()));
    }
    io.out << report;
    return success;
}

int addCommand(const std::vector<std::string>& args, Io& io) {
    if (!args.empty()) {
        return usage(io, "add", "add takes no arguments: it reads the friend from standard input");
    }
    const std::string text((std::istreambuf_iterator<char>(io.in)),
                           std::istreambuf_iterator<char>());
    if (io.in.bad()) {
        return fail(io, std::string("reading standard input failed: ") + std::strerror(errno) +
                            ". Nothing was added.");
    }
    if (text.empty()) {
        return fail(io, "standard input was empty: no friend was added.");
    }
    const store::Outcome outcome = store::appendFriend(store::realFileSystem(), text);
    if (!outcome.message.empty()) {
        io.err << "quorvelin-cli: " << outcome.message << '\n';
    }
    return outcome.changed ? success : failure;
}

int statsCommand(const std::vector<std::string>& args, Io& io) {
    if (!args.empty()) {
        return usage(io, "stats", "stats takes no arguments");
    }
    io.out << search::fileInfoText(store::dataFileName) << '\n';
    return success;
}

namespace {

// Checks UTF-8 a byte at a time (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF); the state carries over from one block of the file to the next.
class Utf8Check {
  public:
    void reset() {
        need_ = 0;
        valid_ = true;
    }
    // False once the text so far is not UTF-8.
    bool take(unsigned char b) {
        if (!valid_) {
            return false;
        }
        if (need_ > 0) {
            if (b < low_ || b > high_) {
                return valid_ = false;
            }
            --need_;
            low_ = 0x80;
            high_ = 0xBF;
            return true;
        }
        if (b < 0x80) {
            return true;
        }
        low_ = 0x80;
        high_ = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need_ = 2;
            low_ = b == 0xE0 ? 0xA0 : 0x80;
            high_ = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need_ = 3;
            low_ = b == 0xF0 ? 0x90 : 0x80;
            high_ = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return valid_ = false;
        }
        return true;
    }
    // Whether the text ended whole.
    bool complete() const { return valid_ && need_ == 0; }

  private:
    int need_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
    bool valid_ = true;
};

// Findings of one kind: how many, and where the first few are.
struct Finding {
    explicit Finding(const char* w) : what(w) {}
    const char* what;
    std::uint64_t count = 0;
    std::string where;

    void add(const std::string& place) {
        if (++count <= 5) {
            where += (count > 1 ? ", " : " ") + place;
        }
    }
};

}  // namespace

int checkCommand(const std::vector<std::string>& args, Io& io) {
    if (!args.empty()) {
        return usage(io, "check", "check takes no arguments");
    }
    std::uint64_t attention = 0;
    const auto tell = [&](const std::string& line) {
        io.out << line << '\n';
        ++attention;
    };
    struct stat status {};
    const char* const leftovers[][2] = {
        {store::backupFileName, "the previous contents of a change that was cut off"},
        {store::newFileName, "the unfinished new contents of a change that was cut off"},
        {store::appendJournalName, "the journal of an import that was cut off"}};
    for (const auto& [name, what] : leftovers) {
        if (::lstat(name, &status) == 0) {
            tell(std::string(name) + ": " + what +
                 ". Starting Quorvelin (or any quorvelin-cli command but check) tidies it up.");
        }
    }

    const int fd = ::open(store::dataFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            return fail(
                io, std::string(store::dataFileName) + ": opening failed: " + std::strerror(errno));
        }
        io.out << "There is no " << store::dataFileName << " yet: the book is empty.\n";
        return attention == 0 ? success : failure;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = errno;
        ::close(fd);
        return fail(io,
                    std::string(store::dataFileName) + ": " +
                        (S_ISREG(status.st_mode) ? std::strerror(error) : "not a regular file"));
    }

    Finding empty{"empty pieces (||), which Quorvelin passes over"};
    Finding nul{"friends holding NUL bytes, whose text stops there on screen"};
    Finding notUtf8{"friends whose text is not valid UTF-8 (export reads them as Windows-1252)"};
    std::uint64_t friends = 0;
    std::uint64_t offset = 0;
    std::uint64_t pieceStart = 0;
    std::uint64_t pieceLength = 0;
    bool pieceHasNul = false;
    Utf8Check utf8;
    std::string block(std::size_t{1} << 20, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return fail(
                io, std::string(store::dataFileName) + ": reading failed: " + std::strerror(error));
        }
        if (n == 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i, ++offset) {
            const auto b = static_cast<unsigned char>(block[static_cast<std::size_t>(i)]);
            if (b != '|') {
                if (pieceLength++ == 0) {
                    pieceStart = offset;
                }
                pieceHasNul = pieceHasNul || b == 0;
                utf8.take(b);
                continue;
            }
            if (pieceLength == 0) {
                empty.add("byte " + std::to_string(offset));
            } else {
                ++friends;
                const std::string place = "friend " + std::to_string(friends) + " (byte " +
                                          std::to_string(pieceStart) + ")";
                if (pieceHasNul) {
                    nul.add(place);
                }
                if (!utf8.complete()) {
                    notUtf8.add(place);
                }
            }
            pieceLength = 0;
            pieceHasNul = false;
            utf8.reset();
        }
    }
    ::close(fd);
    for (const Finding* finding : {&empty, &nul, &notUtf8}) {
        if (finding->count > 0) {
            tell(std::string(store::dataFileName) + ": " + std::to_string(finding->count) + ' ' +
                 finding->what + ":" + finding->where + (finding->count > 5 ? ", ..." : ""));
        }
    }
    if (pieceLength > 0) {
        tell(std::string(store::dataFileName) + ": " + std::to_string(pieceLength) +
             " bytes at its end (from byte " + std::to_string(pieceStart) +
             ") have no '|' after them: they are no friend, and the next friend added joins "
             "them.");
    }
    io.out << std::to_string(friends) << (friends == 1 ? " friend" : " friends") << " read; "
           << (attention == 0
                   ? std::string("nothing needs your attention.")
                   : std::to_string(attention) +
                         (attention == 1 ? " thing needs" : " things need") + " your attention.")
           << '\n';
    return attention == 0 ? success : failure;
}

}  // namespace cli
