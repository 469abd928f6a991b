// The commands of the trash: trash (the listing), restore N and trash --empty. The work is the
// store's (store/trash.h); here are the command lines, the words and the exit statuses.
#include <charconv>
#include <cstddef>
#include <string>
#include <system_error>

#include "cli/cli.h"
#include "store/data_format.h"
#include "store/trash.h"
#include "store/trash_listing.h"
#include "store/trash_restore.h"

namespace cli {

namespace {

// A warning after something that was done: said, but the command succeeded.
void warn(Io& io, const store::Outcome& outcome) {
    if (outcome.hasMessage()) {
        io.err << "quorvelin-cli: " << outcome.message() << '\n';
    }
}

}  // namespace

int trashCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    // The size is tested before args[0] is read. What gets past this is either nothing or --empty
    // alone, which is why it is enough below to ask whether args is empty.
    if (args.size() > 1 || (args.size() == 1 && args[0] != "--empty")) {
        return usage(
            io, "trash",
            args.size() > 1 ? "trash takes --empty or nothing" : "unknown option " + args[0]);
    }
    if (!args.empty()) {
        const store::Outcome emptied = store::emptyTrash(book);
        if (emptied.failed()) {
            return fail(io, emptied.message());
        }
        // A trash that held nothing is no failure: the outcome is merely unchanged, the words
        // differ and the status is success.
        io.out << (emptied.changed() ? "The trash was emptied for good.\n"
                                     : "The trash is empty.\n");
        warn(io, emptied);
        return success;
    }
    const store::TrashListing listing = store::listTrash(book);
    // A failed listing prints no entries; one that only has a message prints them first and the
    // warning after them.
    if (listing.outcome.failed()) {
        return fail(io, listing.outcome.message());
    }
    io.out << store::trashListingText(listing.entries);
    warn(io, listing.outcome);
    return success;
}

int restoreCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    if (args.size() != 1) {
        return usage(io, "restore",
                     args.empty() ? "no N given: the number of the entry that quorvelin-cli "
                                    "trash lists"
                                  : "one N only");
    }
    const std::string& n = args[0];
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), number);
    // For an unsigned number from_chars takes no minus sign, so -1 is refused, and so is 3x, where
    // the reading ends before the x. 0 gets through: whether an entry has the number is left to
    // restoreFromTrash.
    if (n.empty() || error != std::errc() || end != n.data() + n.size()) {
        return usage(io, "restore",
                     "N must be the number of an entry as quorvelin-cli trash lists it, not " + n);
    }
    const store::Outcome restored = store::restoreFromTrash(book, number);
    if (restored.failed()) {
        return fail(io, restored.message());
    }
    io.out << "Entry " << number << " is back at the end of " << store::dataFileName << ".\n";
    warn(io, restored);
    return success;
}

}  // namespace cli
