// The commands of the trash: trash (the listing), restore N and trash --empty. The work is the
// store's (store/trash.h); here are the command lines, the words and the exit statuses.
#include <charconv>
#include <cstddef>
#include <string>
#include <system_error>

#include "cli/cli.h"
#include "store/trash.h"

namespace cli {

namespace {

// A warning after something that was done: said, but the command succeeded.
void warn(Io& io, const std::string& message) {
    if (!message.empty()) {
        io.err << "quorvelin-cli: " << message << '\n';
    }
}

}  // namespace

int trashCommand(const std::vector<std::string>& args, Io& io) {
    if (args.size() > 1 || (args.size() == 1 && args[0] != "--empty")) {
        return usage(
            io, "trash",
            args.size() > 1 ? "trash takes --empty or nothing" : "unknown option " + args[0]);
    }
    store::FileSystem& fs = store::realFileSystem();
    if (!args.empty()) {
        const store::Outcome emptied = store::emptyTrash(fs);
        if (!emptied.changed && !emptied.message.empty()) {
            return fail(io, emptied.message);
        }
        io.out << (emptied.changed ? "The trash was emptied for good.\n" : "The trash is empty.\n");
        warn(io, emptied.message);
        return success;
    }
    const store::TrashListing listing = store::listTrash(fs);
    if (!listing.read) {
        return fail(io, listing.message);
    }
    io.out << store::trashListingText(listing.entries);
    warn(io, listing.message);
    return success;
}

int restoreCommand(const std::vector<std::string>& args, Io& io) {
    if (args.size() != 1) {
        return usage(io, "restore",
                     args.empty() ? "no N given: the number of the entry that quorvelin-cli "
                                    "trash lists"
                                  : "one N only");
    }
    const std::string& n = args[0];
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), number);
    if (n.empty() || error != std::errc() || end != n.data() + n.size()) {
        return usage(io, "restore",
                     "N must be the number of an entry as quorvelin-cli trash lists it, not " + n);
    }
    const store::Outcome restored = store::restoreFromTrash(store::realFileSystem(), number);
    if (!restored.changed) {
        return fail(
            io, restored.message.empty() ? "The friend could not be restored." : restored.message);
    }
    io.out << "Entry " << number << " is back at the end of " << store::dataFileName << ".\n";
    warn(io, restored.message);
    return success;
}

}  // namespace cli
