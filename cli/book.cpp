// The commands that work on the book alone: search, add, stats and check.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "cli/cli.h"
#include "cli/terminal_text.h"
#include "search/file_info.h"
#include "search/matching.h"
#include "search/record_search.h"
#include "store/append.h"
#include "store/data_format.h"
#include "store/record_stream.h"
#include "text/utf8.h"

namespace cli {

int searchCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    if (args.size() != 1) {
        return usage(
            io, "search",
            args.empty() ? "no QUERY given" : "one QUERY only (quote it when it holds blanks)");
    }
    store::RecordStream records(book.fs());
    records.open(book.fd(), store::dataFileName);
    // A missing book (ENOENT) is no failure: the search is skipped, the empty report is printed
    // and the status is 0.
    if (!records.good() && records.errorNumber() != ENOENT) {
        return fail(io, std::string(store::dataFileName) +
                            ": opening failed: " + std::strerror(records.errorNumber()));
    }
    // Gathered whole before it is printed, so that a book whose reading fails halfway gives an
    // error and no part of a report.
    std::string report;
    if (records.good() && !search::appendReport(records, search::Matcher(args[0]), report)) {
        return fail(io, std::string(store::dataFileName) +
                            ": reading failed: " + std::strerror(records.errorNumber()));
    }
    io.out << report;
    return success;
}

int addCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    if (!args.empty()) {
        return usage(io, "add", "add takes no arguments: it reads the friend from standard input");
    }
    // Taken byte for byte up to the end of the input: `>>` would skip blanks and part the text at
    // them. A line feed at the end is still in `text` when it goes to appendFriend().
    std::string text((std::istreambuf_iterator<char>(io.in)), std::istreambuf_iterator<char>());
    if (io.in.bad()) {
        return fail(io, std::string("reading standard input failed: ") + std::strerror(errno) +
                            ". Nothing was added.");
    }
    if (text.empty()) {
        return fail(io, "standard input was empty: no friend was added.");
    }
    // A '|' would close the friend and begin another: it goes in as import writes it.
    const bool pipes = text::replacePipes(text);
    // A message and a change are separate answers: an outcome can have changed the book and still
    // carry a warning. So the message goes to standard error in either case, and the status below
    // follows changed() alone.
    const store::Outcome outcome = store::appendFriend(book, text);
    if (outcome.hasMessage()) {
        io.err << "quorvelin-cli: " << outcome.message() << '\n';
    }
    if (pipes && outcome.changed()) {
        io.out << "'|' was written as '\u00a6', as a friend holds no '|'.\n";
    }
    return outcome.changed() ? success : failure;
}

int statsCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    if (!args.empty()) {
        return usage(io, "stats", "stats takes no arguments");
    }
    io.out << search::fileInfoText(book) << '\n';
    return success;
}

namespace {

// Findings of one kind: how many (one, or many, and what is said of them), and where the first
// few are.
struct Finding {
    // Keeps the pointers, not copies of the texts, so what it is given must outlive the Finding,
    // as string literals do. `rest` brings its own blank or comma, because it is joined on as it
    // stands.
    Finding(const char* o, const char* m, const char* r) : one(o), many(m), rest(r) {}
    const char* one;
    const char* many;
    const char* rest;
    std::uint64_t count = 0;
    std::string where;

    void add(const std::string& place) {
        // The count goes on after the fifth place, but `where` stops growing: with 7 places it
        // holds the first five, and checkCommand() ends the line with ", ...".
        if (++count <= 5) {
            where += (count > 1 ? ", " : " ") + place;
        }
    }
};

}  // namespace

int checkCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    if (!args.empty()) {
        return usage(io, "check", "check takes no arguments");
    }
    // The number of lines told, not of friends concerned: seven friends with NUL bytes make one
    // line and add 1. Anything above 0 makes the status `failure`.
    std::uint64_t attention = 0;
    const auto tell = [&](const std::string& line) {
        io.out << line << '\n';
        ++attention;
    };
    struct stat status {};
    const char* const leftovers[][2] = {
        {store::backupFileName, "the previous contents of a change that was cut off"},
        {store::newFileName, "the unfinished new contents of a change that was cut off"},
        {store::appendJournalName, "the journal of an import that was cut off"},
        {store::changeJournalName, "the journal of a change that was cut off"}};
    for (const auto& [name, what] : leftovers) {
        // run() leaves out the recovery for check, so these files can still be here. lstat() looks
        // at the name itself, so a symbolic link that leads nowhere is told as well; when the call
        // fails for whatever reason, the file counts as absent.
        if (book.fs().lstat(book.fd(), name, &status) == 0) {
            tell(std::string(name) + ": " + what +
                 ". Starting Quorvelin (or any quorvelin-cli command but check) tidies it up.");
        }
    }

    // The book is read by the one reading rule, as every reader reads it; the empty pieces it
    // passes over are told by where the records it hands out start.
    store::RecordStream records(book.fs());
    records.open(book.fd(), store::dataFileName);
    if (!records.good()) {
        if (records.errorNumber() == ENOENT) {
            io.out << "There is no " << store::dataFileName << " yet: the book is empty.\n";
            // Leftovers can be there without a book, and they still decide the status.
            return attention == 0 ? success : failure;
        }
        return fail(
            io, std::string(store::dataFileName) + ": " +
                    (records.errorNumber() == EINVAL
                         ? std::string("not a regular file")
                         : "opening failed: " + std::string(std::strerror(records.errorNumber()))));
    }
    Finding empty{"empty piece (||)", "empty pieces (||)", ", which Quorvelin passes over"};
    Finding nul{"friend holding NUL bytes", "friends holding NUL bytes",
                ", whose text stops there on screen"};
    Finding notUtf8{"friend whose text is", "friends whose text is",
                    " not valid UTF-8 (export reads them as Windows-1252)"};
    Finding controls{"friend holding", "friends holding",
                     " control characters (an escape, a backspace...), which quorvelin-cli shows "
                     "escaped on a terminal"};
    std::uint64_t friends = 0;
    std::uint64_t expected = 0;  // where the next record starts when no empty piece is between
    std::string_view piece;      // a final piece without its '|'
    for (;;) {
        const std::string_view record = records.next();
        // Asked before the test of good() below, so that a failed read is not taken for the end of
        // the book.
        if (records.bad()) {
            return fail(io, std::string(store::dataFileName) +
                                ": reading failed: " + std::strerror(records.errorNumber()));
        }
        // The empty pieces passed over lie between where a record was expected and where the
        // one read starts (at the end of the file: where it ends).
        for (std::uint64_t at = expected; at < records.recordOffset(); ++at) {
            // In "ab||cd|" the record "ab" starts at 0 and the next is expected at 0 + 2 + 1 = 3,
            // but "cd" starts at 4: the loop runs once and tells byte 3.
            empty.add("byte " + std::to_string(at));
        }
        // At the end of the book next() gives what follows the last '|'. It is kept apart, neither
        // counted as a friend nor put to the tests below.
        if (!records.good()) {
            piece = record;
            break;
        }
        ++friends;
        const std::string place = "friend " + std::to_string(friends) + " (byte " +
                                  std::to_string(records.recordOffset()) + ")";
        // The three tests are independent: one friend can stand in several findings.
        if (record.find('\0') != std::string_view::npos) {
            nul.add(place);
        }
        if (!text::isUtf8(record)) {
            notUtf8.add(place);
        }
        if (holdsTerminalControls(record)) {
            controls.add(place);
        }
        expected = records.recordOffset() + record.size() + 1;
    }
    // Asked for while the stream is open. After close() nothing but the length of `piece` is used:
    // a string_view owns no bytes, and these came from the stream.
    const std::uint64_t pieceStart = records.recordOffset();
    records.close();
    for (const Finding* finding : {&empty, &nul, &notUtf8, &controls}) {
        if (finding->count > 0) {
            tell(std::string(store::dataFileName) + ": " +
                 store::plural(finding->count, finding->one, finding->many) + finding->rest + ":" +
                 finding->where + (finding->count > 5 ? ", ..." : ""));
        }
    }
    if (!piece.empty()) {
        tell(std::string(store::dataFileName) + ": " + std::to_string(piece.size()) +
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
