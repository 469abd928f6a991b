/*
 * Turns a command line into one call of one command. run() reads the options before the command's
 * name, looks the name up in the table that commands() holds, opens the book's folder, has
 * leftovers of a cut-off change tidied (except for check) and hands the command its arguments.
 * usage() and fail() write to standard error and return the exit status, so a caller can return
 * their result directly. The two stop flags join the signal handler to the running command: a
 * StopListener decides whether a signal ends the process or only sets the flag that stopAsked()
 * reads.
 */
#include "cli/cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "store/data_format.h"
#include "store/recovery.h"

namespace cli {

namespace {

constexpr const char* program = "quorvelin-cli";

const Command* find(const std::string& name) {
    for (const Command& command : commands()) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

void help(std::ostream& out) {
    out << "Usage: " << program << " [--dir DIR] COMMAND [ARGUMENTS]\n"
        << "Works on the Quorvelin address book " QUORVELIN_DATA_FILE
           " in DIR (by default the folder the\n"
        << "quorvelin command uses: $XDG_DATA_HOME/quorvelin or ~/.local/share/quorvelin).\n\n"
        << "Commands:\n";
    for (const Command& command : commands()) {
        out << "  " << command.name;
        // A command without arguments has "" here, not a null pointer: this line reads the first
        // character, and usage() joins the text to the name.
        if (*command.arguments != '\0') {
            out << ' ' << command.arguments;
        }
        out << "\n      " << command.summary << '\n';
    }
    out << "\nExit status: 0 success, 1 failure (or, for check and query, nothing good found),\n"
        << "2 a wrong command line. See quorvelin-cli(1).\n";
}

// Makes `path` (and the folders above it, like mkdir -p), the last one for its owner alone.
int makeFolder(const std::string& path) {
    // The search starts at 1 to pass over the leading '/': "/srv/data/book" makes "/srv" and
    // "/srv/data" here and the whole path after the loop. EEXIST is the usual case and goes on.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string above = path.substr(0, slash);
        if (::mkdir(above.c_str(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
    }
    // 0700 counts for a folder made here; one that exists already keeps the mode it has.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    return 0;
}

}  // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"import", "[--strict | --preview | --progress] [--stdin-name NAME] FILE...",
         "adds the contacts of vCard, LDIF or CSV files (- reads standard input) as one change;\n"
         "      --preview only tells what it would add, --progress prints how far it is",
         importCommand},
        {"export", "[--format vcard|csv|ics] [--output FILE]",
         "writes every friend as vCard 3.0 (or CSV; ics: the birthdays and anniversaries as "
         "yearly events) to standard output or FILE",
         exportCommand},
        {"query", "[--plain] STRING",
         "lists address<TAB>name<TAB> for mail programs (mutt's query_command)", queryCommand},
        {"search", "QUERY", "prints the report of the friends that contain QUERY", searchCommand},
        {"add", "", "adds one friend: the text read from standard input", addCommand},
        {"show", "N", "prints the text of friend N (numbers as search and duplicates count them)",
         showCommand},
        {"replace", "N",
         "gives friend N the text read from standard input, as Update in the window does; undo "
         "takes it back",
         replaceCommand},
        {"delete", "N",
         "deletes friend N, as Delete in the window does: its text goes to the trash, undo takes "
         "it back",
         deleteCommand},
        {"stats", "", "prints the length, the number of friends and the bytes per friend",
         statsCommand},
        {"check", "", "reads the whole book and tells what needs your attention", checkCommand},
        {"trash", "[--empty]",
         "lists the deleted and changed friends, newest first; --empty removes them for good",
         trashCommand},
        {"restore", "N", "adds trash entry N (1 is the newest) back to the end of the book",
         restoreCommand},
        {"undo", "", "takes back the newest change to the book, as Undo in the window does",
         undoCommand},
        {"duplicates", "[--json]",
         "lists the groups of friends that are probably one person, linked through the same "
         "e-mail address, telephone number or name",
         duplicatesCommand},
        {"merge", "N M...",
         "makes one friend of friends N, M... (numbers as duplicates shows them) and lists the "
         "groups left; undo takes it back",
         mergeCommand},
        {"birthdays", "[--days N]",
         "lists the birthdays and anniversaries of the next N days (30 by default), soonest first",
         birthdaysCommand},
        {"vdir", "VDIR [--force-delete]",
         "brings the book and the vCard folder VDIR (as vdirsyncer and khard keep it) in step",
         vdirCommand},
        {"sync", "[--force-delete] | --setup URL USERNAME [--password-command CMD]",
         "brings the book and a CardDAV server in step through vdirsyncer; --setup sets it up",
         syncCommand},
    };
    return table;
}

namespace {
// These are volatile std::sig_atomic_t because a signal handler reads and writes them, which the
// language does not allow for ordinary variables in general.
volatile std::sig_atomic_t listening = 0;
volatile std::sig_atomic_t stopSignalled = 0;
}  // namespace

void stopSignal(int signal) {
    // The default action has to be back before the signal is raised again, or raise() would lead
    // into this function once more. The process then ends by the signal, and its parent can see
    // that.
    if (listening == 0) {
        (void)std::signal(signal, SIG_DFL);
        (void)std::raise(signal);
        // Where a signal is held back while its handler runs, the raised one strikes on this
        // return.
        return;
    }
    stopSignalled = 1;
}

bool stopAsked() {
    return stopSignalled != 0;
}

StopListener::StopListener() {
    // Cleared before listening starts: the other way round, a stop that came between the two lines
    // would be wiped out.
    stopSignalled = 0;
    listening = 1;
}

StopListener::~StopListener() {
    // `stopSignalled` stays as it is, so stopAsked() still answers for the listening just ended;
    // from here on a signal handed to stopSignal() ends the process.
    listening = 0;
}

int usage(Io& io, const char* command, const std::string& problem) {
    io.err << program << ": " << problem << '\n';
    const Command* found = command != nullptr ? find(command) : nullptr;
    io.err << "Usage: " << program << " [--dir DIR] "
           << (found != nullptr ? std::string(found->name) + ' ' + found->arguments
                                : std::string("COMMAND [ARGUMENTS]"))
           << "\nTry '" << program << " --help' for more.\n";
    return usageError;
}

int fail(Io& io, const std::string& message) {
    io.err << program << ": " << message << '\n';
    return failure;
}

bool parseFriendNumber(const std::string& text, std::uint64_t& number) {
    // from_chars takes digits alone, no blank or sign, and reports a number that is too big. "12x"
    // stops before the end of the text and "0" is below 1, so both are refused, though `number`
    // may have been written by then: it counts only after true.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && number >= 1;
}

std::string defaultFolder(const Environment& environment, std::string& problem) {
    // A relative XDG_DATA_HOME is ignored, as an unset one.
    if (!environment.xdgDataHome.empty() && environment.xdgDataHome[0] == '/') {
        return environment.xdgDataHome + "/quorvelin";
    }
    if (!environment.home.empty() && environment.home[0] == '/') {
        return environment.home + "/.local/share/quorvelin";
    }
    problem =
        "cannot find the address book's folder: HOME is not set to an absolute path "
        "(use --dir DIR)";
    return {};
}

int run(const std::vector<std::string>& args, Io io, const Environment& environment) {
    std::string folder;
    bool folderGiven = false;
    std::size_t at = 0;
    // Only options before the command are read here. The loop ends at the first other word, a lone
    // "-" included; with --dir given twice the last one holds.
    for (; at < args.size(); ++at) {
        const std::string& arg = args[at];
        if (arg == "--help" || arg == "-h") {
            help(io.out);
            return success;
        }
        if (arg == "--dir" || arg.rfind("--dir=", 0) == 0) {
            if (arg == "--dir") {
                if (++at == args.size()) {
                    return usage(io, nullptr, "--dir needs a folder");
                }
                folder = args[at];
            } else {
                folder = arg.substr(6);
            }
            if (folder.empty()) {
                return usage(io, nullptr, "--dir needs a folder");
            }
            folderGiven = true;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            return usage(io, nullptr, "unknown option " + arg);
        }
        break;
    }
    if (at == args.size()) {
        return usage(io, nullptr, "no command given");
    }
    const Command* command = find(args[at]);
    if (command == nullptr) {
        return usage(io, nullptr, "unknown command " + args[at]);
    }
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                        args.end());
    // Looked for in all the arguments, before a folder is made or opened, so "search --help"
    // explains the command and does not search for that word.
    for (const std::string& arg : rest) {
        if (arg == "--help") {
            io.out << "Usage: " << program << " [--dir DIR] " << command->name << ' '
                   << command->arguments << '\n'
                   << command->summary << '\n';
            return success;
        }
    }

    // Only the default folder is made. One named with --dir has to exist, so a mistyped name ends
    // in an error and not in a new empty folder.
    if (!folderGiven) {
        std::string problem;
        folder = defaultFolder(environment, problem);
        if (folder.empty()) {
            return fail(io, problem);
        }
        if (const int error = makeFolder(folder); error != 0) {
            return fail(io, "cannot make the folder " + folder + ": " + std::strerror(error));
        }
    }
    const Book book(store::realFileSystem(), folder);
    if (!book.ok()) {
        return fail(io, "cannot open the folder " + folder + ": " + std::strerror(book.error()));
    }
    if (std::string(command->name) != "check") {
        // As at the start of the window program: a lone backup is put back, an unfinished new
        // file deleted, what a change or an import cut off left undone.
        const store::Outcome recovered = store::recoverDataFile(book);
        if (recovered.hasMessage()) {
            // Used for its message alone: its status is dropped, and the command runs even when
            // the recovery had something to say.
            fail(io, recovered.message());
        }
    }
    const int status = command->run(rest, io, book);
    // Output may still be waiting in the buffer, so a full disk may show only at this flush. A
    // failed write replaces the command's own status with `failure`; EIO stands in when errno says
    // nothing.
    io.out.flush();
    if (!io.out) {
        return fail(io, std::string("writing to standard output failed: ") +
                            std::strerror(errno != 0 ? errno : EIO));
    }
    return status;
}

}  // namespace cli
