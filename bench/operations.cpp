/*
 * Runs the program's search and store functions on the data file in the current directory and
 * prints a short result for each. The reading operations open a record stream and pass over it
 * with a matcher; the changing ones go through a folder object and share one way of turning the
 * outcome into output and exit status. Changing a shown friend first reads up to it, untimed, so
 * that the change can be given its place in the file.
 */
#include "bench/operations.h"

#include "bench/measure.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "search/file_info.h"
#include "search/matching.h"
#include "search/record_search.h"
#include "store/append.h"
#include "store/book_change.h"
#include "store/data_format.h"
#include "store/file_system.h"
#include "store/folder.h"
#include "store/record_stream.h"

namespace bench {

int printStatistics() {
    (void)std::printf("%s\n", search::fileInfoText(store::dataFileName).c_str());
    return 0;
}

int printReport(const char* query) {
    // As the report run: one matcher, one pass over the data file.
    store::RecordStream stream;
    stream.open(store::dataFileName);
    const search::Matcher matcher(query);
    std::string report;
    const bool complete = search::appendReport(stream, matcher, report);
    // Every entry of a file whose last friend has its '|' ends with the divider.
    std::size_t entries = 0;
    // Going on behind each divider found counts it once.
    for (std::size_t at = report.find(search::reportDivider); at != std::string::npos;
         at = report.find(search::reportDivider, at + search::reportDivider.size())) {
        ++entries;
    }
    (void)std::printf("%zu friends, %zu bytes\n", entries, report.size());
    return complete ? 0 : 1;
}

int browse(const char* query) {
    store::RecordStream stream;
    stream.open(store::dataFileName);
    // searchStep keeps this count up to date from step to step, so it must outlive the loop's
    // matcher and step.
    std::int64_t counter = 0;
    std::uint64_t shown = 0;
    for (;;) {
        // As each Next does: the matcher is made afresh from the query field at every step.
        const search::Matcher matcher(query);
        const search::Step step = search::searchStep(stream, matcher, counter);
        if (step.found && !step.record.empty()) {
            ++shown;
        }
        // The second test ends the loop when the stream fails or runs out without the step
        // reporting the end of the pass.
        if (step.passEnds || !stream.good()) {
            break;
        }
    }
    (void)std::printf("%llu friends shown, %lld records read\n",
                      static_cast<unsigned long long>(shown), static_cast<long long>(counter));
    return stream.bad() ? 1 : 0;
}

namespace {

// The book in the current directory, as the window program has it.
store::Folder here() {
    return store::Folder(store::realFileSystem(), store::programFolder);
}

// Messages go to standard error, so standard output holds just the one word; an unchanged file
// gives exit status 1.
int outcome(const store::Outcome& done) {
    if (done.hasMessage()) {
        (void)std::fprintf(stderr, "%s\n", done.message().c_str());
    }
    (void)std::printf("%s\n", done.changed() ? "changed" : "unchanged");
    return done.changed() ? 0 : 1;
}

}  // namespace

int removeFriend(long long number) {
    return outcome(store::removeRecord(here(), number));
}

int updateFriend(long long number, const char* text) {
    return outcome(store::replaceRecord(here(), number, text));
}

int changeShownFriend(long long number, const char* text) {
    store::RecordStream browsing;
    browsing.open(store::dataFileName);
    // Passes over the number - 1 friends before the wanted one, several at a time where
    // passSideBySide can and singly where it returns 0. For number 5, if it passes 3, one is left;
    // if it then returns 0, next() reads that one and `read` reaches 4.
    for (long long read = 0; read < number - 1;) {
        const std::uint64_t passed =
            browsing.passSideBySide(static_cast<std::uint64_t>(number - 1 - read));
        if (passed == 0) {
            browsing.next();
            // Stops at the end of a file with fewer friends, where `read` would otherwise never
            // reach its goal.
            if (!browsing.good()) {
                break;
            }
            ++read;
        }
        read += static_cast<long long>(passed);
    }
    // Reads the wanted friend itself, whose place is taken below.
    browsing.next();
    browsing.close();  // as Delete and Update do
    const store::RecordStream::Place shown = browsing.recordPlace();
    // The clock starts after the browsing and stops before any printing, so the change alone is
    // timed.
    const double start = now();
    const store::Outcome done = text == nullptr
                                    ? store::removeRecord(here(), number, &shown)
                                    : store::replaceRecord(here(), number, text, &shown);
    const double seconds = now() - start;
    if (done.hasMessage()) {
        (void)std::fprintf(stderr, "%s\n", done.message().c_str());
    }
    (void)std::printf("%s\t%.6f\n", done.changed() ? "changed" : "unchanged", seconds);
    return done.changed() ? 0 : 1;
}

int appendFriend(const char* text) {
    return outcome(store::appendFriend(here(), text));
}

}  // namespace bench
