/*
 * Reads contacts from files, texts or streams and either counts what they hold and what is new to
 * the book, or appends them to the book. The three entry points share readSource, which feeds the
 * contact reader through a PieceBuffer and hands each friend to a callback: a counter, the
 * preview's DuplicateFilter, or AppendOnFirst and the store behind it. One Reading serves all the
 * sources of a call, so progress runs on from one to the next and a stop ends the whole call. An
 * import commits only after the last source was read without an error.
 */
#include "exchange/book_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <optional>
#include <streambuf>
#include <string_view>
#include <utility>

#include "store/data_format.h"
#include "store/import_append.h"
#include "store/import_filter.h"
#include "store/outcome.h"

namespace contacts {

// A stream adds nothing, as its length is not known beforehand, though its bytes do count in
// Reading::done. A path without a status or that is no regular file adds nothing either and is not
// reported here: readSource tells the error when it opens it.
std::uint64_t sourcesSize(const std::vector<ImportSource>& sources) {
    std::uint64_t total = 0;
    for (const ImportSource& source : sources) {
        struct stat status {};
        if (source.stream != nullptr) {
            continue;
        }
        if (source.path.empty()) {
            total += source.text.size();
            continue;
        }
        if (::stat(source.path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            total += static_cast<std::uint64_t>(status.st_size);
        }
    }
    return total;
}

namespace {

constexpr std::size_t pieceBytes = std::size_t{64} * 1024;

// The bytes read of all the sources, and whether the user stopped the reading.
struct Reading {
    Progress progress;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool stopped = false;
};

// The input of one source in pieces; before each piece it tells `reading` how far it is, and
// ends the input when the user stops. A read error ends it too and is kept.
class PieceBuffer : public std::streambuf {
  public:
    // A descriptor from 0 up is read first, else the stream, else the text. Only the first two
    // need a buffer: the text is handed out in place and must outlive this object. The descriptor
    // stays the caller's to close.
    PieceBuffer(Reading& reading, int fd, std::string_view text, std::istream* stream)
        : reading_(reading),
          fd_(fd),
          text_(text),
          stream_(stream),
          buffer_(fd >= 0 || stream != nullptr ? pieceBytes : 0) {}
    int error() const { return error_; }

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        // Both states are final. Should the stream ask again after the end, the source is not read
        // on and progress is not called after a stop.
        if (reading_.stopped || error_ != 0) {
            return traits_type::eof();
        }
        // Called with the bytes handed out before this piece. A text of 153600 bytes gives 0,
        // 65536, 131072 and 153600, the last just before the empty piece that ends the input, so
        // the user can still stop when everything has been read.
        if (reading_.progress && !reading_.progress(reading_.done, reading_.total)) {
            reading_.stopped = true;
            return traits_type::eof();
        }
        char* begin = nullptr;
        std::size_t got = 0;
        if (fd_ >= 0) {
            ssize_t n = 0;
            do {
                n = ::read(fd_, buffer_.data(), buffer_.size());
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                error_ = errno;
                return traits_type::eof();
            }
            begin = buffer_.data();
            got = static_cast<std::size_t>(n);
        } else if (stream_ != nullptr) {
            stream_->read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
            got = static_cast<std::size_t>(stream_->gcount());
            // A stream that breaks after some bytes hands these on first; bad() stays set, so the
            // next call gets nothing and keeps the error. EIO stands in for an errno of 0, which
            // would pass for a plain end.
            if (got == 0 && stream_->bad()) {
                error_ = errno != 0 ? errno : EIO;
                return traits_type::eof();
            }
            begin = buffer_.data();
        } else {
            got = std::min(pieceBytes, text_.size() - at_);
            // The text is only read: the get area never writes through this pointer.
            begin = const_cast<char*>(text_.data()) + at_;  // NOLINT
            at_ += got;
        }
        if (got == 0) {
            return traits_type::eof();
        }
        reading_.done += got;
        setg(begin, begin, begin + got);
        return traits_type::to_int_type(*gptr());
    }

  private:
    Reading& reading_;
    int fd_;
    std::string_view text_;
    std::istream* stream_;
    std::size_t at_ = 0;
    std::vector<char> buffer_;
    int error_ = 0;
};

using FriendSink = std::function<void(std::string_view text, std::string_view uid)>;

// How the reading of one source went: ok, or `error` for the user ("FILE: ...").
struct SourceRead {
    bool ok = false;
    std::string error;
};

// Reads one source and hands each friend and each unreadable card or row on. The one call of
// the contact readers for the windows.
SourceRead readSource(const ImportSource& source, Reading& reading, const FriendSink& onFriend,
                      const std::function<void(const interchange::Problem&)>& onProblem,
                      interchange::ImportCounts& counts) {
    SourceRead read;
    int fd = -1;
    if (!source.path.empty()) {
        fd = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            read.error = source.name + ": opening failed: " + std::strerror(errno);
            return read;
        }
        struct stat status {};
        // Checked on the open descriptor, so it holds for the very file that is read. A directory
        // can be opened for reading and would fail only at the first read.
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            const int error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            read.error = source.name + ": " +
                         (error == EISDIR ? std::strerror(EISDIR) : "not a regular file");
            return read;
        }
    }
    PieceBuffer buffer(reading, fd, source.text, source.stream);
    std::istream in(&buffer);
    const interchange::ReadResult result = interchange::readContacts(
        in, onFriend,
        [&](const interchange::Problem& problem) {
            onProblem(problem);
            return true;
        },
        counts);
    if (fd >= 0) {
        ::close(fd);
    }
    // Tested first, because a stop cuts the input anywhere and the reader's result then says
    // nothing about the file. ok is false and error stays empty here, so callers look at
    // reading.stopped before they use error.
    if (reading.stopped) {
        return read;
    }
    // To the reader a read error looks like the end of the input, and it may find the cut text
    // well formed or faulty. The error kept by the buffer is the real cause and goes first.
    if (buffer.error() != 0) {
        read.error = source.name + ": reading failed: " + std::strerror(buffer.error());
    } else if (!result.ok) {
        read.error = source.name + ": " + result.error;
    } else {
        read.ok = true;
    }
    return read;
}

using store::plural;

// Of an empty line ended by CR LF, a line of one blank and "Anna" ended by CR LF, the first two
// are passed over and Anna is returned without its CR. At most 200 bytes are kept, so that a long
// line does not swell the preview; blanks alone give an empty string.
std::string firstLineOf(std::string_view text) {
    std::size_t start = 0;
    // The first line that holds more than blanks.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(" \t") != std::string_view::npos) {
            return std::string(line.substr(0, 200));
        }
        start = end + 1;
    }
    return {};
}

// Gives 0 when there is no status to be had, which suits a book not made yet.
std::uint64_t bookLength(const store::Folder& book) {
    struct stat status {};
    if (::fstatat(book.fd(), store::dataFileName, &status, 0) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace

ImportPreview previewImport(const store::Folder& book, const std::vector<ImportSource>& sources,
                            const Progress& progress) {
    ImportPreview preview;
    if (!book.ok()) {
        preview.error = std::string(store::dataFileName) +
                        ": opening its folder failed: " + std::strerror(book.error());
        return preview;
    }
    // The filter as the import has it: the friends in the book, then the input in batches. A
    // text that the input repeats more than a batch further on counts as new here (it is not in
    // the book yet), where the import, which has written it by then, passes it over.
    std::uint64_t toAdd = 0;
    // The filter's size follows the book and the input (a byte for every 16 of theirs, which
    // leaves several bits for each friend), up to the import's: a small file is previewed
    // without making and reading through the import's whole filter.
    const std::uint64_t textBytes = bookLength(book) + sourcesSize(sources);
    // With 16 MiB of book and input the filter gets 1 MiB; 100 KiB would give 6400 bytes and is
    // raised to 64 KiB. std::clamp needs its bounds in order, so defaultFilterBytes must not fall
    // below 64 KiB.
    const std::size_t filterBytes = static_cast<std::size_t>(std::clamp<std::uint64_t>(
        textBytes / 16, std::uint64_t{64} * 1024, store::FriendsAppend::defaultFilterBytes));
    store::DuplicateFilter filter(book, store::FriendsAppend::defaultBatchBytes, filterBytes);
    filter.takeMissingBookAsEmpty();
    // Kept and not returned at once: an error of the book ends the filtering, but the sources are
    // still read, and an error of theirs is told before this one.
    int bookError = filter.readBook(bookLength(book));
    // Counts the new friends of the batch, as the import would write them.
    const auto takeNew = [&] {
        bool reading = false;
        if (bookError == 0) {
            bookError = filter.takeNew(
                [&](std::string_view, std::string_view) {
                    ++toAdd;
                    return 0;
                },
                reading);
        }
    };
    Reading reading{progress, 0, sourcesSize(sources), false};
    for (const ImportSource& source : sources) {
        interchange::ImportCounts counts;
        const SourceRead read = readSource(
            source, reading,
            [&](std::string_view text, std::string_view uid) {
                ++preview.friends;
                if (preview.firstNames.size() < shownLines) {
                    preview.firstNames.push_back(firstLineOf(text));
                }
                if (bookError == 0 && filter.offer(text, uid) && filter.full()) {
                    takeNew();
                }
            },
            [&](const interchange::Problem& problem) {
                if (preview.problems.size() < shownLines) {
                    preview.problems.push_back(source.name + ':' + std::to_string(problem.line) +
                                               ": " + problem.reason);
                }
            },
            counts);
        preview.unreadable += counts.unreadable;
        if (reading.stopped) {
            preview.stopped = true;
            break;
        }
        if (!read.ok) {
            preview.error = read.error;
            break;
        }
    }
    // toAdd and alreadyInBook stay 0 here, while friends, unreadable and the lines to show tell
    // what was read until then.
    if (preview.stopped || !preview.error.empty()) {
        return preview;
    }
    // The last batch need not have been full, so its new friends are not counted yet; without this
    // call toAdd would miss them.
    takeNew();
    if (bookError != 0) {
        preview.error =
            std::string(store::dataFileName) + ": reading failed: " + std::strerror(bookError);
        return preview;
    }
    preview.toAdd = toAdd;
    preview.alreadyInBook = filter.duplicates();
    preview.ok = true;
    return preview;
}

// The Progress given here is empty, so the reading is not stopped and a source that is not ok has
// an error to tell.
ImportPreview countFriends(const std::vector<ImportSource>& sources) {
    ImportPreview counted;
    Reading reading{Progress(), 0, sourcesSize(sources), false};
    for (const ImportSource& source : sources) {
        interchange::ImportCounts counts;
        const SourceRead read = readSource(
            source, reading, [&counted](std::string_view, std::string_view) { ++counted.friends; },
            [](const interchange::Problem&) {}, counts);
        counted.unreadable += counts.unreadable;
        if (!read.ok) {
            counted.error = read.error;
            return counted;
        }
    }
    counted.ok = true;
    return counted;
}

void AppendOnFirst::operator()(std::string_view text, std::string_view uid) {
    if (failure_) {
        return;
    }
    if (!begun_) {
        // Set before begin is tried, so begun() is true after a failed begin as well; runImport
        // therefore asks for failure() first.
        begun_ = true;
        const store::Outcome started = friends_.begin();
        if (started.failed()) {
            failure_ = started.message();
            return;
        }
    }
    const store::Outcome added = friends_.add(text, uid);
    if (added.failed()) {
        failure_ = added.message();
    }
}

ImportResult runImport(const store::Folder& book, const std::vector<ImportSource>& sources,
                       const Progress& progress) {
    ImportResult result;
    store::FriendsAppend friends(book);
    AppendOnFirst append(friends);
    interchange::ImportCounts total;
    Reading reading{progress, 0, sourcesSize(sources), false};
    for (const ImportSource& source : sources) {
        interchange::ImportCounts counts;
        const SourceRead read = readSource(
            source, reading,
            [&append](std::string_view text, std::string_view uid) { append(text, uid); },
            [](const interchange::Problem&) {}, counts);
        // Comes before the state of the reading: the callback returns nothing that could stop the
        // reader, which may reach the end and be ok although the store has failed.
        if (append.failure()) {
            result.message = *append.failure();
            return result;
        }
        if (reading.stopped || !read.ok) {
            // Also reached when no friend came before, so abandon may run without a begin. If it
            // fails, its message replaces the other, which would claim that nothing was imported.
            const store::Outcome abandoned = friends.abandon();
            if (abandoned.failed()) {
                result.message = abandoned.message();
            } else if (reading.stopped) {
                result.status = ImportResult::Status::stopped;
                result.message = "The import was stopped. Nothing was imported.";
            } else {
                result.message = read.error + ". Nothing was imported.";
            }
            return result;
        }
        total.friends += counts.friends;
        total.unreadable += counts.unreadable;
        total.pipesReplaced += counts.pipesReplaced;
        for (const auto& [kind, count] : counts.leftOut) {
            total.leftOut[kind] += count;
        }
    }
    // Without a friend there is nothing to commit; the import still counts as imported, with its
    // summary.
    if (append.begun()) {
        const store::Outcome done = friends.commit();
        if (done.failed()) {
            result.message = done.message();
            return result;
        }
        if (done.hasMessage()) {
            result.warning = done.message();
        }
    }
    result.status = ImportResult::Status::imported;
    result.added = friends.added();
    result.message = importSummary(friends, total);
    return result;
}

std::string importSummary(const store::FriendsAppend& friends,
                          const interchange::ImportCounts& counts) {
    std::string text = "Added " + plural(friends.added(), "friend", "friends");
    if (friends.changed() > 0) {
        text += " and changed " + std::to_string(friends.changed());
    }
    text += "; skipped " + std::to_string(friends.duplicates()) + " as already in the book and " +
            std::to_string(counts.unreadable) + " as unreadable.\n";
    if (counts.pipesReplaced > 0) {
        text += "'|' was written as '\u00a6' in " +
                plural(counts.pipesReplaced, "friend", "friends") + ".\n";
    }
    if (!counts.leftOut.empty()) {
        text += "Left out:";
        // The first kind gets a blank before it and each later one a comma: kinds A with 2 and B
        // with 1, in that order, give "Left out: A 2, B 1."
        const char* comma = " ";
        for (const auto& [kind, count] : counts.leftOut) {
            text += comma + kind + ' ' + std::to_string(count);
            comma = ", ";
        }
        text += ".\n";
    }
    return text;
}

}  // namespace contacts
