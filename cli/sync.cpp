// The commands that keep the book in step with other address books: vdir (the two-way bridge
// with a folder of vCards, bridge/bridge.h) and sync (the same with a CardDAV server, through
// the book's own vdir and vdirsyncer, bridge/vdirsyncer.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "bridge/bridge.h"
#include "bridge/vdir.h"
#include "bridge/vdirsyncer.h"
#include "cli/cli.h"
#include "store/data_format.h"
#include "store/outcome.h"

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
           << ". Vdir: " << store::plural(c.cardsWritten, "card written", "cards written") << ", "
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

namespace {

std::string inBook(const Book& book, const char* name) {
    return book.path() + '/' + name;
}

std::string copied(const bridge::CopyCounts& c) {
    return counted(c.added, "added") + ", " + counted(c.changed, "changed") + ", " +
           counted(c.deleted, "deleted");
}

enum class Ran { done, failed, needsDiscovery };

// One run of vdirsyncer on the book's configuration, in the book's folder: its warnings and
// errors are told, what it copied is counted. On failure the reason is told, except when
// vdirsyncer only asks for its discovery again (its configuration, or the password it fetched,
// changed since the last one).
Ran runVdirsyncer(Io& io, const Book& book, const std::vector<std::string>& args,
                  bridge::SyncCounts& counts) {
    io.out.flush();  // what was said so far comes before what vdirsyncer says
    std::vector<std::string> argv{"vdirsyncer"};
    argv.insert(argv.end(), args.begin(), args.end());
    bool discoveryAsked = false;
    const bridge::ChildEnd end = bridge::runChild(
        book, argv, {std::string("VDIRSYNCER_CONFIG=") + store::syncConfigName},
        [&](const std::string& line) {
            bridge::countLine(line, counts);
            if (line.find("please run `vdirsyncer discover") != std::string::npos) {
                discoveryAsked = true;
            } else if (line.rfind("error:", 0) == 0 || line.rfind("warning:", 0) == 0 ||
                       line.rfind("critical:", 0) == 0) {
                io.err << "vdirsyncer: " << line << '\n';
            }
        });
    if (end.startError != 0) {
        fail(io, std::string("cannot start vdirsyncer: ") + std::strerror(end.startError) +
                     (end.startError == ENOENT ? " (install the vdirsyncer package)" : ""));
        return Ran::failed;
    }
    if (end.signal != 0) {
        fail(io,
             "vdirsyncer " + args.front() + " was ended by signal " + std::to_string(end.signal));
        return Ran::failed;
    }
    if (end.exitStatus != 0) {
        if (discoveryAsked) {
            return Ran::needsDiscovery;
        }
        fail(io, "vdirsyncer " + args.front() + " failed (exit status " +
                     std::to_string(end.exitStatus) + ")");
        return Ran::failed;
    }
    return Ran::done;
}

// vdirsyncer's own run, with the book's vdir locked against a bridge run meanwhile. A sync
// that vdirsyncer refuses until its discovery runs again (a changed password does it) gets it:
// with nothing to read, the discovery never makes an address book.
bool lockedVdirsyncer(Io& io, const Book& book, const std::vector<std::string>& args,
                      bridge::SyncCounts& counts) {
    bridge::Vdir vdir(book.fs(), inBook(book, store::bookVdirName));
    std::optional<store::Problem> problem = vdir.problem();
    if (!problem) {
        problem = vdir.lock(store::Action::syncVdir);
    }
    if (problem) {
        fail(io, store::Outcome::failed(*problem).message());
        return false;
    }
    Ran ran = runVdirsyncer(io, book, args, counts);
    if (ran == Ran::needsDiscovery) {
        ran = runVdirsyncer(io, book, {"discover", bridge::syncPairName}, counts);
        if (ran == Ran::done) {
            ran = runVdirsyncer(io, book, args, counts);
        }
    }
    if (ran == Ran::needsDiscovery) {
        fail(io, "vdirsyncer " + args.front() + " failed: it asks for vdirsyncer discover");
    }
    return ran == Ran::done;
}

int setUpSync(const std::vector<std::string>& args, Io& io, const Book& book) {
    bridge::SyncSettings settings;
    std::vector<std::string> plain;
    for (std::size_t at = 0; at < args.size(); ++at) {
        if (args[at] == "--setup") {
            continue;
        }
        if (args[at] == "--password-command") {
            if (at + 1 == args.size()) {
                return usage(io, "sync", "--password-command needs a command");
            }
            std::string problem;
            const auto words = bridge::splitCommandLine(args[++at], problem);
            if (!words) {
                return usage(io, "sync", "--password-command: " + problem);
            }
            settings.passwordCommand = *words;
        } else if (args[at].size() > 1 && args[at][0] == '-') {
            return usage(io, "sync", "unknown option " + args[at]);
        } else {
            plain.push_back(args[at]);
        }
    }
    if (plain.size() != 2) {
        return usage(io, "sync", "--setup needs the address book's URL and your user name");
    }
    settings.url = plain[0];
    settings.username = plain[1];
    if (const std::string problem = bridge::urlProblem(settings.url); !problem.empty()) {
        return usage(io, "sync", problem);
    }
    const std::optional<store::Problem> written = bridge::writeSyncConfig(book, settings);
    if (written && !written->warning) {
        return fail(io, written->words());
    }
    if (written) {
        io.err << "quorvelin-cli: " << written->words() << '\n';
    }
    io.out << "Wrote " << inBook(book, store::syncConfigName) << ".\n";
    // vdirsyncer asks before it makes a collection that is missing; with nothing to read it
    // makes none. The vdir is the book's, so it is made here; the server's address book must
    // be there already.
    bridge::SyncCounts counts;
    if (!lockedVdirsyncer(io, book, {"discover", bridge::syncPairName}, counts)) {
        return fail(io,
                    "the sync is written but vdirsyncer could not find the address book (see "
                    "above); check the URL, the user name and the password, then run "
                    "quorvelin-cli sync --setup again");
    }
    // A first sync of the vdir alone shows that the address book is there and the password
    // taken; what it brings waits in the vdir for quorvelin-cli sync.
    if (!lockedVdirsyncer(io, book, {"sync", bridge::syncPairName}, counts)) {
        return fail(io, "the server did not give the address book " + settings.url +
                            " (see above); check that it exists, then run quorvelin-cli sync");
    }
    io.out << "The address book " << settings.url << " is there ("
           << counted(counts.toVdir.added, "cards")
           << " on the server). Run quorvelin-cli sync to bring it and the book in step.\n";
    return success;
}

}  // namespace

int syncCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    for (const std::string& arg : args) {
        if (arg == "--setup") {
            return setUpSync(args, io, book);
        }
    }
    bridge::RunOptions options;
    for (const std::string& arg : args) {
        if (arg == "--force-delete") {
            options.forceDelete = true;
        } else {
            return usage(io, "sync", (arg[0] == '-' ? "unknown option " : "unexpected ") + arg);
        }
    }
    if (::faccessat(book.fd(), store::syncConfigName, F_OK, 0) != 0) {
        const int error = errno;
        if (error != ENOENT) {
            return fail(io, "cannot look at " + inBook(book, store::syncConfigName) + ": " +
                                std::strerror(error));
        }
        return fail(io, "no sync is set up for this book: " + inBook(book, store::syncConfigName) +
                            " is missing (quorvelin-cli sync --setup URL USERNAME writes it)");
    }
    std::vector<std::string> sync{"sync"};
    if (options.forceDelete) {
        sync.push_back("--force-delete");
    }
    sync.push_back(bridge::syncPairName);
    // The server's changes come into the vdir first, so that the bridge merges a friend changed
    // on both sides line by line; then the book's changes and the merges go to the server.
    bridge::SyncCounts counts;
    const bool fetched = lockedVdirsyncer(io, book, sync, counts);
    const bridge::RunResult run =
        bridge::runBridge(book, inBook(book, store::bookVdirName), options);
    io.out << "From the server: " << copied(counts.toVdir) << ".\n";
    int status = tellRun(io, run);
    bool sent = fetched;
    if (fetched && !run.outcome.failed() && run.counts.cardsWritten + run.counts.cardsRemoved > 0) {
        sent = lockedVdirsyncer(io, book, sync, counts);
    }
    io.out << "To the server: " << copied(counts.toServer) << ".\n";
    if (!fetched || !sent) {
        status = fail(io,
                      "the server is not in step yet: what the book holds is safe, and the "
                      "next quorvelin-cli sync goes on");
    }
    return status;
}

}  // namespace cli
