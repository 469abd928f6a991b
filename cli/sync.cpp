// The commands that keep the book in step with other address books: vdir (the two-way bridge
// with a folder of vCards, bridge/bridge.h).
#include <string>

#include "bridge/bridge.h"
#include "cli/cli.h"

namespace cli {

namespace {

std::string counted(std::uint64_t count, const char* what) {
    return std::to_string(count) + ' ' + what;
}

}  // namespace

// Tells what a run of the bridge did, and returns its exit status.
int tellRun(Io& io, const bridge::RunResult& run) {
    for (const bridge::CardProblem& card : run.cards) {
        io.err << "quorvelin-cli: " << card.file << ": " << card.reason << '\n';
    }
    if (run.outcome.failed()) {
        return fail(io, run.outcome.message());
    }
    const bridge::RunCounts& c = run.counts;
    io.out << "Book: " << counted(c.added, "added") << ", " << counted(c.changed, "changed") << ", "
           << counted(c.deleted, "deleted") << ", " << counted(c.merged, "merged")
           << ". Vdir: " << counted(c.cardsWritten, "cards written") << ", "
           << counted(c.cardsRemoved, "removed") << ".\n";
    if (c.conflicts > 0) {
        io.out << c.conflicts << (c.conflicts == 1 ? " friend was" : " friends were")
               << " changed on both sides in the same lines: the book's version stays, the "
                  "vdir's is in the trash (quorvelin-cli trash lists it as a conflict).\n";
    }
    if (run.outcome.hasMessage()) {
        io.err << "quorvelin-cli: " << run.outcome.message() << '\n';
    }
    return run.cards.empty() ? success : failure;
}

int vdirCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    bridge::RunOptions options;
    std::string vdir;
    for (const std::string& arg : args) {
        if (arg == "--force-delete") {
            options.forceDelete = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage(io, "vdir", "unknown option " + arg);
        } else if (!vdir.empty()) {
            return usage(io, "vdir", "one VDIR only");
        } else {
            vdir = arg;
        }
    }
    if (vdir.empty()) {
        return usage(io, "vdir", "no VDIR given: the folder of the vCards to keep in step");
    }
    return tellRun(io, bridge::runBridge(book, vdir, options));
}

}  // namespace cli
