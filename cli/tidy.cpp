// The commands that keep the book tidy: duplicates, merge and undo; birthdays, and the export of
// them as a calendar. The work is in tidy/ and the
// store's; here are the command lines, the words and the exit statuses.
#include <charconv>
#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include <ctime>
#include "cli/cli.h"

#include "search/report_file.h"
#include "store/data_format.h"
#include "store/undo.h"
#include "tidy/birthdays.h"
#include "tidy/duplicates.h"
#include "tidy/merge.h"

namespace cli {

// The arguments are checked before the book is read, and a failed reading puts nothing on io.out,
// so that nobody takes half a JSON text for a whole one. A book without duplicates ends in success
// too: the exit status does not tell whether there are groups.
int duplicatesCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    bool json = false;
    for (const std::string& arg : args) {
        if (arg == "--json") {
            json = true;
        } else {
            return usage(io, "duplicates", "unknown argument " + arg);
        }
    }
    const tidy::Duplicates found = tidy::findDuplicates(book);
    if (found.error != 0) {
        return fail(io, std::string(store::dataFileName) +
                            ": reading failed: " + std::strerror(found.error));
    }
    io.out << (json ? tidy::duplicatesJson(found) : tidy::duplicatesText(found));
    return success;
}

// Nothing is written before mergeFriends is called, so each usage error here leaves the book as it
// was.
int mergeCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    if (args.size() < 2) {
        return usage(io, "merge",
                     "merge needs two friends or more: their numbers as quorvelin-cli "
                     "duplicates shows them");
    }
    std::vector<std::uint64_t> numbers;
    // Finds repeats by the parsed number, while the vector keeps the order given. With 3 5 3 the
    // third insert finds 3 there already and the command ends, so numbers.size() in the report
    // below counts different friends.
    std::set<std::uint64_t> seen;
    for (const std::string& arg : args) {
        std::uint64_t number = 0;
        if (!parseFriendNumber(arg, number)) {
            return usage(io, "merge",
                         "N must be a friend's number as quorvelin-cli duplicates shows it, "
                         "not " +
                             arg);
        }
        if (!seen.insert(number).second) {
            return usage(io, "merge", "friend " + arg + " is named twice");
        }
        numbers.push_back(number);
    }
    const tidy::Merge merge = tidy::mergeFriends(book, numbers);
    // Only merged goes on past the switch: the report and the second search below must not run for
    // a merge that was not made.
    switch (merge.result) {
        case tidy::Merge::Result::notFriends:
            return fail(io, "there is no friend " + std::to_string(merge.missing) + ": " +
                                store::dataFileName + " holds " + std::to_string(merge.friends) +
                                (merge.friends == 1 ? " friend" : " friends") +
                                ". Nothing was merged.");
        case tidy::Merge::Result::changedSince:  // only with texts shown
        case tidy::Merge::Result::failed:
            return fail(io, merge.outcome.message());
        case tidy::Merge::Result::merged:
            break;
    }
    io.out << "Merged " << numbers.size() << " friends into one, now the last of "
           << store::dataFileName << ". quorvelin-cli undo takes the merge back.\n";
    if (merge.outcome.hasMessage()) {
        io.err << "quorvelin-cli: " << merge.outcome.message() << '\n';
    }
    // The numbers behind the merged friends moved up: what duplicates showed before is stale.
    const tidy::Duplicates left = tidy::findDuplicates(book);
    // The merge is on record by now, so a failure of this second reading is only told on io.err
    // and the status stays success; a failure would suggest that nothing was merged.
    if (left.error != 0) {
        io.err << "quorvelin-cli: " << store::dataFileName
               << ": reading failed: " << std::strerror(left.error)
               << ". The groups left are not shown.\n";
    } else if (left.groups.empty()) {
        io.out << tidy::duplicatesText(left);
    } else {
        io.out << "The groups left, numbered as the book is now:\n\n" << tidy::duplicatesText(left);
    }
    return success;
}

int undoCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    if (!args.empty()) {
        return usage(io, "undo", "undo takes no arguments");
    }
    const store::Undone undone = store::undoLastChange(book);
    if (undone.outcome.failed()) {
        return fail(io, undone.outcome.message());
    }
    // As the window tells it: what was taken back (or why nothing was), then a warning.
    if (!undone.said.empty()) {
        io.out << undone.said << '\n';
    }
    if (undone.outcome.hasMessage()) {
        io.err << "quorvelin-cli: " << undone.outcome.message() << '\n';
    }
    // A failed outcome has returned above, which leaves a change taken back or nothing to take
    // back. The second is no error of the store, but it ends in failure all the same, so that a
    // script can tell the two apart.
    return undone.outcome.changed() ? success : failure;
}

// Each value is checked as it comes, in either form of the option; when the option is repeated,
// the last value counts.
int birthdaysCommand(const std::vector<std::string>& args, Io& io, const Book& book) {
    int days = 30;
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string& arg = args[at];
        std::string value;
        if (arg.rfind("--days=", 0) == 0) {
            value = arg.substr(7);
        } else if (arg == "--days") {
            // Steps onto the value, so that the loop's own step goes on behind it.
            if (++at == args.size()) {
                return usage(io, "birthdays", "--days needs a number of days");
            }
            value = args[at];
        } else {
            return usage(io, "birthdays", "unknown argument " + arg);
        }
        // from_chars stops at the first character that does not fit and reports that only by where
        // it ends, so the end is compared too: 12d gives 12 with the end at the d, and is refused.
        // -1 is read as a number and fails the range, and one too large for an int comes back as
        // an error.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), days);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            days < 0 || days > 366) {
            return usage(io, "birthdays", "--days takes a number from 0 to 366, not " + value);
        }
    }
    // Taken once, so that the search and the text speak of the same day even when midnight passes
    // between them.
    const tidy::Day today = tidy::dayAt(std::time(nullptr));
    const tidy::BirthdaysAhead found =
        tidy::birthdaysAhead(book, today, days, text::localeDateOrder());
    if (found.error != 0) {
        return fail(io, std::string(store::dataFileName) +
                            ": reading failed: " + std::strerror(found.error));
    }
    io.out << tidy::birthdaysText(found, today, days);
    return success;
}

// The calendar is made whole in memory before anything is written, so a book that cannot be read
// leaves the output file untouched.
int exportCalendar(Io& io, const Book& book, const std::optional<std::string>& output) {
    const tidy::Calendar calendar =
        tidy::calendarOf(book, text::localeDateOrder(), std::time(nullptr));
    if (calendar.error != 0) {
        return fail(io, std::string(store::dataFileName) +
                            ": reading failed: " + std::strerror(calendar.error) +
                            (output ? ". " + *output + " was not written." : std::string()));
    }
    if (output) {
        const store::Outcome saved = search::saveText(*output, calendar.text, book.fs());
        if (saved.failed()) {
            return fail(io, *output + ": writing failed: " + std::strerror(saved.problem()->error) +
                                ". It was left as it was.");
        }
        if (saved.hasMessage()) {
            io.err << "quorvelin-cli: " << saved.message() << '\n';
        }
    } else {
        io.out << calendar.text;
    }
    // The notes and the count go to io.err in both cases, as io.out may be carrying the calendar
    // itself.
    for (const std::string& note : calendar.notes) {
        io.err << "quorvelin-cli: " << note << '\n';
    }
    io.err << "Exported " << calendar.events
           << (calendar.events == 1 ? " birthday or anniversary" : " birthdays and anniversaries")
           << " as yearly events.\n";
    return success;
}

}  // namespace cli
