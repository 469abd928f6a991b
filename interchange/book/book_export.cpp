#include "interchange/book/book_export.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <streambuf>
#include <string_view>
#include <vector>

#include "search/report_file.h"
#include "store/data_format.h"
#include "store/each_friend.h"
#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/record_stream.h"
#include "store/recovery.h"

namespace interchange {

namespace {

// An output stream whose bytes go, in large pieces, to a writer that may fail with an errno.
class PieceBuffer : public std::streambuf {
  public:
    PieceBuffer(const std::function<int(std::string_view)>& write,
                const std::function<void()>& between)
        : write_(write), between_(between) {
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    int error() const { return error_; }

  protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        if (error_ == 0 && pptr() > pbase()) {
            error_ = write_(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
            if (between_) {
                between_();
            }
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return error_ == 0 ? 0 : -1;
    }

  private:
    const std::function<int(std::string_view)>& write_;
    const std::function<void()>& between_;
    int error_ = 0;
    char buffer_[64 * 1024];
};

// The UIDs of the book's friends in its order, in one piece of memory: about 45 bytes a friend
// for the whole export.
class BookUids {
  public:
    void take(const std::vector<std::string_view>& uids) {
        std::size_t size = 0;
        for (const std::string_view uid : uids) {
            size += uid.size();
        }
        bytes_.reserve(size);
        ends_.reserve(uids.size());
        for (const std::string_view uid : uids) {
            bytes_ += uid;
            ends_.push_back(bytes_.size());
        }
    }
    // The UID of friend `k` (from 0); empty past the last.
    std::string_view at(std::size_t k) const {
        if (k >= ends_.size()) {
            return {};
        }
        const std::size_t start = k == 0 ? 0 : ends_[k - 1];
        return std::string_view(bytes_).substr(start, ends_[k] - start);
    }

  private:
    std::string bytes_;
    std::vector<std::uint64_t> ends_;
};

// Takes the folder's lock, puts right what a change cut off left (as every change does), gives
// every friend its UID (new ones written to the identity file), and opens the book into
// `records` before the lock is given back, so that the records read are the ones the UIDs are
// of (a change puts a new file in the book's place, an import only adds at its end).
std::optional<store::Problem> identify(const store::Folder& book, store::RecordStream& records,
                                       BookUids& uids) {
    constexpr store::Action action = store::Action::readTrash;  // told in words of our own
    store::FolderLock lock(book);
    std::optional<store::Problem> failed = lock.take(action);
    if (!failed) {
        failed = store::beginChange(lock.held(), action);
    }
    store::BookIdentities identities;
    if (!failed) {
        failed = store::identifyBookToRead(lock.held(), action, identities);
    }
    if (failed) {
        return failed;
    }
    records.open(book.fd(), store::dataFileName);
    uids.take(identities.uids());
    return std::nullopt;
}

// A failure of the store as the export tells it: "<doing> <file> failed: <reason>."
std::string problemText(const store::Problem& problem) {
    if (problem.kind != store::Problem::Kind::system) {
        return problem.body();  // without the lead, which names another action
    }
    std::string text = std::string(problem.doing) + ' ' + problem.file +
                       " failed: " + std::strerror(problem.error) + '.';
    if (problem.after == store::Aftermath::otherCopyBusy) {
        text += " Another running Quorvelin is changing the book: please try again in a moment.";
    }
    return text;
}

std::string readingFailed(int error) {
    return std::string(store::dataFileName) + ": reading failed: " + std::strerror(error);
}

// Opens the book (with its UIDs, for vCard) and writes it through `writeOut`, which gets a
// function writing every friend to a stream and returns the save's outcome. Fills `result`
// but for what the output tells.
template <typename WriteOut>
void exportBook(const store::Folder& book, Format format, BookExport& result, int& readError,
                const WriteOut& writeOut) {
    store::RecordStream records(book.fs());
    BookUids uids;
    std::string revision;
    if (format == Format::vcard) {
        if (std::optional<store::Problem> failed = identify(book, records, uids)) {
            result.message = problemText(*failed) + " Nothing was exported.";
            readError = -1;
            return;
        }
        revision = revisionOf(std::time(nullptr));
    } else {
        records.open(book.fd(), store::dataFileName);
    }
    writeOut([&](std::ostream& out) {
        ContactWriter writer(out, format);
        std::size_t at = 0;
        // A missing book is an empty one.
        if (const int error =
                store::forEachFriend(records, [&](std::uint64_t, std::string_view record) {
                    // A final piece without its '|' is no friend of the store's: it has no UID.
                    writer.add(record, {uids.at(at++), revision});
                })) {
            readError = error;
        }
        writer.finish();
        result.counts = writer.counts();
    });
}

}  // namespace

BookExport exportBookToFile(const store::Folder& book, Format format, const std::string& path,
                            const std::function<void()>& between) {
    BookExport result;
    int readError = 0;
    store::Outcome saved = store::Outcome::nothingToDo();
    exportBook(book, format, result, readError, [&](const auto& writeAll) {
        saved = search::saveStreamed(
            path,
            [&](const std::function<int(std::string_view)>& write) {
                PieceBuffer buffer(write, between);
                std::ostream out(&buffer);
                writeAll(out);
                out.flush();
                return readError != 0 ? readError : buffer.error();
            },
            book.fs());
    });
    if (readError < 0) {
        return result;  // told already
    }
    if (readError != 0) {
        result.message = readingFailed(readError) + ". " + path + " was not written.";
        return result;
    }
    if (saved.failed()) {
        result.message = path + ": writing failed: " + std::strerror(saved.problem()->error) +
                         ". It was left as it was.";
        return result;
    }
    result.ok = true;
    if (saved.hasMessage()) {
        result.message = saved.message();
    }
    return result;
}

BookExport exportBookToStream(const store::Folder& book, Format format, std::ostream& out) {
    BookExport result;
    int readError = 0;
    exportBook(book, format, result, readError, [&](const auto& writeAll) { writeAll(out); });
    if (readError < 0) {
        return result;
    }
    if (readError != 0) {
        result.message = readingFailed(readError) + ". The export is incomplete.";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace interchange
