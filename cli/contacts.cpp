// The commands that talk to other programs: import, export and query. Every call into the
// interchange library (vCard, LDIF and CSV) is in this file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <streambuf>
#include <string_view>
#include <utility>

#include "cli/cli.h"
#include "interchange/book/book_export.h"
#include "interchange/book/book_import.h"
#include "interchange/export.h"
#include "interchange/import.h"
#include "interchange/text_fields.h"
#include "search/query_matching.h"
#include "search/report_file.h"
#include "store/data_format.h"
#include "store/each_friend.h"
#include "store/folder_lock.h"
#include "store/identities.h"
#include "store/import_append.h"
#include "store/outcome.h"
#include "store/record_stream.h"
#include "store/recovery.h"

namespace cli {

namespace {

using store::plural;

// Reads every friend of the book, a final piece without its '|' included, and hands it to
// `onFriend`. True with `error` 0 when the book is missing (an empty book); false with `error`
// set when it cannot be read.
template <typename OnFriend>
bool readBook(const Book& book, OnFriend&& onFriend, int& error) {
    error = store::forEachFriend(
        book, [&onFriend](std::uint64_t, std::string_view text) { onFriend(text); });
    return error == 0;
}

std::string bookError(int error) {
    return std::string(store::dataFileName) + ": reading failed: " + std::strerror(error);
}

}  // namespace

namespace {

// What the import window reads: with `progress`, a line "DONE TOTAL" (bytes read of all the
// files, and their size; 0 when it is not known) before each piece of 64 KiB is read; then the
// preview's lines, or the summary that a plain import prints. Errors and warnings go to
// standard error; a stop (SIGTERM, SIGINT) ends it with nothing written.
int importInPieces(const std::vector<std::string>& files, bool preview, bool progress,
                   const std::string& stdinName, Io& io, const Book& book) {
    std::vector<contacts::ImportSource> sources;
    sources.reserve(files.size());
    for (const std::string& file : files) {
        sources.push_back(file == "-" ? contacts::ImportSource::fromStream(io.in, stdinName)
                                      : contacts::ImportSource::file(file));
    }
    // Lives until this function returns, through the preview or the import: without it SIGTERM
    // would end the process at once, with no chance to take anything back.
    const StopListener listener;
    // The largest value there is, so that the first call prints its line even when `done` is 0.
    // After that a line is printed only when `done` has moved.
    std::uint64_t told = ~std::uint64_t{0};
    const contacts::Progress tell = [&](std::uint64_t done, std::uint64_t total) {
        // Asked to stop, it writes nothing more before it has taken back what it wrote: the
        // window that asked may be gone with the pipe's other end.
        if (stopAsked()) {
            // False asks the library to stop; a stopped preview says so in `seen.stopped`.
            return false;
        }
        if (progress && done != told) {
            told = done;
            // Flushed line by line, because the window reads them through a pipe, where they would
            // otherwise wait in the buffer.
            io.out << done << ' ' << total << '\n' << std::flush;
        }
        return true;
    };
    if (preview) {
        const contacts::ImportPreview seen = contacts::previewImport(book, sources, tell);
        // Tested before `ok`, so that a stop is told as one and not as a fault in the files.
        if (seen.stopped) {
            return fail(io, "The preview was stopped.");
        }
        if (!seen.ok) {
            return fail(io, seen.error + ". Nothing can be imported from it.");
        }
        // One line each: a line feed in a name would start a line of its own.
        const auto oneLine = [](std::string text) {
            // "Ann\nLee" becomes "Ann Lee". The copy is changed, not the preview's own string.
            for (char& c : text) {
                if (c == '\n') {
                    c = ' ';
                }
            }
            return text;
        };
        io.out << "friends: " << seen.friends << "\nto add: " << seen.toAdd
               << "\nalready in the book: " << seen.alreadyInBook
               << "\nunreadable: " << seen.unreadable << '\n';
        for (const std::string& problem : seen.problems) {
            io.out << "problem: " << oneLine(problem) << '\n';
        }
        for (const std::string& name : seen.firstNames) {
            io.out << "friend: " << oneLine(name) << '\n';
        }
        return success;
    }
    const contacts::ImportResult result = contacts::runImport(book, sources, tell);
    // Whatever is not `imported`, a stop included, is a failure with its message on standard
    // error; the summary goes to standard output.
    if (result.status != contacts::ImportResult::Status::imported) {
        return fail(io, result.message);
    }
    io.out << result.message;
    if (!result.warning.empty()) {
        io.err << "quorvelin-cli: " << result.warning << '\n';
    }
    return success;
}

}  // namespace

// Reads the options, then takes one of two ways: --preview and --progress go to importInPieces(),
// while a plain or strict import is done here, reading the files one after another into a single
// append that is committed after the last.
int importCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    bool strict = false;
    bool preview = false;
    bool progress = false;
    std::string stdinName = "standard input";
    std::vector<std::string> files;
    // Set by "--", after which each argument is a file, even one called "--strict". A lone "-" is
    // no option in either case: it means standard input.
    bool optionsEnd = false;
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string& arg = args[at];
        if (!optionsEnd && arg == "--strict") {
            strict = true;
        } else if (!optionsEnd && arg == "--preview") {
            preview = true;
        } else if (!optionsEnd && arg == "--progress") {
            progress = true;
        } else if (!optionsEnd && arg == "--stdin-name") {
            if (++at == args.size() || args[at].empty()) {
                return usage(io, "import", "--stdin-name needs a name");
            }
            stdinName = args[at];
        } else if (!optionsEnd && arg == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
            return usage(io, "import", "unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        return usage(io, "import", "no file to import given");
    }
    // importInPieces() is not told of --strict, so the two cannot go together: the option would be
    // dropped without a word.
    if (strict && (preview || progress)) {
        return usage(io, "import", "--strict goes with neither --preview nor --progress");
    }
    if (preview || progress) {
        return importInPieces(files, preview, progress, stdinName, io, book);
    }

    // One append for all the files makes them one change: if the third file fails, the friends of
    // the first two are not added either.
    store::FriendsAppend friends(book);
    contacts::AppendOnFirst append(friends);
    interchange::ImportCounts total;
    std::uint64_t problems = 0;
    for (const std::string& file : files) {
        const std::string name = file == "-" ? stdinName : file;
        std::ifstream opened;
        if (file != "-") {
            struct stat status {};
            // An ifstream may open a folder without complaint and fail at the first read, so
            // folders are refused beforehand. When stat() itself fails, nothing is said here: the
            // opening below is left to fail and give the reason.
            if (::stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
                return fail(io, file + ": " + std::strerror(EISDIR) + ". Nothing was imported.");
            }
            opened.open(file, std::ios::binary);
            if (!opened) {
                return fail(io, file + ": opening failed: " + std::strerror(errno) +
                                    ". Nothing was imported.");
            }
        }
        std::istream& in = file == "-" ? io.in : opened;
        interchange::ImportCounts counts;
        // The two callbacks do the work while the file is read: one passes a friend's text and uid
        // to the append, the other prints a problem with its line and answers whether to go on.
        // With --strict that answer is no, so the first problem ends the reading.
        const interchange::ReadResult result = interchange::readContacts(
            in, [&append](std::string_view text, std::string_view uid) { append(text, uid); },
            [&](const interchange::Problem& problem) {
                ++problems;
                io.err << name << ':' << problem.line << ": " << problem.reason << '\n';
                return !strict;
            },
            counts);
        // Asked before `result.ok`: when the append has failed, its own message is told, and the
        // file is not blamed.
        if (append.failure()) {
            return fail(io, *append.failure());
        }
        if (!result.ok) {
            friends.abandon();
            // `problems` counts over all the files, but under --strict the first one ends the
            // import, so above 0 it speaks of this file.
            if (strict && problems > 0) {
                return fail(io, name +
                                    ": a card, record or row could not be read (--strict). Nothing "
                                    "was imported.");
            }
            return fail(io, name + ": " + result.error + ". Nothing was imported.");
        }
        total.friends += counts.friends;
        total.unreadable += counts.unreadable;
        total.pipesReplaced += counts.pipesReplaced;
        for (const auto& [kind, count] : counts.leftOut) {
            // Added up by kind: 2 left out in one file and 3 of the same kind in the next make 5.
            total.leftOut[kind] += count;
        }
    }
    // If no append has begun there is nothing to commit, and the command still succeeds with its
    // summary.
    if (append.begun()) {
        const store::Outcome done = friends.commit();
        if (done.failed()) {
            return fail(io, done.message());
        }
        if (done.hasMessage()) {
            io.err << "quorvelin-cli: " << done.message() << '\n';
        }
    }
    io.out << contacts::importSummary(friends, total);
    return success;
}

int exportCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    interchange::Format format = interchange::Format::vcard;
    bool calendar = false;
    std::optional<std::string> output;
    for (std::size_t at = 0; at < args.size(); ++at) {
        std::string arg = args[at];
        std::string value;
        const std::size_t equals = arg.find('=');
        // "--format=csv" is cut at its first '=' into "--format" and "csv", so "--output=a=b"
        // names the file "a=b". `value` has to be taken before resize() cuts it off.
        const bool joined = arg.rfind("--", 0) == 0 && equals != std::string::npos;
        if (joined) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        if (arg != "--format" && arg != "--output") {
            return usage(io, "export", "unknown argument " + args[at]);
        }
        if (!joined) {
            if (++at == args.size()) {
                return usage(io, "export", arg + " needs a value");
            }
            value = args[at];
        }
        if (arg == "--output") {
            if (value.empty()) {
                return usage(io, "export", "--output needs a file");
            }
            output = value;
        } else if (value == "vcard") {
            format = interchange::Format::vcard;
            // A later --format overrides an earlier one, so vcard and csv have to take back
            // `calendar`: "--format ics --format csv" gives CSV.
            calendar = false;
        } else if (value == "csv") {
            format = interchange::Format::csv;
            calendar = false;
        } else if (value == "ics") {
            calendar = true;
        } else {
            return usage(io, "export", "--format is vcard, csv or ics, not " + value);
        }
    }
    if (calendar) {
        return exportCalendar(io, book, output);
    }

    const interchange::BookExport done =
        output ? interchange::exportBookToFile(book, format, *output)
               : interchange::exportBookToStream(book, format, io.out);
    if (!done.ok) {
        return fail(io, done.message);
    }
    if (!done.message.empty()) {
        io.err << "quorvelin-cli: " << done.message << '\n';
    }
    const interchange::ExportCounts& counts = done.counts;
    // The count goes to standard error, as standard output may be carrying the export itself.
    io.err << "Exported " << plural(counts.friends, "friend", "friends") << '.';
    if (counts.notUtf8 > 0) {
        io.err << ' ' << plural(counts.notUtf8, "friend was", "friends were")
               << " not valid UTF-8 and read as Windows-1252.";
    }
    io.err << '\n';
    return success;
}

int queryCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    bool plain = false;
    std::optional<std::string> query;
    for (const std::string& arg : args) {
        // An option only before STRING: "--plain" after it is taken as a second STRING and is a
        // usage error.
        if (arg == "--plain" && !query) {
            plain = true;
        } else if (query) {
            return usage(io, "query", "one STRING only (quote it when it holds blanks)");
        } else {
            query = arg;
        }
    }
    if (!query) {
        return usage(io, "query", "no STRING given");
    }
    // As people type into a mail program: case and accents folded, numbers however written.
    const search::QueryMatcher matcher(*query);
    // Kept back until the book is read: the heading, which holds the count, comes first, and a
    // failed reading prints no half list.
    std::string lines;
    std::uint64_t found = 0;
    int error = 0;
    const bool read = readBook(
        book,
        [&](std::string_view text) {
            if (!matcher.matches(text)) {
                return;
            }
            std::string name = interchange::firstLine(text);
            for (char& c : name) {
                // Tabs part the fields and line feeds the entries, so one inside the name would
                // break the list.
                if (c == '\t' || c == '\n' || c == '\r') {
                    c = ' ';
                }
            }
            // A friend with two addresses gives two lines with the same name and adds 2 to
            // `found`. One without an address gives none, even when its text matches.
            for (const std::string& address : interchange::findEmailAddresses(text)) {
                lines += address;
                lines += '\t';
                lines += name;
                lines += "\t\n";
                ++found;
            }
        },
        error);
    if (!read) {
        // mutt shows the first line of a failed query as its message.
        if (!plain) {
            io.out << "Quorvelin: " << bookError(error) << '\n';
        }
        return fail(io, bookError(error));
    }
    // A missing book ends here too, like an empty one. The status says that nothing was found, in
    // plain mode as well, where nothing is printed.
    if (found == 0) {
        if (!plain) {
            io.out << "Quorvelin: no e-mail address found for " << *query << '\n';
        }
        return failure;
    }
    if (!plain) {
        io.out << "Searching Quorvelin for " << *query << "... "
               << plural(found, "address", "addresses") << " found\n";
    }
    io.out << lines;
    return success;
}

}  // namespace cli
