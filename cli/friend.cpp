// The commands on one friend: show N, replace N and delete N. A friend's number counts the
// records from 1 as the reading rule hands them out (store/record_stream.h), as duplicates,
// merge and check number them. replace and delete are the windows' Update and Delete
// (store/book_change.h): the old text goes to the trash, the friend keeps its identity through a
// replace, and undo takes either back. They read the friend while the folder's lock is held, so
// that the friend named is the one changed, whatever another running copy does meanwhile.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "interchange/encoding.h"
#include "interchange/text_fields.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/each_friend.h"
#include "store/folder_lock.h"
#include "store/outcome.h"
#include "store/record_stream.h"
#include "store/recovery.h"

namespace cli {

namespace {

// Friend `number` of the book: found with its text, or not, with the number of friends the
// book holds. `error` is set when the book cannot be read (a missing book is an empty one).
struct Sought {
    bool found = false;
    std::string text;
    std::uint64_t friends = 0;
    int error = 0;
};

Sought readFriend(const Book& book, std::uint64_t number) {
    Sought sought;
    sought.error = store::forEachFriend(book, [&](std::uint64_t at, std::string_view text) {
        sought.friends = at;
        if (at != number) {
            return true;
        }
        sought.found = true;
        sought.text.assign(text);
        return false;
    });
    return sought;
}

// The number given, or a usage error of `command` (its status in `status`).
std::optional<std::uint64_t> friendNumber(const std::vector<std::string>& args, Io& io,
                                          const char* command, int& status) {
    if (args.size() != 1) {
        status = usage(io, command,
                       args.empty() ? "no N given: the friend's number, counted from 1 in the book "
                                      "as duplicates counts them"
                                    : "one N only");
        return std::nullopt;
    }
    std::uint64_t number = 0;
    if (!parseFriendNumber(args[0], number)) {
        status = usage(io, command,
                       "N must be a friend's number, counted from 1 in the book, not " + args[0]);
        return std::nullopt;
    }
    return number;
}

std::string readingFailed(int error) {
    return std::string(store::dataFileName) + ": reading failed: " + std::strerror(error);
}

std::string noFriend(const Sought& sought, std::uint64_t number) {
    return "there is no friend " + std::to_string(number) + ": " + store::dataFileName + " holds " +
           store::plural(sought.friends, "friend", "friends") + '.';
}

// The friend's first line, as the messages name it: cut at about 60 bytes, on a character's
// boundary.
std::string nameOf(std::string_view text) {
    std::string name = interchange::firstLine(text);
    if (name.empty()) {
        return "a friend without a name";
    }
    if (name.size() > 60) {
        std::size_t cut = 60;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
        name += "...";
    }
    return name;
}

// Friend `number` deleted (no text) or given `text`, under the lock.
int change(Io& io, const Book& book, std::uint64_t number, std::string_view text,
           const char* nothing) {
    const store::Action action =
        text.empty() ? store::Action::removeFriend : store::Action::changeFriend;
    store::FolderLock lock(book);
    std::optional<store::Problem> stop = lock.take(action);
    if (!stop) {
        stop = store::beginChange(lock.held(), action);
    }
    if (stop) {
        return fail(io, store::Outcome::failed(*stop).message());
    }
    const Sought sought = readFriend(book, number);
    if (sought.error != 0) {
        return fail(io, readingFailed(sought.error) + ". " + nothing);
    }
    if (!sought.found) {
        return fail(io, noFriend(sought, number) + ' ' + nothing);
    }
    const store::Outcome outcome =
        store::rewriteDataFile(lock.held(), static_cast<std::int64_t>(number), text);
    if (outcome.failed()) {
        return fail(io, outcome.message());
    }
    const std::string name = nameOf(sought.text);
    if (text.empty()) {
        io.out << "Deleted friend " << number << ", " << name
               << "; its text is in the trash. quorvelin-cli undo takes the Delete back.\n";
    } else {
        io.out << "Changed friend " << number << ", " << name << ", now the last of "
               << store::dataFileName
               << "; its old text is in the trash. quorvelin-cli undo takes the change back.\n";
    }
    if (outcome.hasMessage()) {
        io.err << "quorvelin-cli: " << outcome.message() << '\n';
    }
    return success;
}

}  // namespace

int showCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    int status = success;
    const std::optional<std::uint64_t> number = friendNumber(args, io, "show", status);
    if (!number) {
        return status;
    }
    const Sought sought = readFriend(book, *number);
    if (sought.error != 0) {
        return fail(io, readingFailed(sought.error));
    }
    if (!sought.found) {
        return fail(io, noFriend(sought, *number));
    }
    // Byte for byte, as replace takes it back: show N > f, an edit, replace N < f.
    io.out << sought.text;
    return success;
}

int replaceCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    int status = success;
    const std::optional<std::uint64_t> number = friendNumber(args, io, "replace", status);
    if (!number) {
        return status;
    }
    // As add reads a friend: standard input byte for byte, but that a '|' goes in as import
    // writes it.
    std::string text((std::istreambuf_iterator<char>(io.in)), std::istreambuf_iterator<char>());
    if (io.in.bad()) {
        return fail(io, std::string("reading standard input failed: ") + std::strerror(errno) +
                            ". Nothing was changed.");
    }
    if (text.empty()) {
        return fail(io,
                    "standard input was empty: no friend was changed (quorvelin-cli delete N "
                    "deletes one).");
    }
    const bool pipes = interchange::detail::replacePipes(text);
    const int changed = change(io, book, *number, text, "Nothing was changed.");
    if (pipes && changed == success) {
        io.out << "'|' was written as '\u00a6', as a friend holds no '|'.\n";
    }
    return changed;
}

int deleteCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    int status = success;
    const std::optional<std::uint64_t> number = friendNumber(args, io, "delete", status);
    if (!number) {
        return status;
    }
    return change(io, book, *number, {}, "Nothing was deleted.");
}

}  // namespace cli
